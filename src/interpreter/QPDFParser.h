#pragma once

#include "graphics/sys_font_list.h"
#include "interpreter/ImageCache.h"
#include "interpreter/QPDFLoaderTypes.h"
#include "interpreter/QPDFParserFonts.h"
#include "interpreter/pdf_colour.h"
#include "interpreter/pdf_content.h"
#include "model/PageLoader.h"
#include "pdf/PdfKeptObjects.h"
#include "pdf/PdfRecords.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QPointF>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class PdfParser;
class PdfObject;
class PdfDictionary;
class SplashQPainter;
class DocumentSink;
struct gfx_colorspace_t;
struct pdf_object_graph_t;
struct pdf_shading_source_t;
struct pdf_colour_source_t;
struct gfx_pixmap_t;
struct gfx_shading_t;
struct pdf_function_t;
class BookmarkSink;
class AttachmentSink;
class ThumbnailSink;
class QTreeWidgetItem;
class ContentTrace;
struct gfx_pixmap_t;

// The PDF loader: owns the file parser and the drawing device, fills the document model
// and the side panels, and is the object on which the content interpreter and font
// loading run. One loader serves one thread at a time.
//
// The class is implemented across several files, one per topic (QPDFParser*.cpp). Its
// declaration keeps one block per topic below so that each topic's members stay together.
class QPDFParser : public QObject, public PageLoader
{
    Q_OBJECT

public:
    explicit QPDFParser(QObject *parent = nullptr, int attachmentCounter = 0);
    ~QPDFParser() override;

    // ---- Loading: opening, page geometry, pages, outline, attachments, annotations ----

    // References set by the creator before opening; a panel left null is skipped.
    void setSystemFontList(const SysFontList *list) { m_fontList = list; }
    void setThumbnails(ThumbnailSink *thumbnails) { m_thumbnails = thumbnails; }
    void setDocument(DocumentSink *document);
    // openFile() reads the outline into this tree; without one it leaves the outline out.
    void setBookmarksTree(BookmarkSink *tree) { m_bookmarkTree = tree; }
    // Reads the outline after an openFile() that left it out, as openFile() would have read
    // it: the window shows the first page before the outline of a large file is read. Only
    // while no page is being read through this loader.
    void loadOutlinesAfterOpen();
    void setAttachments(AttachmentSink *attachments) { m_attachmentPanel = attachments; }
    void setResourceDirectory(const QString &dir) { m_resourceDir = dir; }

    // Starts reading a file (without a password) on a thread of its own, so that the reading
    // overlaps what the program does before it opens the file (building the window, say).
    // The next opening of that file without a password, by any loader, takes the
    // result instead of reading the file again. One file at a time: a second call while one is
    // pending does nothing.
    static void readAhead(const QString &fileName);

    // 0 opened, 1 a password is needed or was wrong, -1 unreadable.
    int openFile(const QString &fileName, const QString &password);
    // Replaces the file parser by one on the file; the document model stays.
    int reopenFile(const QString &fileName, const QString &password);
    void closeFile();
    // Page count of a file through a new parser of this loader; 0 when it cannot be read.
    int pageCountOfFile(const QString &fileName, const QString &password);

    // Geometry of the current source page; with append or insert also its page slot.
    void setupPageGeometry(bool append, bool insert, int slot);
    void computePageGeometry();

    void loadPage(int slot, int pageNumber, bool notify) override;
    // Reads only the annotations and form fields of a page into its slot, without running
    // the page's content and without marking it (listings of fields and attachments).
    void loadPageAnnotations(int slot, int pageNumber) override;
    bool pageMayHoldFields(int pageNumber) override;
    bool fileSecurity(pdf_file_security_t &security) const override;
    std::shared_ptr<pdf_named_dests_t> namedDestinationTable() override;
    quint64 fileSerial() const override;
    PdfParser *pageParser() const override { return m_parser; }
    // The page of the document that the open file's 1-based page became after pages were
    // inserted, deleted or moved (0: gone), or where an imported page was inserted (0 for
    // a page of the imported file that was not); pages of another file's page drawn as a
    // shape and outline items as given.
    int documentPageOf(int filePage) const;
    void runPageContents(int pageNumber);
    // The page's decoded content streams joined, each followed by a line feed (so that the
    // last token of one never runs into the next one's first); undecodable streams and
    // content past 2 GiB are left out.
    static QByteArray pageContentBytes(PdfParser *parser, int pageNumber);
    // Inserts pages of another file after insertAfter. Their sizes, content and annotations
    // are converted to the document's units (setDocumentUnits).
    int importPages(const QString &fileName, const QString &password, int firstPage, int endPage,
                    int insertAfter);
    // The units per inch of the document pages are imported into: 72 (points, the default)
    // for a PDF document, 96 for an XPS one.
    void setDocumentUnits(int unitsPerInch)
    {
        m_documentUnits = unitsPerInch > 0 ? unitsPerInch : 72;
    }
    void loadPageFromFile(const QString &fileName, int pageNumber, int slot);

    // Page begin and end on the drawing device, around the run of a page's content and
    // annotations: a white page pixmap of the current geometry's size (times the render
    // scale), the device's page state, and the target slot as the slot that gets the shapes.
    void beginPageRender();
    gfx_pixmap_t *reusePagePixmap(float width, float height);
    void keepSparePagePixmap(gfx_pixmap_t *pixels);
    void endPageRender();
    // The loader's own drawing device; it draws only between page begin and end.
    SplashQPainter *device() const { return m_device; }
    // Draws a source page into pixels only (no shapes, no panel or document calls) at `scale`
    // pixels per point, turned by the page rotation and cut to the page's crop box as the
    // page slot shows it. A null image when the page is not in the file or the pixels cannot
    // be allocated.
    QImage renderPageImage(int pageNumber, double scale);
    // Sets the sub-pixel shift that puts the crop box's corner on the whole pixel `cropAt`
    // of the turned image renderPageImage cuts.
    void setCropPixelShift(const pdf_page_geometry_t &geometry, const QPoint &cropAt);

    void loadOpenAction();
    // Keeps the document-level data a save writes again as read (after loadOpenAction).
    void loadDocumentData();
    void loadEmbeddedFiles();
    // Reads every named destination of the file into the map namedDestinations() returns.
    void loadNamedDestinations();
    // The destination a name stands for, as the whole map would have it; false when the
    // file has no such destination. Looked up through the name tree's /Limits (a few nodes
    // per name) and remembered: opening a file reads no destination, and a page's links
    // read only the names they use. The whole map is read when the limits do not lead to
    // the name (a missing name, a tree without or with wrong limits), and once the look-ups
    // together have read about as much of the file as reading the whole map would.
    bool findNamedDestination(const QString &name, pdf_dest_t &dest);
    void loadOutlines();
    void destinationPage(PdfObject *destination, pdf_dest_t &dest);

    void loadAnnotations();
    void loadAnnotation(PdfObject *annot);
    void loadFormFonts();
    // Fills m_widgetFields from the form's field tree.
    void loadWidgetFields();
    void parseDefaultAppearance(const QByteArray &bytes, pdf_annot_props_t &props);
    // Runs the annotation's normal appearance placed in rect. An appearance with states (a
    // dictionary) shows the one named by /AS.
    bool runAppearanceStream(PdfObject *annot, const float rect[4]);
    void addAttachmentIcon(const QString &iconName, const QPointF &topLeft);
    void loadSignatureField(PdfObject *field, pdf_annot_props_t &props);
    // A signed field's appearance, drawn into the page as its content.
    void drawSignedAppearance(PdfObject *field, const pdf_annot_props_t &props);
    QString fullFieldName(PdfObject *field);
    void loadFileSpec(PdfObject *annot, pdf_annot_props_t &props);

    void loadAnnotActions(PdfObject *owner, QVector<pdf_action_t> &actions);
    void loadAction(PdfObject *action, QVector<pdf_action_t> &actions, const QString &trigger);

    // Read-only views for the shell, the probe and the tests.
    PdfParser *parser() const { return m_parser; }
    int pageCount() const;
    int openingPage() const { return m_openingPage; }
    QString pageMode() const { return m_pageMode; }
    PdfInfo info() const { return m_info; }
    // The open file's page count, opening page (1 to the page count), page mode and
    // information texts into the document properties; the other members stay.
    void readDocumentProperties(doc_properties_t &properties) const;
    int attachmentCounter() const { return m_attachmentCounter; }
    // Every named destination of the file, read on the first call.
    const QMap<QString, pdf_dest_t> &namedDestinations();
    // Whether the whole map has been read (a look-up that the limits answered leaves it
    // unread).
    bool namedDestinationsRead() const { return m_destsRead; }
    const pdf_page_geometry_t &currentGeometry() const { return m_geometry; }
    // Base matrix of the current page's content and appearances: the geometry's content
    // shift, then the render scale.
    gfx_matrix_t pageBaseMatrix() const;
    int sourcePage() const { return m_sourcePage; }
    // Object number of the annotation being read (-1 for a direct one), while it is read.
    int currentAnnotObject() const { return m_annotObject; }
    int targetSlot() const { return m_targetSlot; }
    QByteArray foreignFileTag() const { return m_foreignTag; }
    // Set by the shell when it stops background page reading; never cleared.
    void setAbort() { m_abort = true; }
    bool isAborted() const { return m_abort; }

    // Observers of the content each page runs and of the placement of each appearance
    // stream (for tests and tracing).
    std::function<void(int slot, const QByteArray &content)> onPageContent;
    std::function<void(const gfx_matrix_t &placement)> onAppearance;

    // ---- Content interpreter: lexer, run loop, graphics state, paths, forms ----

    // A new interpreter state over the file parser; graphics state 0 has ctm = baseMatrix.
    pdf_content_state_t *newContentState(PdfParser *parser, const gfx_matrix_t &baseMatrix);
    // Runs the reader from its position with the stream's resources and resolved /Font
    // dictionary (either may be null). 0 when the data ended, -1 when the run stopped.
    int runBuffer(pdf_content_state_t *state, PdfObject *resources, PdfObject *fonts,
                  pdf_content_reader_t *reader);
    void resetContentState(pdf_content_state_t *state);
    // Pops every state and device clip, draws nothing still pending, frees the record.
    void freeContentState(pdf_content_state_t *state);
    // Runs a form inside the current graphics state (Do, annotation appearances).
    int runXObject(pdf_content_state_t *state, PdfObject *resources, pdf_xobject_t *xobject,
                   const gfx_matrix_t &transform);
    // Loads a form stream (resolved) into a new record; 0, or -1 when its data is unreadable.
    int load_xobject(pdf_content_state_t *state, pdf_xobject_t **out, PdfObject *stream);
    int applyExtGState(pdf_content_state_t *state, PdfObject *extGState);

    // Content lexer: one token into the buffer (NUL-terminated except strings). 0, or -1
    // with kind 0 for a stray ")" or a ">" not followed by ">".
    static int lexToken(int *kind, pdf_content_reader_t *reader, char *buffer, int size,
                        int *length);
    // Operand objects after "[" or "<<" has been read: 0 with a new caller-owned object, or
    // -1 (also past pdf_max_operand_nesting levels).
    static int parseArray(PdfObject **out, pdf_content_reader_t *reader, char *buffer, int size);
    static int parseDictionary(PdfObject **out, pdf_content_reader_t *reader, char *buffer,
                               int size);

    // When a trace is set, every device call is recorded into it (and, in its list-only
    // mode, the run loop reports operands and operators without running handlers).
    void setContentTrace(ContentTrace *trace) { m_trace = trace; }
    ContentTrace *contentTrace() const { return m_trace; }

    // ---- Colour spaces, functions, shadings, patterns, images ----

    // Colour spaces. Each gives 0 and a space carrying one reference for the caller (the
    // static spaces carry none), or -1 after logging.
    int parseColorSpace(pdf_content_state_t *state, gfx_colorspace_t **out, PdfObject *object);
    int loadIndexedColorSpace(pdf_content_state_t *state, gfx_colorspace_t **out, PdfObject *array);
    int loadSeparationColorSpace(pdf_content_state_t *state, gfx_colorspace_t **out,
                                 PdfObject *array);
    int loadCalGrayColorSpace(pdf_content_state_t *state, gfx_colorspace_t **out, PdfObject *array);
    int loadCalRgbColorSpace(pdf_content_state_t *state, gfx_colorspace_t **out, PdfObject *array);
    int loadIccBasedColorSpace(pdf_content_state_t *state, gfx_colorspace_t **out,
                               PdfObject *array);
    // The fill (stroke 0) or stroke (1) material becomes a colour of the space, black in the
    // device spaces, or a shading.
    void setMaterialColorSpace(pdf_content_state_t *state, int stroke, gfx_colorspace_t *cs);
    void setMaterialShading(pdf_content_state_t *state, int stroke, gfx_shading_t *shading);

    // Functions: true and a function carrying one reference for the caller.
    bool loadFunction(pdf_content_state_t *state, pdf_function_t **out, PdfObject *object);
    // One calculator block after its opening brace, from the reader's position on; the
    // items go to the program from *pc on. 0 or -1.
    int parseCalculatorBlock(pdf_function_t *fn, pdf_content_reader_t *reader, int *pc);

    // Shadings: 0 and a shading carrying one reference for the caller, or -1 after logging.
    // A shading pattern dictionary or a bare shading dictionary.
    int loadShadingPattern(pdf_content_state_t *state, gfx_shading_t **out, PdfObject *dictionary);
    int loadShading(pdf_content_state_t *state, gfx_shading_t **out, PdfObject *shading,
                    const gfx_matrix_t &matrix);
    // Notes the file's shading a loaded shading was read from, for fillShadingKept.
    void keepShadingSource(pdf_content_state_t *state, gfx_shading_t *shading,
                           std::shared_ptr<const pdf_shading_source_t> source);

    // Tiling patterns: 0 and a pattern with one reference, or -1.
    int loadTilingPattern(pdf_content_state_t *state, pdf_pattern_t **out, PdfObject *stream);

    // Images: 0 and a pixmap with one reference, -1 after logging the reason, or -2 for an
    // object that failed before (logged then). softMask is set when the image is another
    // image's mask, isInline for BI images.
    int loadImage(pdf_content_state_t *state, gfx_pixmap_t **out, PdfObject *resources,
                  PdfObject *stream, int softMask, int isInline);
    int loadImageXObject(pdf_content_state_t *state, gfx_pixmap_t **out, PdfObject *stream);
    int loadInlineImageStream(pdf_content_state_t *state, gfx_pixmap_t **out, PdfObject *resources,
                              PdfObject *stream);
    int loadJpxImageStream(pdf_content_state_t *state, gfx_pixmap_t **out, PdfObject *stream);
    bool isJpxImage(pdf_content_state_t *state, PdfObject *stream);
    bool isJbig2Image(pdf_content_state_t *state, PdfObject *stream);
    // BI .. ID .. EI from the reader (just after BI). 0 and a pixmap; 1 when the image is
    // delimited but does not load (the reader is after EI); -1 without ID or data.
    int loadImageColorSpace(pdf_content_state_t *state, PdfObject *resources, PdfObject *stream,
                            gfx_colorspace_t **out);
    // Given `source`, it receives the image as an image XObject of the same data and
    // filters (null when that cannot be made), for a save that keeps the image as read.
    int parseInlineImage(pdf_content_state_t *state, PdfObject *resources,
                         pdf_content_reader_t *reader, gfx_pixmap_t **out,
                         std::shared_ptr<const pdf_object_graph_t> *source = nullptr);
    // Draws a loaded image in the current graphics state.
    // `source`: the file object of the image, when shapes keep it (a stencil painted with a
    // tiling pattern keeps it with the pattern).
    void showImage(pdf_content_state_t *state, gfx_pixmap_t *pixmap,
                   const std::shared_ptr<const pdf_object_graph_t> &source = nullptr);

    // Decoded images kept for the draws to come (for tests).
    const ImageCache &imageCache() const { return m_imageCache; }

    // Observer of every image drawn (images, stencils and their masks), for the probe. An
    // image whose data cannot be decoded is reported with a null pixmap.
    std::function<void(const pdf_image_info_t &info, const gfx_pixmap_t *pixmap)> onImage;

    // ---- Fonts, CMaps and text ----

    // Drops the page font cache's references after a page (fonts that spans or text clips
    // still hold stay alive until those let go).
    void releasePageFonts();
    // Fonts in the page font cache (for tests).
    int pageFontCount() const { return m_pageFonts.count(); }
    // The glyph records of the current Type 3 font: the one loaded or selected last.
    const QList<type3_glyph_t> &currentType3Glyphs() const { return m_type3Glyphs; }
    // Observer of every text span the interpreter draws, with the ctm and render mode it is
    // drawn with (for the probe and tests).
    std::function<void(const gfx_text_span_t *span, const gfx_matrix_t &ctm, int renderMode)>
        onTextSpan;

signals:
    void updatePage(int slot);
    void Exit();

private:
    // ---- Loading: opening, page geometry, pages, outline, attachments, annotations ----

    int openParser(const QString &fileName, const QString &password);
    void setSourcePage(int pageNumber);
    void walkOutline(PdfObject *node, QTreeWidgetItem *item, int depth, QSet<int> &visited);
    pdf_bookmarks loadBookmark(PdfObject *item);
    // Calls leaf with every /Names array (true) or plain name-to-value dictionary (false).
    void walkNameTree(PdfObject *node, int depth, QSet<int> &visited,
                      const std::function<void(PdfObject *node, bool isNamesArray)> &leaf);
    // 1-based page number of a page object, -1 for any other object.
    int pageNumberOf(int objectNumber) const;
    // The page's annotations read in the device's annotation pass.
    void runPageAnnotations();
    // Height of a 1-based page's geometry; the current page's for a number outside the file.
    double pageHeightOf(int pageNumber) const;
    // The destination of one name-tree value: a page reference, a dictionary with /D or
    // /Dest, or an array. False for values that carry no destination.
    bool destinationOf(PdfObject *value, pdf_dest_t &dest);
    enum class NameSearch { Found, Missing, Unsure };
    // Looks `name` up below a name-tree node, following /Limits. Missing only where the
    // node holds the whole tree's names itself; Unsure where only a walk of the whole tree
    // can tell.
    NameSearch searchNameTree(PdfObject *node, const QString &name, int depth, QSet<int> &path,
                              pdf_dest_t &dest);
    NameSearch searchNameKids(PdfObject *kids, const QString &name, int depth, QSet<int> &path,
                              pdf_dest_t &dest);
    // Drops what is known of the named destinations (a new file is in hand).
    void forgetNamedDestinations();
    // One file of the embedded-files tree; sealedBytes is what is left of the budget for
    // files kept as stored because they wait for the password (the file's size in all).
    // One file of the embedded-files tree, listed under treeKey (empty when the key is no
    // string).
    void addEmbeddedFile(PdfObject *entry, qint64 &sealedBytes, const QByteArray &treeKey);
    void loadFieldAnnotation(PdfObject *annot, const QString &subtype);
    // Keeps the widget's appearance entries as read, with the key of the record they show.
    // `value` and `defaultValue` are the field's /V and /DV (its own or a parent field's),
    // kept as read for a save that leaves the value as it is.
    // The widget's own node of the field tree with the nodes above it (chain: the widget and
    // its ancestors, nearest first); null when a node cannot be kept as read.
    std::shared_ptr<const pdf_field_node_t> keepFieldNodes(const QList<PdfObject *> &chain,
                                                           bool isButton);
    void keepWidgetAppearance(PdfObject *annot, pdf_annot_props_t &props, PdfObject *value,
                              PdfObject *defaultValue);
    // A push button's icon with its layout, and its normal appearance, drawn into pixels.
    void loadButtonIcon(PdfObject *annot, pdf_annot_props_t &props);
    // A form XObject drawn over width x height points (its box fills them) into pixels with
    // alpha, on a device of its own; null when it cannot be drawn.
    QImage renderFormImage(PdfObject *stream, double width, double height);
    void loadMarkupAnnotation(PdfObject *annot, const QString &subtype);
    // Draws the annotation's appearance into the page; false when it drew nothing.
    bool loadAppearanceOnly(PdfObject *annot);
    // Keeps the annotation's dictionary as read (without /P, /Popup, /OC and `dropKeys`) in
    // the record, with the record's annotationKeptKey over the rectangle the page shows and
    // the page's turn; nothing while pages are drawn as pixels alone.
    // Keeps what a markup annotation written anew from its record would lose: the entries
    // the record does not hold, its pop-up, its reply target and its own number.
    void keepMarkupEntries(PdfObject *annot, pdf_annot_props_t &props);
    // Keeps the additional actions of a link or widget whose triggers the action records
    // do not hold, as read.
    void keepOtherTriggers(PdfObject *annot, pdf_annot_props_t &props);
    void keepAnnotation(PdfObject *annot, pdf_annot_props_t &props, const QRectF &shown,
                        const QStringList &dropKeys = {});
    // An annotation the program does not edit, kept for saving as read: a shape that draws
    // nothing and takes no clicks. Its record, null when nothing is kept (no document, no
    // /Rect, or pages drawn as pixels alone).
    PdfKeptValue addKeptAnnotation(PdfObject *annot, const QString &subtype);
    // Draws such an annotation's appearance; its shapes carry `kept` (see
    // Document::setShapeSignedAppearance), or are page content when it is null.
    void drawKeptAppearance(PdfObject *annot, const PdfKeptValue &kept);
    // A link's /AP, /Border, /BS and /C as read, with the key of its record.
    void keepLinkAppearance(PdfObject *annot, pdf_annot_props_t &props);
    // A line, polyline or polygon annotation without an appearance stream, drawn as readers
    // make its appearance: the line from /L, or the path through /Vertices (a polygon's
    // closed and filled with /IC when it has one), in /C with the border's width and
    // dashes. Lines with leader lines, line endings other than None, and hidden ones are
    // left undrawn. False when nothing was drawn.
    // Whether the annotation's flags hide it (Hidden or NoView): its appearance is not drawn.
    bool annotationHidden(PdfObject *annot);
    bool drawLineWithoutAppearance(PdfObject *annot);
    QString fullFieldNameAt(PdfObject *field, int depth, QSet<int> &visited);
    void loadActionChain(PdfObject *action, QVector<pdf_action_t> &actions, const QString &trigger);
    void applyNamedDest(const pdf_dest_t &dest, pdf_action_t &action) const;
    // Whether a destination's name (a name or string object) leads into a named
    // destination map that the document data keep, so that a save can keep the name.
    bool namedDestinationsKept(const PdfObject *name) const;
    QString launchFile(PdfObject *dict);
    QString textOfValue(PdfObject *value);
    QRectF rotatedRect(const QRectF &rect) const;

    int m_attachmentCounter = 0;
    // The attachment number given to each file-attachment annotation object, so that a page
    // read again (a walk, an export) reports its files under the numbers they already have.
    QHash<int, int> m_attachmentKeys;
    bool m_foreignFile = false;
    QByteArray m_foreignTag;
    QString m_fileName;
    QList<QPair<QString, QString>> m_formFonts;
    // The form's /DR fonts that are indirect objects: resource name to number and
    // generation, so that a widget keeps the font its /DA names.
    QHash<QString, QPair<int, int>> m_formFontObjects;
    // Widgets that the form's field tree lists as kids of a field although they carry no
    // /Parent of their own: widget number to field number.
    QHash<int, int> m_widgetFields;
    // Each field node's place in its parent's /Kids or the form's /Fields, by number.
    QHash<int, int> m_fieldOrder;
    // The field tree's nodes above widgets, made once per file by their number; guarded, as
    // pages may be read on another thread.
    QHash<int, std::shared_ptr<const pdf_field_node_t>> m_fieldNodes;
    QMutex m_fieldNodesLock;
    // The objects of the opened file that widgets keep, read once for all of them.
    std::unique_ptr<PdfKeptCache> m_keptObjects = std::make_unique<PdfKeptCache>();
    int m_annotNumber = -1;
    std::atomic<bool> m_abort {false};
    int m_openingPage = -1;
    QString m_pageMode;
    QString m_resourceDir;
    // Every named destination once m_destsRead; before that, names looked up one by one
    // are kept in m_foundDests, which holds the whole map too once it is read.
    QMap<QString, pdf_dest_t> m_dests;
    bool m_destsRead = false;
    QHash<QString, pdf_dest_t> m_foundDests;
    // Work of the look-ups so far (see findNamedDestination).
    qint64 m_nameSearchWork = 0;
    BookmarkSink *m_bookmarkTree = nullptr;
    AttachmentSink *m_attachmentPanel = nullptr;
    ThumbnailSink *m_thumbnails = nullptr;
    DocumentSink *m_document = nullptr;
    PdfInfo m_info;
    std::shared_ptr<const pdf_document_data_t> m_documentData;
    int m_sourcePage = 0;
    // Set while an outline item's actions are read: they belong to no page.
    bool m_readingOutline = false;
    // While pages of another file are imported: the file's first imported page (0-based),
    // how many follow it and the document index of the first; links to these pages lead to
    // where they were inserted, and to the file's other pages nowhere.
    int m_importFirstPage = 0;
    int m_importCount = -1;
    int m_importSlot = 0;
    int m_targetSlot = 0;
    int m_rotation = 0;
    PdfParser *m_parser = nullptr;
    QByteArray m_content;
    pdf_page_geometry_t m_geometry;
    const SysFontList *m_fontList = nullptr;
    // Object number -> 1-based page number, filled when a file is opened or imported.
    QHash<int, int> m_pageNumbers;
    // Heights pageHeightOf has measured, by 1-based page number, of the file parser whose
    // serial is m_pageHeightsOf.
    mutable QHash<int, double> m_pageHeights;
    mutable quint64 m_pageHeightsOf = 0;
    int m_annotObject = -1;
    // The objects the page's /Annots lists: a pop-up goes with its parent only when that is
    // one of them.
    QSet<int> m_pageAnnotObjects;

    // ---- Content interpreter: lexer, run loop, graphics state, paths, forms ----

    static void initGraphicsState(pdf_graphics_state_t *gs, const gfx_matrix_t &ctm);
    int runTokens(pdf_content_state_t *state, PdfObject *resources, PdfObject *fonts,
                  pdf_content_reader_t *reader, char *tokenBuffer, int bufferSize);
    int runOperator(pdf_content_state_t *state, PdfObject *resources, PdfObject *fonts,
                    pdf_content_reader_t *reader, const char *keyword);
    static int parseArrayAt(PdfObject **out, pdf_content_reader_t *reader, char *buffer, int size,
                            int depth);
    static int parseDictionaryAt(PdfObject **out, pdf_content_reader_t *reader, char *buffer,
                                 int size, int depth);
    // Nested runs (forms, pattern cells, soft masks). beginNestedRun checks the guards
    // (depth, the budget of the page, the streams already running, room on the stack),
    // draws pending text and pushes a graphics state; it returns the new top index, or -1
    // (logged, naming the caller) when the run must be skipped. runNestedContents runs the
    // stream with its own base matrix; endNestedRun pops back below the pushed state.
    int beginNestedRun(pdf_content_state_t *state, int objectNumber, const char *caller);
    int runNestedContents(pdf_content_state_t *state, PdfObject *resources,
                          pdf_content_reader_t *contents, const gfx_matrix_t &baseMatrix);
    void endNestedRun(pdf_content_state_t *state, int top, int objectNumber);
    // The operands of the operator under way, set aside while a nested run uses the state.
    struct pdf_operands_t
    {
        PdfObject *object = nullptr; // owned while set aside
        QByteArray name;
        int optionalTag = 0;
        QByteArray string;
        int top = 0;
        float stack[pdf_max_operands] = {};
    };
    pdf_operands_t takeOperands(pdf_content_state_t *state);
    void giveBackOperands(pdf_content_state_t *state, const pdf_operands_t &operands);
    // List-only mode: reports BI's dictionary and data length to the trace.
    int listInlineImage(pdf_content_reader_t *reader, char *buffer, int size);
    // Whole decoded data of a stream object (resolved) into a reader that owns a copy.
    int readContentStream(pdf_content_state_t *state, PdfObject *stream,
                          pdf_content_reader_t *reader);

    // Graphics state and paths.
    void run_cmd_q(pdf_content_state_t *state);
    void run_cmd_Q(pdf_content_state_t *state);
    void run_cmd_cm(pdf_content_state_t *state);
    void run_cmd_w(pdf_content_state_t *state);
    void run_cmd_J(pdf_content_state_t *state);
    void run_cmd_j(pdf_content_state_t *state);
    void run_cmd_M(pdf_content_state_t *state);
    void run_cmd_d(pdf_content_state_t *state);
    void run_cmd_m(pdf_content_state_t *state);
    void run_cmd_l(pdf_content_state_t *state);
    void run_cmd_c(pdf_content_state_t *state);
    void run_cmd_v(pdf_content_state_t *state);
    void run_cmd_y(pdf_content_state_t *state);
    void run_cmd_h(pdf_content_state_t *state);
    void run_cmd_re(pdf_content_state_t *state);
    void run_cmd_S(pdf_content_state_t *state);
    void run_cmd_s(pdf_content_state_t *state);
    void run_cmd_f(pdf_content_state_t *state);
    void run_cmd_f_star(pdf_content_state_t *state);
    void run_cmd_B(pdf_content_state_t *state);
    void run_cmd_B_star(pdf_content_state_t *state);
    void run_cmd_b(pdf_content_state_t *state);
    void run_cmd_b_star(pdf_content_state_t *state);
    void run_cmd_n(pdf_content_state_t *state);
    void run_cmd_W(pdf_content_state_t *state);
    void run_cmd_W_star(pdf_content_state_t *state);
    void showPath(pdf_content_state_t *state, int close, int fill, int stroke, int evenOdd);
    void applyClip(pdf_content_state_t *state, int evenOdd);
    int run_cmd_gs(pdf_content_state_t *state, PdfObject *resources);
    // XObjects and paint groups.
    void run_cmd_Do(pdf_content_state_t *state, PdfObject *resources);
    // Brackets one painting operation with the soft mask and blend-mode group of the
    // current state; pass the result of beginPaintGroup to endPaintGroup.
    int beginPaintGroup(pdf_content_state_t *state, const gfx_rect_t &bbox);
    void endPaintGroup(pdf_content_state_t *state, int opened);
    // Draws the soft mask of the current state as a device mask (taken out of the state
    // while it runs, run under the ctm it was set with). True when a mask was pushed.
    bool drawSoftMask(pdf_content_state_t *state);

    // Text operators (QPDFParserText.cpp).
    void run_cmd_BT(pdf_content_state_t *state);
    void run_cmd_ET(pdf_content_state_t *state);
    void run_cmd_Tc(pdf_content_state_t *state);
    void run_cmd_Tw(pdf_content_state_t *state);
    void run_cmd_Tz(pdf_content_state_t *state);
    void run_cmd_TL(pdf_content_state_t *state);
    int run_cmd_Tf(pdf_content_state_t *state, PdfObject *fonts);
    void run_cmd_Tr(pdf_content_state_t *state);
    void run_cmd_Ts(pdf_content_state_t *state);
    void run_cmd_Td(pdf_content_state_t *state);
    void run_cmd_TD(pdf_content_state_t *state);
    void run_cmd_Tm(pdf_content_state_t *state);
    void run_cmd_T_star(pdf_content_state_t *state);
    void run_cmd_Tj(pdf_content_state_t *state);
    void run_cmd_TJ(pdf_content_state_t *state);
    void run_cmd_quote(pdf_content_state_t *state);
    void run_cmd_dquote(pdf_content_state_t *state);
    void run_cmd_d0(pdf_content_state_t *state);
    void run_cmd_d1(pdf_content_state_t *state);
    // Draws the pending text span, if any.
    void flushText(pdf_content_state_t *state);
    // 0 and a font record with one reference, or non-zero and none.
    int load_font(pdf_font_info_t **out, PdfObject *fontDictionary);
    // The font of that (resolved or referenced) font object from the page font cache,
    // loading it into the cache when absent; borrowed, null when it cannot be loaded.
    pdf_font_info_t *pageFont(pdf_content_state_t *state, PdfObject *fontObject);

    // Colour, shading, pattern and image operators (QPDFParserColour.cpp,
    // QPDFParserPatterns.cpp, QPDFParserImages.cpp).
    int run_cmd_CS(pdf_content_state_t *state, PdfObject *resources);
    int run_cmd_cs(pdf_content_state_t *state, PdfObject *resources);
    int run_cmd_SCN(pdf_content_state_t *state, PdfObject *resources);
    int run_cmd_scn(pdf_content_state_t *state, PdfObject *resources);
    void run_cmd_G(pdf_content_state_t *state);
    void run_cmd_g(pdf_content_state_t *state);
    void run_cmd_RG(pdf_content_state_t *state);
    void run_cmd_rg(pdf_content_state_t *state);
    void run_cmd_K(pdf_content_state_t *state);
    void run_cmd_k(pdf_content_state_t *state);
    int run_cmd_sh(pdf_content_state_t *state, PdfObject *resources);
    // BI .. ID .. EI: 0 when an image was drawn, -1 otherwise (the run then stops).
    int run_cmd_BI(pdf_content_state_t *state, PdfObject *resources, pdf_content_reader_t *reader);
    // Do of an image XObject (the stream resolved): loads, draws and releases it.
    void runImageXObject(pdf_content_state_t *state, PdfObject *resources, PdfObject *stream);
    // Whether the image dictionary or stream is a stencil (/ImageMask or /IM true).
    static bool isStencilImage(pdf_content_state_t *state, PdfObject *image);
    // An image whose data cannot be decoded becomes an empty picture that keeps `kept`
    // (nothing when building no shapes, or under a blend mode).
    void keepUndecodedImage(pdf_content_state_t *state,
                            const std::shared_ptr<const pdf_object_graph_t> &kept);
    // Paints a tiling pattern's cell over the area (device space); side 0 fill, 1 stroke.
    int pdfShowPattern(pdf_content_state_t *state, pdf_pattern_t *pattern, const gfx_rect_t &area,
                       int side);
    void clipToRect(pdf_content_state_t *state, const gfx_rect_t &box);
    void clipToPatternBox(pdf_content_state_t *state, const gfx_rect_t &box);
    // 0 with a colour space carrying one reference for the caller, or -1.
    int loadColorSpace(pdf_content_state_t *state, gfx_colorspace_t **out, PdfObject *object);

    // Optional content (QPDFParserOptional.cpp). The default configuration of the file
    // being read, taken once per reader: which groups are off.
    void loadOptionalContentConfig();
    // Whether a group or membership dictionary (a reference or the dictionary) is off
    // under the default configuration; anything else is on.
    bool optionalContentHidden(PdfObject *entry);
    bool visibilityExpression(PdfObject *expression, int depth);
    bool groupOn(PdfObject *entry);
    // The optional content a BDC names (its /Properties entry, or an inline dictionary),
    // borrowed from the resources or the state; null for other marked content.
    PdfObject *optionalContentEntry(pdf_content_state_t *state, PdfObject *resources);
    // Opens a section: of optional content for an entry (a group or membership
    // dictionary), a plain one for null. Closed by endMarkedContent.
    void beginMarkedContent(pdf_content_state_t *state, PdfObject *entry);
    void endMarkedContent(pdf_content_state_t *state);
    // Opens a section of BMC (no properties) or of a BDC that is no optional content: while
    // shapes are made it is a record of its own, with its tag, properties and content id,
    // which the shapes drawn inside it carry; otherwise a plain section.
    void beginTaggedContent(pdf_content_state_t *state, PdfObject *resources, bool withProperties);
    // The shapes the document had taken when each open tagged section began: one that ends
    // with the same count took none, and is kept as an empty section.
    QHash<const pdf_layer_t *, qint64> m_sectionStarts;
    // The layer record of an entry inside `outer`, hidden when either is off; it keeps the
    // entry for saving when shapes are made.
    std::shared_ptr<const pdf_layer_t> makeLayer(PdfParser *parser, PdfObject *entry,
                                                 std::shared_ptr<const pdf_layer_t> outer);
    // Tells the device and the document the layer in force now (null state: outside any
    // content run).
    void applyLayer(pdf_content_state_t *state);
    std::shared_ptr<const pdf_layer_t> m_appliedLayer;
    // The layer of the annotation being loaded (its /OC), null for none: what its
    // appearance draws and the records made for it belong to it, so that one of a layer
    // that is off is kept for saving but neither drawn nor hit.
    std::shared_ptr<const pdf_layer_t> m_annotLayer;
    quint64 m_ocSerial = 0;
    // Groups off under the default configuration, by object number; the hidden state of
    // the dictionaries asked about so far, and their kept copies for saving.
    QSet<int> m_ocOff;
    QHash<int, bool> m_ocHidden;
    QHash<int, PdfKeptValue> m_ocKept;
    // The file's /OCProperties as kept for the layers (pdf_layer_t::fileProperties).
    PdfKeptValue m_ocFileKept;
    bool m_ocFileTried = false;

    // Device forwarders: each records into the trace when one is set and passes copies of
    // its matrix and rectangle arguments to the drawing device.
    void deviceFillPath(const gfx_path_t *path, int evenOdd, const gfx_matrix_t &ctm,
                        gfx_colorspace_t *cs, const float *color, float alpha);
    void deviceStrokePath(const gfx_path_t *path, const gfx_stroke_state_t &stroke,
                          const gfx_matrix_t &ctm, gfx_colorspace_t *cs, const float *color,
                          float alpha);
    void deviceClipPath(const gfx_path_t *path, int evenOdd, const gfx_matrix_t &ctm);
    void deviceClipStrokePath(const gfx_path_t *path, const gfx_rect_t *area,
                              const gfx_stroke_state_t &stroke, const gfx_matrix_t &ctm);
    void deviceFillText(const gfx_rect_t &bounds, gfx_text_span_t *span, const gfx_matrix_t &ctm,
                        gfx_colorspace_t *fillCs, gfx_colorspace_t *strokeCs,
                        const float *fillColor, const float *strokeColor, float fillAlpha,
                        float strokeAlpha, const gfx_stroke_state_t &stroke, int renderMode);
    void deviceClipText(gfx_text_span_t *span, const gfx_matrix_t &ctm, int accumulate);
    void deviceEndTextClip();
    void devicePopClip();
    void deviceFillShading(gfx_shading_t *shading, const gfx_matrix_t &ctm, float alpha);
    void deviceFillImage(gfx_pixmap_t *image, const gfx_matrix_t &ctm, float alpha);
    void deviceFillImageMask(gfx_pixmap_t *mask, const gfx_matrix_t &ctm, gfx_colorspace_t *cs,
                             const float *color, float alpha);
    void deviceClipImageMask(gfx_pixmap_t *mask, const gfx_rect_t *area, const gfx_matrix_t &ctm);
    void deviceBeginMask(const gfx_rect_t &area, int luminosity, gfx_colorspace_t *cs,
                         const float *backdrop, const uint8_t *transfer = nullptr);
    void deviceEndMask();
    void deviceBeginGroup(const gfx_rect_t &area, int isolated, int knockout, int blendMode,
                          float alpha);
    void deviceEndGroup();
    void deviceBeginTile(const gfx_rect_t &area, const gfx_rect_t &cell, float xStep, float yStep,
                         const gfx_matrix_t &ctm);
    void deviceEndTile();

    ContentTrace *m_trace = nullptr;
    // The drawing device (the loader's own, created with it and deleted with it). The
    // forwarders reach it only while a page is begun on it; otherwise the calls reach only
    // the trace.
    SplashQPainter *m_device = nullptr;
    bool m_pageOpen = false;
    gfx_pixmap_t *m_pagePixmap = nullptr;
    // The last page load's pixmap, taken again by a load of the same size.
    gfx_pixmap_t *m_sparePagePixmap = nullptr;
    // Pixels per point of the page being drawn: 1 when building pages, the caller's scale
    // when rendering pixels. Content and appearances start from this scale.
    double m_renderScale = 1;
    // A shift of the drawn page by less than a pixel (device pixels, y down), so that a crop
    // box that starts between pixels starts on a whole one of the rendered image.
    double m_pixelShiftX = 0;
    double m_pixelShiftY = 0;
    int m_documentUnits = 72;

    // ---- Colour spaces, functions, shadings, patterns, images ----

    // Guards of nested colour spaces, functions and masks: entering an object (its number,
    // -1 for a direct one) fails past pdf_max_resource_depth levels or when it is already
    // being loaded; each successful enter is paired with a leave.
    bool enterResource(int objectNumber, const char *caller);
    void leaveResource(int objectNumber);
    // Whole decoded data of a stream (resolved or referenced); false when it is not one.
    bool readStreamData(pdf_content_state_t *state, PdfObject *object, QByteArray &out,
                        int *objectNumber = nullptr);
    int buildShading(pdf_content_state_t *state, gfx_shading_t *shading, PdfObject *dict,
                     int shadingType, pdf_function_t **functions, int functionCount);
    int loadImageAt(pdf_content_state_t *state, gfx_pixmap_t **out, PdfObject *resources,
                    PdfObject *stream, int softMask, int isInline);
    // Decodes an image (not from the cache), reduced by whole factors fx x fy while its rows
    // are unpacked when they are above 1.
    int decodeImage(pdf_content_state_t *state, gfx_pixmap_t **out, PdfObject *resources,
                    PdfObject *stream, int softMask, int isInline, int fx, int fy);
    // Sets m_imageWantW/H for an image drawn under the current matrix (clear them after).
    void setImageWant(pdf_content_state_t *state);
    // The whole factors by which an image of w x h samples may be reduced for the draw under
    // way (1 x 1 when none is under way or the full samples are wanted).
    ImageCache::Need imageReduction(int w, int h) const;
    void setMaterialColor(pdf_content_state_t *state, int stroke, const float *values, int count);
    void setMaterialPattern(pdf_content_state_t *state, int stroke, pdf_pattern_t *pattern,
                            const float *values, int count);
    int setColorSpaceByName(pdf_content_state_t *state, PdfObject *resources, int stroke);
    // The colour space a cs or CS operator named in the resources (the entry as read), kept
    // once per page for the shapes painted in it: its 1-based index, 0 when none is kept.
    int keepColourSpace(pdf_content_state_t *state, PdfObject *entry);
    // A device colour just set on one side (stroke 1) is in the default space the resources
    // give for its family (/DefaultGray, /DefaultRGB, /DefaultCMYK), when they give one of as
    // many components: the side takes that space with the same components.
    void applyDefaultColourSpace(pdf_content_state_t *state, PdfObject *resources, int stroke);
    // The colour of a paint as the file gave it, for the shape painted with it: null for a
    // pattern or shading, a space that is not kept, or when shapes keep no sources.
    // With it, the state's overprint and rendering intent for that side.
    std::shared_ptr<const pdf_colour_source_t>
    colourSourceOf(const pdf_paint_t &paint, const pdf_graphics_state_t &gs, bool stroke) const;
    // Hands the device the colours of the painting that follows (null: none), for the shapes
    // it makes of it.
    void setDeviceColourSources(const pdf_graphics_state_t &gs, const pdf_paint_t *fill,
                                const pdf_paint_t *stroke);
    int setColorOperands(pdf_content_state_t *state, PdfObject *resources, int stroke);
    void paintShading(pdf_content_state_t *state, gfx_shading_t *shading);
    // deviceFillShading with the file's shading that this run read the shading from, so
    // that an image shape made of it keeps the shading for the writer.
    void fillShadingKept(pdf_content_state_t *state, gfx_shading_t *shading,
                         const gfx_matrix_t &ctm, float alpha);
    void reportImage(pdf_content_state_t *state, const gfx_pixmap_t *pixmap, PdfObject *resources,
                     PdfObject *stream, int isInline);

    QList<int> m_resourceVisiting;
    int m_resourceDepth = 0;
    // Decoded images and masks of the open document, shared by the draws of every page.
    ImageCache m_imageCache;
    // Device pixels wanted along the image's width and height by the image draw under way
    // (0 outside one): images far larger are reduced while they are decoded.
    double m_imageWantW = 0;
    double m_imageWantH = 0;
    // The image object as the file holds it, for an image drawn into a shape: a save writes
    // it as it was while the shape keeps the picture. Copies are shared by the shapes that
    // show the same object while any of them lives.
    std::shared_ptr<const pdf_object_graph_t> imageSource(PdfParser *parser, PdfObject *stream,
                                                          PdfObject *resources);
    QMutex m_imageSourcesMutex;
    quint64 m_imageSourcesParser = 0;
    QHash<quint64, std::weak_ptr<const pdf_object_graph_t>> m_imageSources;
    // A shading as the resource or pattern entry names it (a reference or a dictionary in
    // place), and how it is painted, while shapes may keep it: null otherwise. Copies of
    // indirect shadings are shared while any shape holds them.
    std::shared_ptr<const pdf_shading_source_t> shadingSource(PdfParser *parser, PdfObject *entry,
                                                              bool patternFill);
    // A tiling pattern about to be tiled over the page, as the file holds it, with its
    // pattern matrix `ptm` and, for an uncoloured pattern, the colour of the paint on `side`
    // (0 fill, 1 stroke); null where shapes keep no sources.
    std::shared_ptr<const pdf_shading_source_t> tilingSource(pdf_content_state_t *state,
                                                             const pdf_pattern_t *pattern,
                                                             const gfx_matrix_t &ptm, int side);
    QMutex m_shadingSourcesMutex;
    quint64 m_shadingSourcesParser = 0;
    QHash<quint64, std::weak_ptr<const pdf_object_graph_t>> m_shadingSources;
    // An image or form that Do paints now under a soft mask, a blend mode or as a
    // transparency group, with the state that applies, for the one picture the device may
    // make of it: null when shapes keep no sources or it is nothing the writer can paint
    // again. Matrices are in user space here; the device turns them into page units.
    std::shared_ptr<pdf_shading_source_t>
    paintSource(pdf_content_state_t *state, PdfObject *xobject, PdfObject *resources, bool form);
    // A form as the file holds it, with what it refers to; copies are shared while shapes
    // hold them.
    std::shared_ptr<const pdf_object_graph_t> formSource(PdfParser *parser, int number,
                                                         int generation);
    // Hands what Do noted to the device level just opened.
    void keepPaintSource(std::shared_ptr<pdf_shading_source_t> source);
    // Sets the soft mask, blend mode, opacities and the matrix (the CTM) in force on `kept`;
    // false when the mask is nothing the writer can set again.
    bool keepPaintState(pdf_content_state_t *state, PdfParser *parser, pdf_shading_source_t &kept);
    QMutex m_formSourcesMutex;
    quint64 m_formSourcesParser = 0;
    QHash<quint64, std::weak_ptr<const pdf_object_graph_t>> m_formSources;
    // The objects those copies hold, read once for all of them: a group nested in another
    // reaches what the enclosing group's copy already holds.
    std::unique_ptr<PdfKeptCache> m_formObjects = std::make_unique<PdfKeptCache>();
    // Set by Do while it runs a form or shows an image: the form's run, or the image's paint
    // group, takes it as it starts, before anything nested could.
    std::shared_ptr<pdf_shading_source_t> m_doSource;
    // The colour spaces the page's cs and CS operators named (pdf_paint_t::keptSpace), and
    // their indices by the entry's text.
    QList<PdfKeptValue> m_keptSpaces;
    QHash<QByteArray, int> m_keptSpaceIndex;
    // A fill or stroke of the current path, or a text run, painted now under a soft mask or
    // blend mode, written out as a small form of its own (the path or the run's codes in user
    // space, its colours and line state, the run's font from the file) with the state that
    // applies, so that the one picture the device makes of it is written as that content
    // again: null when no such state applies, shapes keep no sources or a paint is a pattern.
    std::shared_ptr<pdf_shading_source_t> pathPaintSource(pdf_content_state_t *state,
                                                          const gfx_path_t *path, bool fill,
                                                          bool stroke, bool evenOdd);
    std::shared_ptr<pdf_shading_source_t> textPaintSource(pdf_content_state_t *state,
                                                          const gfx_text_span_t *span, int mode);
    // The form of `content` (user space) over `bbox`, with the resources given, and the
    // state in force; null when it cannot be made.
    std::shared_ptr<pdf_shading_source_t> contentPaintSource(pdf_content_state_t *state,
                                                             const QByteArray &content,
                                                             const gfx_rect_t &bbox,
                                                             PdfDictionary *resources);
    // The same, painted in the pattern space of the run when `patterned` (the content then
    // moves to user space first), so that the file's pattern objects it names fit.
    std::shared_ptr<pdf_shading_source_t>
    patternSpacePaintSource(pdf_content_state_t *state, QByteArray content, gfx_rect_t bbox,
                            PdfDictionary *resources, bool patterned);

    // ---- Fonts, CMaps and text ----

    void showString(pdf_content_state_t *state, const unsigned char *bytes, int length);
    void showGlyph(pdf_content_state_t *state, int cid);
    void adjustTextPosition(pdf_content_state_t *state, float amount);
    void showTextObject(pdf_content_state_t *state, PdfObject *object);
    // Shows the string operand (or the long string or array object) of Tj, TJ, ' and ".
    void showOperand(pdf_content_state_t *state);
    void lineMove(pdf_content_state_t *state, float tx, float ty);
    // The font of a (resolved or referenced) font object through the page font cache;
    // resourceName names it in the cache key and in the font's second name.
    pdf_font_info_t *cachedFont(PdfObject *fontObject, PdfObject *container,
                                const QByteArray &resourceName);

    PageFontCache m_pageFonts;
    // Fonts of earlier pages kept for the next ones (releasePageFonts), oldest first, of the
    // file parser whose serial is m_earlierPageFontsParser (cachedFont drops them when the
    // parser is another; closeFile drops them).
    PageFontCache m_earlierPageFonts;
    quint64 m_earlierPageFontsParser = 0;
    static constexpr int kKeptFontCount = 128;
    static constexpr qint64 kKeptFontBytes = 32 * 1024 * 1024;
    QList<type3_glyph_t> m_type3Glyphs;
    // The embedded fonts of the page's font resources, copied as the file holds them for the
    // page (DocumentSink::setPageKeptFonts): a save keeps them in the page's resources even
    // when no text of it shows them. Copies are
    // shared by the pages that list the same font while any of them holds it.
    void keepUnusedPageFonts(PdfObject *fonts);
    QMutex m_keptFontsMutex;
    quint64 m_keptFontsParser = 0;
    QHash<quint64, std::weak_ptr<const pdf_object_graph_t>> m_keptFonts;
    // Fonts that could not be copied, not tried again.
    QSet<quint64> m_keptFontsFailed;
    // The copies used last, most recent first, held for the pages to come: a page that is
    // built and released (a save, a walk over every page) would otherwise copy its fonts'
    // programs anew for every page. Within kKeptFontCount and kKeptFontBytes; dropped with
    // the file.
    QList<std::shared_ptr<const pdf_object_graph_t>> m_recentKeptFonts;
    void holdKeptFont(const std::shared_ptr<const pdf_object_graph_t> &copy);
    // The copy of the font object as the file holds it, shared while anything holds it;
    // null when it cannot be copied.
    std::shared_ptr<const pdf_object_graph_t> keptFontGraph(int number, int generation);
    // Gives the text shape the device just made of the span (it made one when its count of
    // shapes is one past `shapesBefore`) the file's font and the codes the span was read
    // from (DocumentSink::setTextSource), for runs in a font the file names by reference.
    void keepTextSource(pdf_content_state_t *state, const gfx_text_span_t *span,
                        long long shapesBefore);
    // The font dictionary the font being loaded was found in: glyph procedures of a Type 3
    // font without resources of its own take their fonts from it.
    PdfObject *m_loadingFontContainer = nullptr;
};
