#pragma once

// The widget of one page: its list of shapes in painting order, its zoom, size and crop box,
// the selection and editing state, the current tool and view mode, the open annotation
// popup windows, its context menu and its own undo and redo records. Document creates one
// per page, stacks them vertically and forwards commands to the current one.
//
// All coordinates inside a page are widget pixels at the page's zoom unless said otherwise;
// page units are PDF points. Shapes keep both.

#include "core/gfx_geometry.h"
#include "graphics/sys_font_list.h"
#include "model/ModelHosts.h"
#include "model/PdfShape.h"

#include <QCursor>
#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QStack>
#include <QVector>
#include <QWidget>

#include <optional>

#include <algorithm>
#include <array>
#include <functional>

class PdfPageWriter;
class FontFaceList;
class QPDFLineEdit;
class QPDFTextWidget;
class QAction;
class QMimeData;
class QMouseEvent;
class QPainter;

// One undo or redo step of one page: parallel lists of shape indices and created flags (1
// when the change added the shape), and for each entry a copy of its shape taken before the
// change. Applying an entry whose change added its shape only takes that shape away again,
// found by its name: such an entry keeps the name alone (in names), the others a copy (in
// shapes); places gives each entry's place in its list.
struct undo_st_t
{
    QVector<int> indices;
    QVector<PdfShape> shapes;
    QVector<int> created;
    QVector<QString> names;
    QVector<int> places;

    // Lets go of the lists rather than emptying them: a list still shared with a step on a
    // stack would otherwise be replaced by a new buffer of its whole capacity, so that every
    // later step of the page carried the room of its largest one.
    void clear()
    {
        indices = {};
        shapes = {};
        created = {};
        names = {};
        places = {};
    }
    bool isEmpty() const { return indices.isEmpty(); }
    // Room for n entries with copies, made before a step copies many shapes (a list that
    // grows one shape at a time copies all of them again at each growth); fit() gives back
    // what the step did not use.
    void reserve(int n)
    {
        indices.reserve(n);
        created.reserve(n);
        places.reserve(n);
        shapes.reserve(n);
    }
    void fit()
    {
        if (shapes.capacity() > shapes.size() + shapes.size() / 2)
            shapes.squeeze();
        if (indices.capacity() > indices.size() + indices.size() / 2) {
            indices.squeeze();
            created.squeeze();
            places.squeeze();
        }
    }
    int size() const { return int(std::min({indices.size(), created.size(), places.size()})); }
    // The name of entry k's shape.
    const QString &nameAt(int k) const
    {
        return created.at(k) != 0 ? names.at(places.at(k)) : shapes.at(places.at(k)).m_name;
    }
    void append(int index, const PdfShape &shape, int createdFlag)
    {
        if (createdFlag != 0) {
            appendCreated(index, shape.m_name, createdFlag);
            return;
        }
        indices.append(index);
        created.append(createdFlag);
        places.append(int(shapes.size()));
        shapes.append(shape);
    }
    void append(int index, PdfShape &&shape, int createdFlag)
    {
        if (createdFlag != 0) {
            appendCreated(index, shape.m_name, createdFlag);
            return;
        }
        indices.append(index);
        created.append(createdFlag);
        places.append(int(shapes.size()));
        shapes.append(std::move(shape));
    }

private:
    void appendCreated(int index, const QString &name, int createdFlag)
    {
        indices.append(index);
        created.append(createdFlag);
        places.append(int(names.size()));
        names.append(name);
    }
};

// One hit of a page-wide search.
struct search_st_t
{
    int page = -1; // the page's position
    QString text; // a short context of the hit, word spaces included, one line
    int index = -1; // the shape's index on its page
    int start = -1; // the hit in the shape's text (UTF-16 units)
    int length = 0;
};
Q_DECLARE_METATYPE(search_st_t)

class DocPage : public QWidget
{
    Q_OBJECT

public:
    enum ToolMode : int {
        None = 0,
        AddText = 1,
        AddImage = 2,
        AddCheckBox = 3,
        AddRadio = 4,
        AddComboBox = 5,
        AddListBox = 6,
        AddFormField = 7,
        AddButton = 8,
        AddSignatureField = 9,
        AddLink = 10,
        AddStickyNote = 11,
        HighlightText = 12,
        StrikeOut = 13,
        Underline = 14,
        Line = 15,
        Rectangle = 16,
        Ellipse = 17,
        Polygon = 18,
        CropPages = 19,
    };
    Q_ENUM(ToolMode)

    struct NotePopupEntry
    {
        QString name;
        // The window may go away on its own (its parent is deleted): a guarded pointer.
        QPointer<NoteWindow> window;
    };

    // Largest rendering DocPage::renderToImage makes, in pixels (width x height).
    static constexpr qint64 maxRenderPixels = qint64(1) << 28;

    DocPage(QWidget *parent, double width, double height, const QString &appDir,
            FontFaceList *fontFaces, bool readOnly);
    ~DocPage() override;

    // ---- modes and small operations ----
    void setToolMode(ToolMode mode);
    void clearToolMode();
    void setHighlightFields(bool on);
    void setLockFields(bool on);
    void setEditTextMode(bool on);
    void setSelectTextMode(bool on);
    void setAntialiasing(bool on);
    void clearTextSelection(bool emitSignal);
    void openNotePopup(PdfShape &shape);
    void saveAttachmentAs(QWidget *parent, const PdfShape &shape);
    // Writes an attachment's bytes through a temporary file; false (and a debugLog line)
    // when the file cannot be written.
    static bool writeAttachmentFile(const QString &path, const QByteArray &data);
    // The direction a text run advances in at glyph k (page units, unit length): from the
    // glyph to its neighbour, or, for a run of one glyph, along its text matrix.
    static QPointF runDirection(const PdfShape &s, qsizetype k);
    void movePopupWindows(int dy);
    void repositionNotePopups();
    // Accepts, closes and deletes every open annotation popup window.
    void closeAllNotePopups();
    // Closes an open in-place editor with the exit code (0 discards, above 0 applies); true
    // when that discarded typing or changed a shape. No editor: nothing happens.
    bool closeEditor(int exitCode);
    // Whether an open in-place editor holds typed text that differs from the shape or field
    // under it (what closing it with an apply code would store), or an open note window
    // values its annotation does not hold yet.
    bool editorHoldsTypedText() const;

    // ---- in-place editing (DocPageTextEdit.cpp) ----
    // The glyph editor over the current Text shape; rotated, mirrored and Type 3 text is
    // refused with a message.
    void editText();
    // editText over the current shape, then the word under the point (page pixels) selected.
    void editTextAt(const QPoint &point);
    // A text run's characters together with those an edit drew from fallback fonts in runs
    // of their own, in reading order: the text the user typed.
    QString runTextWithFallbacks(const PdfShape &run) const;
    // The glyph editor for a new text at a point (the Add Text tool).
    void addTextAt(const QPoint &point);
    // The field editor over a TextField or ComboBox shape.
    void editTextField(int index);
    // Writes the glyph editor's text into the edited shape or a new one, as one undo step.
    void commitTextEdit();
    // The shape the object inspector shows while an editor is open (a None shape otherwise).
    PdfShape editedShape() const;
    PdfShape currentShapeForInspector() const;
    // Why a Text shape cannot be edited in place; empty when it can.
    QString textEditRefusal(const PdfShape &shape) const;

    // ---- text selection and search (DocPageTextSelect.cpp) ----
    void selectTextByDrag(const QPoint &point);
    void selectTextInRect(const QPoint &point);
    // Shows one hit as the selection; the y to scroll to, or -1.
    int highlightSearchResult(int shapeIndex, const QString &text, bool caseSensitive);
    // Finds and shows the next hit on this page; the y to scroll to, or -1.
    int findNext(const QString &text);

    // ---- shape list ----
    QString addShape(PdfShape &shape, bool makeCurrent);
    // Keeps a shape of a hidden layer (see hiddenShapes) after the visible shapes so far.
    void addHiddenShape(const PdfShape &shape);
    // The same two, taking the shape's contents instead of copying them (a page being read
    // adds thousands of shapes it has no further use for).
    QString addShape(PdfShape &&shape, bool makeCurrent);
    void addHiddenShape(PdfShape &&shape);
    // The shape the last addShape or addHiddenShape appended, null when there is none.
    PdfShape *lastAddedShape();
    // Moves the shape addShape appended last below the `count` shapes before it, while no
    // shape of a hidden layer was kept among them; false when it stays where it is.
    bool moveLastShapeBack(int count);
    void clearShapes();
    void setShowCropped(bool show, bool force);
    void setRectOfShapeNumber(int annotNumber, const QRectF &rect);
    // Shapes of an inserted PDF: marks cleared before, moved and committed as one creation.
    void clearInsertedMarks();
    void moveInsertedShapes(const QPoint &offset);
    void selectInsertedShapes();

    // ---- painting ----
    void paintShapes(QPainter &painter);
    // Whether a shape is painted with a blend mode. The page is a group over the paper with a
    // transparent backdrop: a blend mode blends with what was painted below, and where nothing
    // was, the shape shows as painted (a Difference over the bare page keeps its colour).
    // Such pages paint their shapes into a transparent layer that then goes onto white.
    bool hasBlendedShapes() const;
    void paintHighlight(QPainter &painter, const PdfShape &shape);
    void paintPath(QPainter &painter, const PdfShape &shape);
    void paintText(QPainter &painter, PdfShape &shape);
    void paintClipImageText(QPainter &painter, PdfShape &shape, const QRectF &rect);
    void paintImage(QPainter &painter, const PdfShape &shape, const QRectF &rect);
    void paintSelectionFrame(QPainter &painter, const PdfShape &shape, const QRectF &frame);
    void paintNoteConnector(QPainter &painter);

    // ---- form fields ----
    // The view's zoom and form highlighting for the shared field painters.
    field_view_t fieldView() const;
    void paintFieldFrame(const PdfShape &shape, QPainter &painter, QRectF &rect, bool pressed);
    // A field read from a file that still shows what it was read with is drawn from its
    // normal appearance, as the file draws it (the same appearance a save keeps): true when
    // it was drawn so.
    bool paintReadAppearance(const PdfShape &shape, QPainter &painter, const QRectF &rect);
    void paintCheckField(const PdfShape &shape, QPainter &painter, QRectF rect);
    void paintTextField(const PdfShape &shape, QPainter &painter, QRectF rect);
    void paintFrameOnly(const PdfShape &shape, QPainter &painter, QRectF rect);
    void paintPushButton(const PdfShape &shape, QPainter &painter, QRectF rect, int index);
    void paintComboBoxField(const PdfShape &shape, QPainter &painter, QRectF rect);
    void paintListBoxField(const PdfShape &shape, QPainter &painter, QRectF rect);

    // ---- content lifecycle and rendering ----
    void setLoaded(bool repaint);
    void unloadPage();
    void rotateShapes(int angle);
    // Turns the page: 0 a quarter clockwise, 1 a half turn, other values a quarter
    // counter-clockwise, -1 nothing. Shapes of a page not loaded turn when it is loaded.
    void rotatePage(int direction);
    void setZoom(double z, bool relative, bool clearSelection, bool repositionPopups);
    bool renderToImage(QImage &image, int maxEdge, bool transparent, bool antialias);
    void renderAtZoom(QImage &image, double z, bool transparent, bool antialias);
    bool renderScaled(QImage &image, int maxEdge);

    // ---- saving ----
    // Writes the page's shapes through the writer, whose page must be started, in page
    // units over the whole page (MediaBox); the shapes keep their positions afterwards.
    void writePdfContent(PdfPageWriter *writer);
    // Writes only the page's annotations and form fields, as writePdfContent writes them, for
    // a page whose content the writer copies as the file has it: nothing an annotation's
    // appearance drew among the page's shapes is written.
    void writePdfAnnotations(PdfPageWriter *writer);
    // Commits an open in-place edit and the texts of open note windows (a save does first).
    void commitOpenEdits();
    // Whether the user changed the page's content since its file was read: a step of its
    // undo stack (or the pending one) created, changed, moved or deleted a text run, path or
    // image, or the page was turned or its boxes changed. Steps on annotations and form
    // fields alone do not count; undoing every step leaves the content as read.
    bool contentChangedSinceRead() const;
    // Whether the page holds an annotation or form field (a save writes it).
    bool holdsAnnotations() const;
    // Registers the page's check boxes and radio buttons with the writer; true when the
    // page holds a form field (links do not count).
    bool collectFormFields(PdfPageWriter *writer);
    // Adds the /OCProperties of every file whose layers the page's shapes carry (one per
    // file) that `files` does not hold yet.
    void collectLayerFiles(QList<PdfKeptValue> &files) const;
    // The page's paths, text and images through the XPS writer, in whole-page position (a
    // page shown cropped is shifted for the call and back).
    void exportXps(XpsSink *writer);
    // The page's images and text runs through the HTML converter, as the page holds them.
    void exportHtml(HtmlSink *converter);
    // The page's text runs and images through the DOCX writer, in whole-page position.
    void exportDocx(DocxSink *writer);
    // Runs body with the shapes in whole-page position: a page shown cropped holds them
    // relative to its crop box, and the exports write whole pages.
    void inWholePagePosition(const std::function<void()> &body);

    // ---- lookup and queries ----
    QString nextShapeName();
    int shapeAt(const QPoint &p) const;
    // Whether shape i's own outline (the lines of a text run, the marked lines of a text
    // markup) holds the point; empty for a shape whose rectangle is its outline.
    std::optional<bool> finerHit(int i, const QPoint &p) const;
    int nextShapeNumber() const;
    bool hasMultipleSelection() const;
    int selectionKind() const;
    int indexOfShape(const QString &name) const;
    QString uniqueShapeName(const QString &base) const;
    QString currentShapeName() const;
    bool hasFormFields() const;
    // Form actions run on this page's fields whose full name `named` accepts, as one undo
    // step each; true when a field changed. A ResetForm action puts each text, button and
    // choice field back to its default value (its /DV as read; empty, off or nothing chosen
    // without one); a Hide action hides the fields or shows them.
    bool resetFormFields(const std::function<bool(const QString &)> &named);
    bool hideFormFields(const std::function<bool(const QString &)> &named, bool hide);
    void collectFontGlyphs(QList<QPair<int, QChar>> &list, int font) const;
    PdfShape currentShape() const;
    // Appends copies of the shapes that are selected or current, in list order.
    void selectedShapes(QList<PdfShape> &out) const;
    PdfShape shapeByName(const QString &name) const;
    QList<search_st_t> findAll(const QString &text, bool caseSensitive);
    // The first hit of each Text shape from the shape index from on (only the first of all
    // when firstOnly): the page's text is folded once for the whole search.
    struct PageHit
    {
        int shape = -1;
        qsizetype start = -1;
        qsizetype length = 0;
    };
    QList<PageHit> searchPage(const QString &text, bool caseSensitive, int from,
                              bool firstOnly) const;
    // A short line of context around a hit, with the word spaces its glyphs stand for.
    QString hitContext(const PageHit &hit) const;
    void moveShapeTo(PdfShape &shape, const QRect &target, bool repaint);
    // A pointer to the shape at index (null outside the list), for changing it in place.
    PdfShape *shapeAtIndex(int index);

    // ---- mouse editing ----
    // The band selection at the release; true when more than one shape was recorded.
    bool selectInRubberBand();
    void hitHandle(const PdfShape &shape, const QPoint &point);
    // Whether the point lies on a handle square of the selected current shape.
    bool onHandleOfCurrent(const QPoint &point) const;
    QRect resizeRectForHandle(const PdfShape &shape, const QPoint &point) const;
    void resizeShapeTo(PdfShape &shape, const QRect &hitRect, bool repaint);
    void scalePathTo(PdfShape &shape, const QRectF &target);
    // Maps the shape's clip (both copies) from the rectangles it had onto its present ones.
    void stretchClip(PdfShape &shape, const QRectF &from, const QRectF &fromPage);
    void updateHoverCursor(const QPoint &point);
    void moveSelection(const QPoint &point);
    void pressWithTool(QMouseEvent *event);
    bool pressStartsSelectionOnLink(const QPoint &p);

    // ---- setters of the selected shapes; each change is one undo step ----
    void setSelectedAction(const pdf_action_t &action);
    void setSelectedTextOpacity(int value);
    void setSelectedTextRenderMode(int mode);
    void setSelectedTextColor(const QColor &fill, const QColor &stroke);
    void removeSelectedClipPath();
    void setSelectedTextFont(FT_Face face, int index);
    void setSelectedFontSize(double size);
    void setSelectedTextStrokeWidth(double width);
    void setSelectedBold(bool on);
    void setSelectedItalic(bool on);
    void setSelectedLineWidth(const QPen &pen);
    void setSelectedFillBrush(const QBrush &brush);
    void setSelectedFieldName(const QString &text);
    void setSelectedExportValue(const QString &text);
    void setSelectedFieldValue(const QString &text);
    void setSelectedGeometry(PdfShape::AlignObject what, double value);
    void alignSelected(int how);
    void sendToBack(const QString &name);
    void bringToFront(const QString &name);
    bool setAttachmentDescription(const QString &text, int number);

    // ---- creating objects with tools ----
    void addNewControl(const QPoint &point);
    void addFieldShape(PdfShape shape);
    void newShapeFromTool(PdfShape shape);
    void addStickyNote(const QPoint &topLeft);
    void addTextMarkup(const QRectF &band, const QRectF &pageBand, int kind);
    void setCurrentShape(int index);
    static pdf_annot_props_t newCheckBoxProps();
    static pdf_annot_props_t newRadioProps();
    static pdf_annot_props_t newComboBoxProps();
    static pdf_annot_props_t newListBoxProps();
    static pdf_annot_props_t newTextFieldProps();
    static pdf_annot_props_t newButtonProps();
    static pdf_annot_props_t newSignatureProps();

    // ---- deleting, clipboard ----
    bool deleteAttachmentShape(int key);
    void pasteImage(const QImage &image);
    // Adds an image as a new shape whose box starts at pos (widget pixels), one page unit
    // per pixel, as one undo step; the index of the new shape, or -1.
    int placeImage(const QImage &image, const QPoint &pos);
    static QImage imageFromVariant(const QVariant &value);

    // ---- undo records ----
    // Pushes the pending record and reports the step to the document.
    void pushPendingUndo();
    // Applies a record to the page and fills inverse with what it replaced: an entry with
    // created 1 removes the named shape, one with created 0 puts its copy at its index.
    // Undo and redo are this one routine in both directions. The record is used up: its
    // shapes are moved onto the page.
    void applyRecord(undo_st_t &record, undo_st_t &inverse, bool deselect);
    void applyRecordInOnePass(undo_st_t &record, undo_st_t &inverse, bool deselect, int n);
    // A step of changes only (each entry a copy of a shape that still stands at its index,
    // no shape twice: a property change, a move) is applied by exchanging each copy with the
    // page's shape, and the inverse step is the record itself, holding the shapes taken off
    // the page; false, and nothing done, for any other step.
    bool applyRecordInPlace(undo_st_t &record, undo_st_t &inverse, bool deselect, int n);
    // The number of selected shapes (isSelectedAt), the most a step over the selection keeps.
    int selectedShapeCount() const;

private:
    // writePdfContent (content true) and writePdfAnnotations (content false).
    void writePdfShapes(PdfPageWriter *writer, bool content);

public:
    // ---- fields, in declared order (Document sets several of them directly) ----
    bool suspended = false;
    bool showMediaBox = true;
    AttachmentsPanelHost *attachmentsPanel = nullptr;
    QString connectorName;
    QRect connectorRect;
    // The connector as last painted on the page: its area and colour. A paint that finds
    // either changed repaints both areas whole, as a repaint of the note alone would leave
    // a piece of the old connector standing.
    QRect connectorPainted;
    QColor connectorPaintedColor;
    FontFaceList *fontFaces = nullptr;
    int searchResume = -1;
    QString searchText;
    QString selectedText;
    QVector<QRect> selectionRects;
    QString defaultFontFamily = QStringLiteral("Arial");
    int defaultFontSize = 12;
    quint32 defaultTextColor = 2;
    bool textDragActive = false;
    QColor highlightColor = QColor(255, 224, 15, 255);
    QColor requiredColor = QColor(Qt::red);
    int dragDelay = 150;
    bool dragEnabled = false;
    // Counts presses: the drag delay of a press enables dragging only while that press lasts
    // (a release, or the next press, outdates its timer).
    quint32 dragDelayPress = 0;
    QVector<NotePopupEntry> notePopups;
    int pageId = -1;
    int sourcePage = -1;
    int shapeCounter = 0;
    int position = 0;
    bool active = false;
    QCursor pageCursor = QCursor(Qt::ArrowCursor);
    QPoint bandStart = QPoint(-1, -1);
    bool ctrlHeld = false;
    bool shiftHeld = false;
    gfx_rect_t cropBox = {0, 0, 0, 0};
    bool loaded = false;
    int pendingRotation = 0;
    // The pending turn a walk's reading of the page used up: the page returns to the
    // not-read state with it, so that the next reading turns the page again.
    int walkRotation = 0;
    QRect rubberBand;
    double pageWidth = 0;
    double pageHeight = 0;
    bool editTextMode = false;
    bool selectTextMode = false;
    bool lockFields = false;
    // The page's field order for the keyboard: its /Tabs entry ("R" rows, "C" columns, else
    // the order of its widgets), and the field that holds the keyboard focus while fields
    // are filled (-1 for none).
    QString tabOrder;
    // The page's additional actions as the opened file held them (null: none); a save
    // writes them again.
    PdfKeptValue pageActions;
    // Its entries no editor touches (transparency group, preferred zoom) as read.
    PdfKeptValue pageEntries;
    // The embedded fonts of the page's resources, as the opened file held them; a save keeps
    // them in the page's resources even where its content shows nothing with them.
    QList<std::shared_ptr<const pdf_object_graph_t>> keptFonts;
    // The page's media box as the opened file held it (in the content's frame) and the
    // slot size it was read with; empty for none. A save writes it while the size holds.
    gfx_rect_t mediaBoxAsRead = {0, 0, 0, 0};
    // Its trim, bleed and art boxes as read in the same frame, written with it.
    std::array<gfx_rect_t, 3> printBoxesAsRead {};
    double widthAsRead = 0;
    double heightAsRead = 0;
    // Set when the page's content is written from its shapes whatever its undo records
    // hold: it was turned or its size or crop box changed since its file was read (both
    // rewrite the content), or the file now read was written while its records held changes
    // of its content (undoing them takes the page away from that file's page).
    bool contentRewritten = false;
    int focusedField = -1;
    bool highlightFields = false;
    bool pointerOffHandles = true;
    bool rubberBandActive = false;
    QPDFTextWidget *textEditWidget = nullptr;
    QPDFLineEdit *fieldEditWidget = nullptr;
    int editedIndex = -1;
    QList<PdfShape> shapes;
    // Shapes of layers the file turns off: kept in page units for saving only, so that they
    // are never painted, exported, printed, searched, selected or hit. Each is written just
    // before the visible shape it preceded in the file, which keeps the painting order of
    // the file. While the page is read that shape is the one at `before` (none when beyond
    // the list); once the page is loaded it is named (anchorHiddenShapes), so that deleting,
    // inserting, pasting and reordering visible shapes leave the hidden ones where they were
    // in the stack: before `beforeName`, else after `afterName` (the shape that came before
    // them), else at the start when the file had no visible shape around them.
    struct hidden_shape_t
    {
        qint32 before = 0;
        PdfShape shape;
        QString beforeName;
        QString afterName;
        bool anchored = false;
    };
    // Names the visible shapes around each hidden one not yet anchored.
    void anchorHiddenShapes();
    // The visible and hidden shapes in the order the page content is written.
    QList<PdfShape *> contentOrder();
    QList<hidden_shape_t> hiddenShapes;
    // What the shapes drawn from each annotation kept as read showed when the page was
    // loaded (keptAppearanceLooks): a save writes the annotation as read while they still
    // show it, else their shapes as page content in its place.
    QHash<const PdfKeptObjects *, quint64> keptAppearanceRead;
    QHash<const PdfKeptObjects *, quint64> keptAppearanceLooks() const;
    bool lastAddedHidden = false;
    int pressedButtonIndex = -1;
    // A link pressed in Select Text mode: followed on a release without a drag.
    int pressedLinkIndex = -1;
    int currentIndex = -1;
    int pressedIndex = -1;
    int hoverIndex = -1;
    bool hoverFrames = false;
    QPoint pressPoint;
    QPoint grabOffset;
    bool resizing = false;
    bool antialiasing = true;
    bool grabbedHandle[8] = {};
    QPoint bandEnd;
    double zoom = 1.0;
    ToolMode toolMode = None;
    bool multiSelection = false;
    bool visibleInView = false;
    bool readOnly = false;
    bool movedSincePress = false;
    // Set once the drag of the current press has copied the selection into pendingUndo.
    bool dragSnapshotTaken = false;
    QStack<undo_st_t> undoStack;
    QStack<undo_st_t> redoStack;
    undo_st_t pendingUndo;
    undo_st_t inverseUndo;
    QWidget *formDialog = nullptr;
    // The context menu's actions: null until createContextActions() (the first menu).
    QAction *actPaste = nullptr;
    QAction *actSelectAll = nullptr;
    QAction *actUnSelect = nullptr;
    QAction *actEditText = nullptr;
    QAction *actCut = nullptr;
    QAction *actCopy = nullptr;
    QAction *actSaveImage = nullptr;
    QAction *actSendToBack = nullptr;
    QAction *actBringToFront = nullptr;
    QAction *actDelete = nullptr;
    QAction *actUndo = nullptr;
    QAction *actProperties = nullptr;
    QAction *actFitToPage = nullptr;
    QString appDir;
    const SysFontList *systemFonts = nullptr;
    // Installed by Document from the application shell; null disables connectors and popups.
    ConnectorHost *connectorHost = nullptr;
    NoteWindowFactory noteWindowFactory;
    // The context menu as last built, for tests: the actions in order (null = separator).
    QList<QAction *> lastMenuActions;
    // Creates the context menu's actions, once.
    void createContextActions();
    // The form-field properties dialog; null: no dialog is shown.
    FormPropertiesHost *formHost = nullptr;
    // Whether a form field of the document already uses a field name (installed by
    // Document, so that new fields get names unique in the whole document); null: only
    // this page is asked.
    std::function<bool(const QString &)> fieldNameInUse;
    // Where a clipboard paste of text or an image comes from (tests replace it); null: the
    // system clipboard.
    std::function<const QMimeData *()> clipboardSource;

signals:
    void openAction(QString, int);
    void moveDoc(int, int);
    void currentShapeChanged(PdfShape);
    void reloadDoc();
    void add_new_control(PdfShape::Type, QPoint);
    void isUnSelected();
    void isSelectedText();
    void activatePage(int);
    void isCutToClipboard();
    void isCopyToClipboard();
    void isPasteFromClipboard();
    void addClipboardText(QString);
    void ShowPage(int, int);
    void addUndo(int);
    void addRedo(int);
    // The text of an open in-place editor changed, or the editor closed: whether the page
    // holds typed text not yet stored may have changed with it.
    void editedTextChanged();
    // The context menu's Undo: the document undoes this page's newest step, so that its own
    // order of pages stays in step with the page.
    void undoRequested(int);
    void insertPDF(QString, QPoint);
    void ShowMessage(QString);
    void canselSesionAddNewshape();
    void cropPages(QRect);
    void showSignatureDialog(PdfShape, int);
    void runAction(PdfShape);

public slots:
    void IsClose(const QString &name);
    void isAccept(const QString &name);
    void isNeedDrawArrow(const QString &name, const QRect &rect);
    void showMessage(const QString &text);
    // Chooses the clicked row of a list box; in a list that allows several choices, a click
    // with Ctrl adds the row to the choice or takes it out.
    void listBoxFieldMouseDown(PdfShape &shape, QPoint point, int index,
                               Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void showComboBoxPopup(const PdfShape &shape);
    void setComboBoxPopup(QAction *action);
    void unSelectShapes();
    void NeedPasteFromClipboard();
    void setMouseMove();
    void selectAllShapes();
    void deleteAllSelectShapes();
    void deleteShapeForNo(int index);
    void copyToClipboard();
    void cutToClipboard();
    void pasteFromClipboard(const QList<PdfShape> &clipboard);
    void showFormProperties(bool isNew = false);
    void setFitToPageShape();
    void send_to_BackCurrent();
    void bring_to_FrontCurrent();
    void saveImagetoFile();
    // Closes the open editor with the code and applies or discards its content.
    void textedit_exit_event(const int &code);
    void textedit_format_changed();
    // Undoes or redoes the page's newest step (nothing with an empty stack); the inverse step
    // goes on the other stack with addRedo or addUndo.
    void undo();
    void redo();

protected:
    // Filling forms by keys (DocPageFillKeys.cpp): Tab and Shift+Tab go from field to field,
    // Space switches a check box or radio button and opens a combo box's list.
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // Closes and deletes the popup window of the named shape, if open.
    void closeNotePopup(const QString &name);
    // Puts a removed shape back at its index (appended past the end), deselected and with
    // its popup closed.
    void restoreShape(PdfShape shape, int index);
    // Shifts every shape by (dx, dy) page units, keeping the zoom copies in step.
    void shiftShapes(double dx, double dy);
    void buildContextMenu(QList<QAction *> &entries);
    // The glyph editor's lookup of a face for a character its own face lacks: the
    // catalogue face of the family and style, the new-text fonts, the fallback face.
    std::function<int(uint)> fallbackLookup(const QString &family, bool bold, bool italic,
                                            FT_Face face = nullptr);
    // The document face of a catalogue file, loaded under its display name when needed.
    int faceIndexForFontFile(const QString &file, const QString &name);
    // Whether the glyph editor holds exactly the shape's run (text, glyphs and places).
    bool editorHoldsShape(QPDFTextWidget *w, int index) const;
    // Set by the editor exit: whether it applied or discarded anything.
    bool m_editorChanged = false;
    // Form filling while fields are locked (DocPageFill.cpp).
    void pressInFillMode(QMouseEvent *event);
    void dragMove(QMouseEvent *event);
    void releaseInFillMode(QMouseEvent *event);
    // After a check box or radio button was switched on: every other button of that name is
    // switched off, into the pending undo record.
    void switchOffSameNameButtons(const QString &name, int index);

    // Switches the check box or radio button at index as a click does, as one undo step.
    void toggleButtonField(int index);
    // The fields the keyboard visits, in the page's tab order.
    QList<int> fieldTabOrder() const;
    // Gives the keyboard focus to the field after (or before) `from` in tab order, opening
    // the editor of a text field; false when the page has no field to go to.
    bool moveFieldFocus(int from, bool forward);
    void openAnnotationPopup(int index);
    void showNoteConnector(int annotNumber);
    // Stores the values of the record's open popup into its annotation as one undo step
    // (none when they equal the stored ones); closeAfter deletes the window.
    void acceptNotePopup(PdfShape &record, bool closeAfter);
    void acceptAllNotePopups();
    // True when an open popup window shows values its annotation does not hold yet.
    bool notePopupHoldsTypedText() const;
    // The setter pattern: records every selected shape that passes the filter, changes it
    // and repaints it; the step is pushed when push is set.
    void changeSelected(const std::function<bool(const PdfShape &)> &filter,
                        const std::function<void(PdfShape &)> &change, bool push = true);
    bool isSelectedAt(int index) const;
    // A name for a new form field that no shape of the page and no field of the document
    // has.
    QString uniqueFieldName(const QString &base) const;
    // Shifts the shapes of the undo and redo records as shiftShapes shifts the page's.
    void shiftRecords(double dx, double dy);
    // The shape whose combo box popup is open (by name), for setComboBoxPopup.
    QString m_comboShapeName;
};

// Symbols of check boxes and radio buttons, by style character: "l" circle, "8" cross, "u"
// diamond, "n" square, "H" star, anything else the check mark. The circle, cross, diamond
// and square outlines move the rectangle to their inner rectangle.
void drawCheckSymbol(const QString &styleChar, QPainter &painter, QRectF &rect);
QPainterPath checkSymbolCheck(QRectF &rect);
QPainterPath checkSymbolCircle(QRectF &rect);
QPainterPath checkSymbolCross(QRectF &rect);
QPainterPath checkSymbolDiamond(QRectF &rect);
QPainterPath checkSymbolSquare(QRectF &rect);
QPainterPath checkSymbolStar(QRectF &rect);

// Outlines of the file-attachment icons, in icon units.
QPainterPath attachIconTag();
QPainterPath attachIconPushPin();
QPainterPath attachIconGraphPin();
QPainterPath attachIconPaperclip();

// A double made an int for pixel sizes and counts: truncated toward zero, saturated to the
// int range, NaN as 0.
int saturatedInt(double value);
// The nearest int, halves away from zero, saturated.
int saturatedRound(double value);
