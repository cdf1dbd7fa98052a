#pragma once

#include "graphics/sys_font_list.h"
#include "interpreter/QPDFLoaderTypes.h"
#include "interpreter/pdf_colour.h"
#include "model/PageLoader.h"
#include "pdf/PdfRecords.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>

class PdfParser;
class PdfObject;
class SplashQPainter;
class DocumentSink;
struct gfx_colorspace_t;
struct gfx_pixmap_t;
struct gfx_shading_t;
struct pdf_function_t;
class BookmarkSink;
class AttachmentSink;
class ThumbnailSink;
class QTreeWidgetItem;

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
    void setBookmarksTree(BookmarkSink *tree) { m_bookmarkTree = tree; }
    void setAttachments(AttachmentSink *attachments) { m_attachmentPanel = attachments; }
    void setResourceDirectory(const QString &dir) { m_resourceDir = dir; }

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
    void runPageContents(int pageNumber);
    int importPages(const QString &fileName, const QString &password, int firstPage, int endPage,
                    int insertAfter);
    void loadPageFromFile(const QString &fileName, int pageNumber, int slot);

    void loadOpenAction();
    void loadEmbeddedFiles();
    void loadNamedDestinations();
    void loadOutlines();
    void destinationPage(PdfObject *destination, pdf_dest_t &dest);

    void loadAnnotations();
    void loadAnnotation(PdfObject *annot);
    void loadFormFonts();
    void parseDefaultAppearance(const QByteArray &bytes, pdf_annot_props_t &props);
    bool runAppearanceStream(PdfObject *annot, const float rect[4]);
    void loadSignatureField(PdfObject *field, pdf_annot_props_t &props);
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
    int attachmentCounter() const { return m_attachmentCounter; }
    const QMap<QString, pdf_dest_t> &namedDestinations() const { return m_dests; }
    const pdf_page_geometry_t &currentGeometry() const { return m_geometry; }
    int sourcePage() const { return m_sourcePage; }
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

    // ---- Colour spaces, functions, shadings, patterns, images ----

    // Colour spaces. Each gives 0 and a space carrying one reference for the caller (the
    // static spaces carry none), or -1 after logging.
    int parseColorSpace(pdf_content_state_t *state, gfx_colorspace_t **out, PdfObject *object);
    int loadIndexedColorSpace(pdf_content_state_t *state, gfx_colorspace_t **out, PdfObject *array);
    int loadSeparationColorSpace(pdf_content_state_t *state, gfx_colorspace_t **out,
                                 PdfObject *array);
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

    // Tiling patterns: 0 and a pattern with one reference, or -1.
    int loadTilingPattern(pdf_content_state_t *state, pdf_pattern_t **out, PdfObject *stream);

    // Images: 0 and a pixmap with one reference, or -1 after logging the reason. softMask is
    // set when the image is another image's mask, isInline for BI images.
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
    int parseInlineImage(pdf_content_state_t *state, PdfObject *resources,
                         pdf_content_reader_t *reader, gfx_pixmap_t **out);
    // Draws a loaded image in the current graphics state.
    void showImage(pdf_content_state_t *state, gfx_pixmap_t *pixmap);

    // Observer of every image drawn (images, stencils and their masks), for the probe.
    std::function<void(const pdf_image_info_t &info, const gfx_pixmap_t *pixmap)> onImage;

    // ---- Fonts, CMaps and text ----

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
    // Height of a 1-based page's geometry; the current page's for a number outside the file.
    double pageHeightOf(int pageNumber) const;
    void enterDestination(const QString &name, PdfObject *value);
    void addFileSpec(PdfObject *spec);
    void loadFieldAnnotation(PdfObject *annot, const QString &subtype);
    void loadMarkupAnnotation(PdfObject *annot, const QString &subtype);
    void loadAppearanceOnly(PdfObject *annot);
    QString fullFieldNameAt(PdfObject *field, int depth, QSet<int> &visited);
    void loadActionChain(PdfObject *action, QVector<pdf_action_t> &actions, const QString &trigger);
    void applyNamedDest(const pdf_dest_t &dest, pdf_action_t &action) const;
    QString launchFile(PdfObject *dict);
    QString textOfValue(PdfObject *value);
    QRectF rotatedRect(const QRectF &rect) const;

    int m_attachmentCounter = 0;
    bool m_foreignFile = false;
    QByteArray m_foreignTag;
    QString m_fileName;
    QList<QPair<QString, QString>> m_formFonts;
    int m_annotNumber = -1;
    std::atomic<bool> m_abort {false};
    int m_openingPage = -1;
    QString m_pageMode;
    QString m_resourceDir;
    QMap<QString, pdf_dest_t> m_dests;
    BookmarkSink *m_bookmarkTree = nullptr;
    AttachmentSink *m_attachmentPanel = nullptr;
    ThumbnailSink *m_thumbnails = nullptr;
    DocumentSink *m_document = nullptr;
    PdfInfo m_info;
    int m_sourcePage = 0;
    int m_targetSlot = 0;
    int m_rotation = 0;
    PdfParser *m_parser = nullptr;
    QByteArray m_content;
    pdf_page_geometry_t m_geometry;
    const SysFontList *m_fontList = nullptr;
    // Object number -> 1-based page number, filled when a file is opened or imported.
    QHash<int, int> m_pageNumbers;

    // ---- Content interpreter: lexer, run loop, graphics state, paths, forms ----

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
    void setMaterialColor(pdf_content_state_t *state, int stroke, const float *values, int count);
    void setMaterialPattern(pdf_content_state_t *state, int stroke, pdf_pattern_t *pattern,
                            const float *values, int count);
    int setColorSpaceByName(pdf_content_state_t *state, PdfObject *resources, int stroke);
    int setColorOperands(pdf_content_state_t *state, PdfObject *resources, int stroke);
    void paintShading(pdf_content_state_t *state, gfx_shading_t *shading);
    void reportImage(pdf_content_state_t *state, const gfx_pixmap_t *pixmap, PdfObject *resources,
                     PdfObject *stream, int isInline);

    QList<int> m_resourceVisiting;
    int m_resourceDepth = 0;
    // TEMP until the interpreter core lands (declared in its block there).
    int loadColorSpace(pdf_content_state_t *state, gfx_colorspace_t **out, PdfObject *object);

    // ---- Fonts, CMaps and text ----
};
