#pragma once

// The widget that holds the open document: one DocPage child per page in page order,
// stacked in one column at the document zoom. It creates pages for the loaders, tracks the
// current page, moves itself inside the scroll area for navigation, and passes view
// settings and mode switches on to every page. It owns what the pages share: the zoom, the
// page-id counter, the document-wide undo order, the shape clipboard and the font-face and
// Type 3 font lists that the content interpreters fill.

#include "core/gfx_geometry.h"
#include "graphics/device/ShapeSink.h"
#include "graphics/font_face.h"
#include "graphics/font_face_type3.h"
#include "graphics/sys_font_list.h"
#include "model/DocumentSink.h"
#include "model/ModelHosts.h"
#include "model/PageLoader.h"
#include "model/PdfShape.h"
#include "model/page/DocPage.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

// The default font for new text, from the settings.
struct default_font_t
{
    QString family;
    int size = 12;
    int color = 0;
};

class QPrinter;
class QProgressBar;
class PdfPageWriter;
class PdfParser;

class Document : public QWidget, public DocumentSink
{
    Q_OBJECT

public:
    Document(QWidget *parent, int width, int height, const QString &appDir);
    ~Document() override;

    // ---- creating pages ----
    void insertPage(double width, double height, const gfx_rect_t &cropBox, int index) override;
    void addPage(double width, double height, const gfx_rect_t &cropBox) override;
    // While set, addPage makes widgets only for the pages that fill about two screens; the
    // others are kept as sizes (later pages) until completePages() makes them. Opening a
    // long document then shows its first page without waiting for a widget per page. Later
    // pages count in pageCount(), take their place in the layout, and asking page() for
    // one on the GUI thread makes them all first.
    void setDeferPages(bool on) { m_deferPages = on; }
    bool hasLaterPages() const { return !m_laterPages.isEmpty(); }
    // Makes the widgets of the later pages, in order, at the current zoom, and stacks them.
    // The commands over the whole document (walks, saving, exports, page operations) call
    // it first. The hook set here runs before: the page readers must leave the list alone
    // while it grows.
    void completePages();
    void setBeforePagesGrow(std::function<void()> hook) { m_beforePagesGrow = std::move(hook); }
    // The page's widget if it has one already (null for a later page): never grows the list.
    DocPage *madePage(int index) const;

    // ---- page identity and navigation ----
    int pageCount() const override { return int(m_pages.size() + m_laterPages.size()); }
    bool isPageLoaded(int slot) const override;
    // Pages built while a PDF save runs are written and released: nobody sees their pictures.
    bool wantsFieldPictures() const override { return !m_savingPdf; }
    int currentPage() const { return m_currentPage; }
    DocPage *page(int index) const;
    int pageIndexById(int id) const;
    int firstPage();
    int previousPage();
    int nextPage();
    void gotoPage(int index);
    int lastPage();

    // ---- layout and zoom ----
    void layoutPages(bool flagLoaded);
    void layoutPages() override;
    int setZoomStep(int step);
    int actualSize();
    void applyZoomToAllPages();
    void applyZoomToCurrentPage();
    void pageLoaded(int index) override;
    void repaintVisiblePages();
    double zoom() const { return m_zoom; }
    void setUnitsPerInch(int units);
    // Page units per inch: 72 (points) for PDF and new documents, 96 for XPS.
    int unitsPerInch() const { return m_unitsPerInch; }

    // ---- geometry and renderings ----
    double pageWidth() const;
    double pageHeight() const;
    void currentPageGeometry(double &width, double &height, gfx_rect_t &cropBox) const;
    void setPageGeometry(int width, int height, const gfx_rect_t &cropBox, int index);
    void renderPageImage(QImage &image, double zoom, int index);
    bool renderPagePreview(QImage &image, int maxEdge, int index, bool keepView);
    bool renderThumbnail(QImage &image, int maxEdge, int index);
    bool hasFormFields() const;
    // Runs a ResetForm or Hide action on the fields of the pages read so far (each page's
    // change one undo step); true when a field changed. Other kinds do nothing here.
    bool runFormAction(const pdf_action_t &action);

    // ---- settings and modes passed to every page ----
    void setHighlightColors(QRgb highlight, QRgb required);
    void setDefaultFont(const default_font_t &font);
    void setControlPressed(bool on);
    void setShiftPressed(bool on);
    void setHighlightFields(bool on);
    void setEditTextMode(bool on);
    void setSelectTextMode(bool on);
    void setLockFields(bool on);
    void setAntialiasing(bool on);
    void setMouseMoveTime(int ms);
    void setSelectedItemHoverMouse(bool on);
    void setShowMediaBox(bool on);
    void setToolMode(DocPage::ToolMode mode);
    void resetToolMode();
    void movePopupWindows(int offset);
    // Takes the values of every open annotation popup into its note and closes the window
    // (before a save, so that the file holds what the user typed and no window stays open
    // over the saved document).
    void closeNotePopups();
    int currentToolMode() const;
    void setReadOnly(bool on) { m_readOnly = on; }
    bool isReadOnly() const { return m_readOnly; }
    // Whether saving writes PDF/A (the "PDF-A" setting).
    void setPdfA(bool on) { m_pdfA = on; }
    bool isPdfA() const { return m_pdfA; }

    // ---- upward services (installed by the application shell; null disables) ----
    void setConnectorHost(ConnectorHost *host);
    void setNoteWindowFactory(const NoteWindowFactory &factory);
    void setAttachmentsPanel(AttachmentsPanelHost *panel) { m_attachmentsPanel = panel; }
    void setOutlinePanel(OutlinePanelHost *panel) { m_outlinePanel = panel; }
    void setSystemFonts(const SysFontList *fonts) { m_systemFonts = fonts; }

    // ---- shape building (the loaders and the draw device; any thread, unloaded pages) ----
    void addPathShape(const gfx_stroke_state_t *stroke, double factor, int annotNumber,
                      const QPainterPath &path, const QPainterPath &clipPath, const QBrush &brush,
                      const QPen &pen, int page, int blendMode = 0) override;
    void addImageShape(const QPainterPath &clipPath, const QRectF &rect, const QImage &image,
                       int page, bool atZoom) override;
    void addPDFImageData(const QPainterPath &clipPath, const QRectF &rect, const QImage &image,
                         int page, const gfx_matrix_t &imageMatrix, bool isMask,
                         const QColor &colour) override;
    void setOpenSubpaths(int page, const QList<qint32> &subpaths) override;
    void setTileReplay(int page, std::shared_ptr<const TileReplay> replay) override;
    void setShapeLayer(std::shared_ptr<const pdf_layer_t> layer) override;
    void setShapeSignedAppearance(const PdfKeptValue &appearance) override;
    qint64 shapesTaken() const override { return m_shapesTaken; }
    void addEmptyTaggedSection(int slot,
                               const std::shared_ptr<const pdf_layer_t> &section) override;
    void setImageSource(int page, const QImage &image,
                        std::shared_ptr<const pdf_object_graph_t> source,
                        const QTransform &placement, int opacity = 255) override;
    void setShapeColourSources(int page, std::shared_ptr<const pdf_colour_source_t> fill,
                               std::shared_ptr<const pdf_colour_source_t> stroke) override;
    void setShadingSource(int page, const QImage &image,
                          std::shared_ptr<const pdf_shading_source_t> source) override;
    void addTextShape(const QPainterPath &clipPath, double strokeWidth,
                      const gfx_matrix_t &textMatrix, const QRect &box, const QString &text,
                      const QColor &fillColour, const QColor &strokeColour, int faceIndex,
                      double fontSize, const QList<glyph_pos_t> &positions,
                      const QList<int> &glyphIds, double opacity, int page, int renderMode,
                      GlyphSnap snap) override;
    void addType3TextShape(const QPainterPath &clipPath, double strokeWidth,
                           const gfx_matrix_t &textMatrix, const QRect &box, const QString &text,
                           const QColor &fillColour, const QColor &strokeColour, int fontIndex,
                           int fontSize, const QList<glyph_pos_t> &positions,
                           const QList<int> &glyphIds, double opacity, int page,
                           int renderMode) override;
    void addClipImageTextShape(const QString &text, const QPainterPath &clipPath,
                               const QRectF &rect, const QImage &image, int page,
                               const gfx_matrix_t &imageMatrix, const gfx_matrix_t &textMatrix,
                               int fontSize, const QList<glyph_pos_t> &positions,
                               const QList<int> &glyphIds, int faceIndex) override;
    void addShape(const PdfShape &shape, int slot) override;
    void setAnnotationRect(int annotNumber, int slot, const QRectF &rect) override;
    void setPageTabOrder(int slot, const QString &order) override;
    void setPageActions(int slot, const PdfKeptValue &actions) override;
    void setPageEntries(int slot, const PdfKeptValue &entries) override;
    void setPageKeptFonts(int slot,
                          const QList<std::shared_ptr<const pdf_object_graph_t>> &fonts) override;
    void setPageMediaBox(int slot, const gfx_rect_t &box) override;
    void setTextSource(int slot, const std::shared_ptr<pdf_text_source_t> &source) override;
    void setTextClipResult(int slot, const QPainterPath &clip) override;
    void setShapeBlendMode(int page, int blendMode) override;
    void setImageUnsmoothed(int page) override;
    void moveLastShapeBack(int page, int count) override;
    void setPagePrintBoxes(int slot, const std::array<gfx_rect_t, 3> &boxes) override;

    // ---- font tables ----
    int addFontFaceFromMemoryDirect(const unsigned char *data, int length,
                                    const QString &secondName, const QString &name,
                                    bool fromDocument, int objectNumber) override;
    int addFontFaceFromMemory(const char *bytes, int length, const QString &lookupName,
                              const QString &name, bool bold);
    int addFontFaceFromFile(const QString &name, const QString &path);
    int fontFaceIndexOf(const QString &lookupName) const;
    int findFontFace(const QString &secondName, const QString &name, int objectNumber) override;
    int findFontFaceByName(const QString &lookupName, const QString &name) const;
    QString fontFaceName(int index) const;
    QString fontFaceFamilyName(int index) const;
    // Whether the face is bold by its PDF name (",Bold", "-Bold") or its own style.
    bool fontFaceIsBold(int index) const;
    QString fontFacePostscriptName(int index) const;
    int addType3Font(const QList<type3_glyph_t> &glyphs, const gfx_matrix_t &fontMatrix,
                     const gfx_rect_t &bbox, const QString &secondName, const QString &name,
                     int objectNumber) override;
    int findType3Font(const QString &secondName, const QString &name, int objectNumber) override;
    QString type3FontName(int index) const;
    QString type3FontName2(int index) const;

    // ---- inserted PDF content on the current page ----
    void clearNewShapeMarks();
    void moveNewShapes(const QPoint &offset);
    void commitNewShapes();

    // ---- editing commands, forwarded to the current page (nothing without pages) ----
    void unSelectShapes();
    void selectAll();
    void deleteSelected();
    void sendToBack();
    void bringToFront();
    int setSelectedAction(const pdf_action_t &action);
    // The shape at that index on the current page, to change in place; null when none.
    PdfShape *shapeAtIndex(int index);
    int selectionKind() const;
    void setSelectedFont(int faceIndex);
    void changeShapeRect(PdfShape::AlignObject what, double value);
    void alignShapes(int how);
    void setSelectedOpacity(int value);
    void setSelectedRenderMode(int mode);
    void removeSelectedClipPath();
    void setSelectedTextColor(const QColor &fill, const QColor &stroke);
    void setFitToPageShape();
    void setSelectedFontSize(double size);
    void setSelectedBold(bool on);
    void setSelectedItalic(bool on);
    void setSelectedTextStrokeWidth(double width);
    void setSelectedLineWidth(const QPen &pen);
    void setSelectedFillBrush(const QBrush &brush);
    void setSelectedFieldName(const QString &text);
    void setSelectedExportValue(const QString &text);
    void setSelectedFieldValue(const QString &text);
    void copySelection();
    // Copies the current page's selection to the shape clipboard and deletes it (undoable).
    void cutSelection();
    void setAttachmentDescription(const QString &text, int number);
    void deleteAttachment(int number);
    PdfShape currentShape() const;
    // An image placed on the current page with its top-left corner at pos (widget pixels),
    // one page unit per image pixel, as one undo step; false when there is no page or image.
    bool addImageAt(const QImage &image, const QPoint &pos);
    // Whether a form field of any loaded page uses the field name.
    bool fieldNameInUse(const QString &name) const;
    void setFormPropertiesHost(FormPropertiesHost *host);

    // ---- walks over pages (pages never read are built through the loader and released) ----
    // The hits go out page by page (searchRes); a page built for the search is released
    // again, hits or not, so a search of a long book holds no more than one page. After each
    // page keepGoing (when given) is asked whether to go on.
    void searchAll(QProgressBar *bar, PageLoader *loader, bool loaderIsPdf, const QString &text,
                   bool caseSensitive, const std::function<bool()> &keepGoing = {});
    // The next hit from the current page onwards, wrapping to the first page once: selects
    // it and scrolls it into view; false when the text occurs nowhere.
    bool findNext(QProgressBar *bar, PageLoader *loader, bool loaderIsPdf, const QString &text);
    // Shows one hit of searchAll as the selection of its shape and scrolls it into view.
    // A page that is not loaded is built through the loader first.
    void showSearchResult(int page, int shapeIndex, const QString &text, bool caseSensitive,
                          PageLoader *loader = nullptr);
    // The height of the view the document is shown in (pixels), for scrolling hits into it.
    void setViewportHeight(int height) { m_viewportHeight = height; }
    void deletePages(QList<int> indices);
    void deletePageRange(int first, int last);
    void rotatePages(int first, int last, int direction);
    void movePages(const QList<int> &indices, int target);
    int movePageRange(int first, int last, int target);
    // Pages first..last (1-based) as BASE_i.EXT (i 0-based), or one multi-page TIFF BASE
    // (".tiff" added without a suffix). False when a page could not be rendered or a file not
    // written: nothing new is then left on disk and older files keep their bytes. written
    // receives the names of the files made. With namesAsTyped the base is the name the user
    // typed: see typedImageName.
    bool exportImages(const QString &baseName, const QString &extension, int first, int last,
                      double zoom, int tiffCompression, int jpegQuality, int resolution,
                      bool multiPageTiff, bool transparent, bool antialias, PageLoader *loader,
                      bool loaderIsPdf, QStringList *written = nullptr, bool namesAsTyped = false);
    // The file of page index `index` for a name as the user typed it: the name itself when
    // one page is written ("page.png"), else the index before the name's image suffix
    // ("page_0.png"); a name without the format's suffix ("jpeg" and "tiff" count) gets it.
    static QString typedImageName(const QString &typed, const QString &extension, int index,
                                  bool severalPages);
    // Prints the printer's page range (all pages when it is 0 to 0) as page images; false
    // (and a message) when the printer cannot be painted on or a page cannot be rendered.
    bool print(QPrinter &printer, PageLoader *loader, bool loaderIsPdf);
    // The same with the print settings given instead of read from the settings.
    struct PrintOptions
    {
        int aspectRatioMode = 1; // 0 ignore, 1 keep, 2 keep by expanding
        bool centre = true;
        bool antialias = false;
        bool grayscale = false;
    };
    bool print(QPrinter &printer, PageLoader *loader, const PrintOptions &options);
    // The print options of the settings ("Printer AspectRatioMode", "Printer is_center",
    // "Printer is_antialiasing", "Printer is_grayscale").
    static PrintOptions storedPrintOptions();
    // Pages are printed from images of at most this resolution, drawn scaled to the printer's:
    // a sheet at 1200 dpi would otherwise need an image of over half a gigabyte.
    static constexpr int kMaxPrintDpi = 600;
    void setPermissions(const doc_properties_t &props);
    // Writes the pages [first, end) (the whole document when either is -1) as a new PDF file
    // through the installed writer factory. Pages never read are built through the loader
    // (the PDF loader when given, else the XPS one) and released. False, with the reason in
    // errorText, when anything failed; the file is then not written (the writer commits
    // the file only when everything succeeded).
    bool savePdf(PageLoader *pdfLoader, PageLoader *xpsLoader, QProgressBar *bar,
                 const QString &fileName, const doc_properties_t &properties, bool signing,
                 int first, int end, QString *errorText = nullptr);
    // True when a save of the whole document writes the embedded files that still wait for
    // the open file's password as they are stored, still encrypted, and keeps the file's
    // protection for them: the file's embedded files alone are encrypted, it was opened
    // without their password, its protection was left as it was, and every one of the
    // document's own embedded files is still locked with its stream kept as stored. Such a
    // save needs no password; otherwise locked files must be opened before a save.
    bool savesLockedAttachmentsAsStored(PageLoader *pdfLoader) const;
    // The open file's named destinations on the pages a save of the whole document writes:
    // each on the written page its page became (the document's page order), those of pages
    // no longer in the document left out. Null when the file has none, or when the document
    // data keep them as read and every page is where the file had it (they are then written
    // as read).
    std::shared_ptr<const pdf_named_dests_t>
    writtenNamedDestinations(PageLoader *pdfLoader, const pdf_document_data_t *data) const;
    // After the open file was replaced by a save of the document: page i is now page i of
    // the file, which its loader reads for pages not yet read.
    void renumberSourcePages();
    // One page of a save: newPage and the page's entries as read that every written page
    // takes.
    void beginWrittenPage(PdfPageWriter *writer, DocPage *p, bool keptAsRead = false);
    // Writes page `index` as the file `parser` reads has it when its content is unchanged
    // (its annotations from their records): Written; No when it is written from its content
    // (nothing was begun), Begun when the writer began the page but could not copy it (its
    // content is written next).
    enum class KeptPage { No, Begun, Written };
    KeptPage writeKeptPage(PdfPageWriter *writer, int index, PdfParser *parser, PageLoader *loader);
    // The document page index each page of the open file became, by its 0-based index in
    // the file (-1: no longer in the document).
    std::vector<int> writtenFilePages() const;
    // Before a save: where the pages of every file the document was read from went, the
    // open file's by their source pages, earlier ones (the file a save replaced, files pages
    // were imported from) by the pages they became; then the open file's pages are
    // remembered by their identity, for the saves after the loader reads another file.
    void tellFilePages(PdfPageWriter *writer, quint64 openFile);
    // The pages of another file placed in the document: its 0-based pages [firstFilePage,
    // firstFilePage + count) became the document pages from index `firstSlot` on.
    void filePagesPlaced(quint64 file, int firstFilePage, int count, int firstSlot) override;
    // The 1-based document page that the file's 1-based page `filePage` became: 0 when it
    // is no longer in the document; numbers below 1 as given.
    int documentPageOfFilePage(int filePage) const override;
    int permissions() const { return m_permissions; }
    void purgeTemporaryFonts();
    void setTiffSink(TiffSink *sink) { m_tiffSink = sink; }
    void setExportSinks(ExportSinkFactory *factory) { m_exportSinks = factory; }
    ExportSinkFactory *exportSinks() const { return m_exportSinks; }
    // Writes the pages [first, end) (-1: 0 and the page count) as an XPS package, an XHTML
    // file with an image folder beside it, or a DOCX file. Pages never read are built through
    // the loader (for the XPS save: the PDF loader when given, else the XPS one) and
    // released. False when anything failed: no file is then replaced or left behind.
    bool saveXps(PageLoader *pdfLoader, PageLoader *xpsLoader, QProgressBar *bar,
                 const QString &fileName, const doc_properties_t &properties, int first, int end);
    bool exportHtml(const QString &fileName, const doc_properties_t &properties, int first, int end,
                    PageLoader *loader = nullptr);
    bool exportDocx(const QString &fileName, const doc_properties_t &properties, int first, int end,
                    PageLoader *loader = nullptr);
    // Builds a page that was never read for a walk; false when it was loaded or cannot be.
    bool buildMissingPage(int index, PageLoader *loader);
    // Moves the document so that the point c below the page's top is in the middle of the
    // view (as far as the document reaches); with c negative the page's top goes to the top.
    void scrollHitIntoView(int index, int c);
    // Returns a page built for a walk to the not-read state.
    void releaseBuiltPage(int index);

    // ---- emptying ----
    void clear();

    // ---- shared lists ----
    FontFaceList &fontFaces() { return m_fontFaces; }
    // Appends a Type 3 font in a node of its own (text shapes keep its address) and returns
    // its index.
    int appendType3Font(std::unique_ptr<type3_font_t> font);
    type3_font_t *type3FontAt(int index) const;
    int type3FontCount() const;
    QList<PdfShape> &clipboard() { return m_clipboard; }

    // Document-wide undo order (page ids, most recent last). Undo and Redo run the newest
    // step of the page on top of their order and drop its id.
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    void removePageIds(int index);
    const QVector<int> &undoPages() const { return m_undoPages; }
    const QVector<int> &redoPages() const { return m_redoPages; }
    // The undo position of the last save (the clean position): the document holds what was
    // saved only while its undo order is back at that length, after an undo as after an
    // edit or a redo. A new edit made below it makes it unreachable until the next save;
    // clear() (a document opened, created or closed) starts at a clean empty order.
    void setClean();
    bool isClean() const;

signals:
    void AddUndo();
    // A page's open in-place editor changed its text or closed.
    void editedTextChanged();
    void RunAction(PdfShape shape);
    void showSignatureDialog(PdfShape shape, int index);
    void cropPages(QRect rect);
    void ShowPage(int index, int file_index);
    void ShowMessage(QString text);
    void wheel_event(int delta);
    void searchRes(QList<search_st_t> searchRet);
    void moveDoc(int w, int h);
    void currentShapeChanged(PdfShape shape);
    void needReloadPage(int index);
    void add_new_control(PdfShape::Type type, QPoint pos);
    void isUnSelected();
    void isSelectedText();
    void pageChange();
    void addClipboardText(QString text);
    void insertPDF(QString fileName, QPoint p);

public slots:
    void activatePage(int index);
    void IsUnSelected();
    void IsSelectedText();
    void showPage(int index, int file_index);
    void runAction(PdfShape shape);
    void ShapeChanged(PdfShape shape);
    void reloadDoc();
    void CanselSesionAddNewshape();
    void new_control(PdfShape::Type type, QPoint pos);
    void CopyToClipboard();
    void CutToClipboard();
    void isPasteFromClipboard();
    void AddClipboardText(QString text);
    void MoveDoc(int w, int h);
    void addUndo(int name);
    void addRedo(int name);
    void showMessage(QString text);
    void InsertPDF(QString fileName, QPoint p);
    void CropPages(QRect rect);
    void ShowSignatureDialog(PdfShape shape, int index);

public:
    // The shapes the draw device's calls make, before they go to a page (also used by the
    // recording document of tests and the probe). Text is built without its font.
    static PdfShape buildPathShape(const gfx_stroke_state_t *stroke, double factor, int annotNumber,
                                   const QPainterPath &path, const QPainterPath &clipPath,
                                   const QBrush &brush, const QPen &pen);
    static void buildText(PdfShape &s, const QPainterPath &clipPath, double strokeWidth,
                          const gfx_matrix_t &tm, const QRect &box, const QString &text,
                          const QColor &fill, const QColor &stroke, int index, double fontSize,
                          const QList<glyph_pos_t> &positions, const QList<int> &glyphIds,
                          double opacity, int renderMode);

private slots:
    // A page's own Undo (its context menu): undone here so the order drops the page's newest id.
    void undoPageStep(int id);

protected:
    void moveEvent(QMoveEvent *event) override;

private:
    // The page a builder adds to (negative: the current page when allowed), or null.
    DocPage *targetPage(int index, bool negativeIsCurrent) const;
    // Runs the newest undo or redo step of the page with the id and brings both orders in
    // step with the page's stacks.
    void runPageStep(int id, bool redoStep);
    void addToPage(PdfShape &&shape, DocPage *page);
    // Configures a new page like every other page and connects it.
    DocPage *createPage(double width, double height);
    void connectPage(DocPage *page);
    void movePageToTop(int index);
    void deletePageAt(int index);
    // After pages were inserted, deleted or moved: the GoTo actions of the shapes read so
    // far and the outline lead to the pages they led to before (`before`: the pages in their
    // old order), or nowhere (0) when that page is gone.
    void renumberActionPages(const QList<DocPage *> &before);
    // The same by a function from the 1-based page before to the page now (0: gone).
    void renumberPageTargets(const std::function<int(int)> &pageNow);
    void finishPageChange();
    void movePage(int from, int to);
    void clearFindState();
    void releaseFonts();
    // Zoom of every page to the document zoom, then layout, with moveEvent quiet.
    void applyZoomAndLayout(bool repaintAfter);
    int scrollPosition() const;
    // The zoomed size of a page slot, clamped so that sums of coordinates cannot overflow.
    QSize zoomedSlotSize(double width, double height, const gfx_rect_t &cropBox) const;

    // A page whose widget is not made yet: its size and crop box as the loader gave them.
    struct LaterPage
    {
        double width;
        double height;
        gfx_rect_t cropBox;
        // The media box as read, kept for the page until it is made (empty for none).
        gfx_rect_t mediaBoxAsRead = {0, 0, 0, 0};
        std::array<gfx_rect_t, 3> printBoxesAsRead {};
    };
    QList<LaterPage> m_laterPages;
    // The pages of files read before, by each file's serial: the id of the page each of
    // its pages became (-1: none). Objects kept as read from such a file lead through them.
    QHash<quint64, std::vector<int>> m_earlierFilePageIds;
    bool m_deferPages = false;
    std::function<void()> m_beforePagesGrow;
    // Height in points of the pages made while deferring: once it fills the first screen,
    // further pages wait.
    double m_deferredFill = 0;

public:
    // ---- fields, in declared order ----
    OutlinePanelHost *m_outlinePanel = nullptr;
    AttachmentsPanelHost *m_attachmentsPanel = nullptr;
    bool m_ctrlPressed = false;
    bool m_reduceFileSize = false;
    // Called by savePdf after each step of the save (a page whose fields were gathered, a
    // page written) with the steps done and their number; false stops the save, which then
    // fails without writing the file. Unset: the save runs to its end.
    std::function<bool(int done, int total)> m_saveProgress;
    QString m_defaultFontFamily = QStringLiteral("Arial");
    int m_defaultFontSize = 12;
    int m_defaultFontColor = 0;
    QString m_appDir;
    int m_viewportHeight = 0;
    bool m_pdfA = false;
    // A whole save of an opened encrypted file keeps the file's own protection (handler,
    // passwords, permissions) while this is set; the window clears it when the user
    // changes the protection in the document's properties.
    bool m_keepFileSecurity = true;
    // Every page is written anew from its shapes, as after an edit on each, instead of
    // pages the user did not change being written as the file has them.
    bool m_rewritePages = false;
    QRgb m_highlightColor = qRgb(255, 224, 15);
    QRgb m_requiredColor = qRgb(255, 0, 0);
    int m_mouseMoveTime = 150;
    bool m_busy = false;
    int m_nextPageId = 0;
    QVector<int> m_undoPages;
    QVector<int> m_redoPages;
    // The length of m_undoPages at the last save; -1 when no undo or redo leads back to it.
    qsizetype m_cleanIndex = 0;
    int m_unitsPerInch = 72;
    int m_permissions = 0;
    bool m_lockFields = false;
    bool m_selectText = false;
    bool m_editText = false;
    QList<DocPage *> m_pages;
    int m_currentPage = -1;
    // The page of the find box's last hit: only there does the next find go on after it.
    int m_findPage = -1;
    // The picture the last PDF image shape was made from and the picture it holds (the same
    // one unless it was drawn mirrored or turned), so that the object it was read from goes
    // to that shape only.
    qint64 m_lastPlacedFrom = 0;
    qint64 m_lastPlacedAs = 0;
    double m_width = 0;
    double m_height = 0;

private:
    // Type 3 fonts, each in a heap node of its own so that text shapes may keep pointers
    // while the list grows; guarded because a reading thread appends while the GUI reads.
    mutable QMutex m_type3Mutex;
    std::vector<std::unique_ptr<type3_font_t>> m_type3Fonts;
    FontFaceList m_fontFaces;
    // The optional content of the shapes the reading thread adds now (setShapeLayer).
    std::shared_ptr<const pdf_layer_t> m_shapeLayer;
    qint64 m_shapesTaken = 0;
    // The signed field's appearance the shapes added now draw (setShapeSignedAppearance).
    PdfKeptValue m_shapeSignedAppearance;

public:
    double m_zoom = 1.0;
    bool m_highlightFields = false;
    bool m_hoverHighlight = false;
    bool m_antialiasing = true;
    QList<PdfShape> m_clipboard;
    // The page the shape clipboard was copied from (its page id; -1 after a cut or when the
    // page's document was closed) and how often it was pasted back onto that page: each such
    // paste lands kPasteOffset points further down and right, beside the originals.
    int m_clipboardSourcePage = -1;
    int m_pastesOnSource = 0;
    static constexpr double kPasteOffset = 10.0;
    bool m_temporaryFonts = false;
    // Set while savePdf runs.
    bool m_savingPdf = false;
    bool m_readOnly = false;
    bool m_showMediaBox = false;
    const SysFontList *m_systemFonts = nullptr;

private:
    ConnectorHost *m_connectorHost = nullptr;
    FormPropertiesHost *m_formHost = nullptr;
    // Set while the document's Undo or Redo runs a page's step, whose addUndo must not
    // clear the redo order.
    bool m_inUndoRedo = false;
    TiffSink *m_tiffSink = nullptr;
    ExportSinkFactory *m_exportSinks = nullptr;
    NoteWindowFactory m_noteWindowFactory;
};
