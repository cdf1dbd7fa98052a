// The edit script's verbs over page objects: listing and drawing a page, the mouse (real
// QMouseEvents sent to the page), selection, property setters, new objects, deletion, the
// clipboard, undo and redo, and the page operations the editing checks share.
#include "ProbeEdit.h"

#include "ProbeCommands.h"

#include "interpreter/PageImport.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QMouseEvent>

// The event is delivered synchronously, so the page has finished handling it when this returns and
// a caller can read the result at once. buttons is the state held after the event: a press and a
// move pass LeftButton, a release passes NoButton.
void sendMouse(DocPage *p, QEvent::Type type, const QPoint &pos, Qt::MouseButtons buttons,
               bool ctrl)
{
    const QPointF local(pos);
    QMouseEvent event(type, local, local, Qt::LeftButton, buttons,
                      ctrl ? Qt::ControlModifier : Qt::NoModifier);
    QCoreApplication::sendEvent(p, &event);
}

namespace {

// ---- helpers ----

// A press at a, moves in a few steps to b, a release at b: what a hand on the mouse does.
void dragPointer(EditSession &s, DocPage *p, const QPoint &a, const QPoint &b, bool ctrl)
{
    // Control is given twice, as the document's own flag and as the modifier on each event, so
    // code that reads either one sees the same state. The flag outlives the events, which is why
    // it is cleared after the release; left set, it would carry over into the next command.
    s.doc->setControlPressed(ctrl);
    sendMouse(p, QEvent::MouseButtonPress, a, Qt::LeftButton, ctrl);
    // Equal ends make a plain click: a press and a release with no move between them.
    if (a != b) {
        const int steps = 4;
        for (int k = 1; k <= steps; ++k) {
            // Multiplying before dividing makes the last step land exactly on b. For a distance of
            // 10 the four offsets are 3, 5, 8 and 10, as QPoint's division rounds to the nearest
            // pixel.
            const QPoint at = a + (b - a) * k / steps;
            sendMouse(p, QEvent::MouseMove, at, Qt::LeftButton, ctrl);
        }
    }
    sendMouse(p, QEvent::MouseButtonRelease, b, Qt::NoButton, ctrl);
    s.doc->setControlPressed(false);
}

bool hasCtrl(const QStringList &args, int at)
{
    // The size is tested first because the word is optional and at() must not go past the end. The
    // word counts only at this exact position.
    return args.size() > at && args.at(at) == "ctrl";
}

// A point of the shape's hit rectangle where a press finds that shape and grabs no handle.
bool grabPoint(const DocPage *p, int index, QPoint *out)
{
    const PdfShape &s = p->shapes.at(index);
    const QRect h = s.m_hitRect;
    // Text shapes and shapes with an annotation number of 0 or more are treated as having no
    // handles, the same rule runResize applies, so any point where the shape is hit will do for
    // them.
    const bool handles = s.m_type != PdfShape::Text && s.m_annotNumber < 0;
    const auto onHandle = [&s](const QPoint &q) {
        for (const QRect &r : {s.handleTopLeft(), s.handleTopMiddle(), s.handleTopRight(),
                               s.handleRightMiddle(), s.handleBottomRight(), s.handleBottomMiddle(),
                               s.handleBottomLeft(), s.handleLeftMiddle()})
            if (r.contains(q))
                return true;
        return false;
    };
    // Both conditions matter to a move: a press where shapeAt gives another index would take hold
    // of that shape, and a press on a handle would resize instead of moving.
    const auto usable
        = [&](const QPoint &q) { return p->shapeAt(q) == index && !(handles && onHandle(q)); };
    // The centre is tried first; the scan below is needed only when something covers it or a
    // handle lies over it.
    if (usable(h.center())) {
        *out = h.center();
        return true;
    }
    // The grid has about 16 steps each way: a rectangle 160 wide is tested every 10 pixels. Under
    // 16 pixels the division gives 0, and the minimum of 1 keeps the loops advancing. A free spot
    // smaller than a step can be missed.
    const int stepX = std::max(1, h.width() / 16), stepY = std::max(1, h.height() / 16);
    for (int y = h.top(); y <= h.bottom(); y += stepY) {
        for (int x = h.left(); x <= h.right(); x += stepX) {
            if (usable(QPoint(x, y))) {
                *out = QPoint(x, y);
                return true;
            }
        }
    }
    // Nothing usable was found and out is left untouched, so a caller must test the result before
    // using the point.
    return false;
}

bool colourWord(const EditSession &s, const QString &word, QColor *colour)
{
    // QColor also understands names such as "red"; the test for '#' limits scripts to the
    // hexadecimal forms. The caller's colour is written only on success, and a failure has already
    // been reported through s.fail.
    const QColor c(word);
    if (!word.startsWith('#') || !c.isValid())
        return s.fail(QString("not a colour: %1").arg(word));
    *colour = c;
    return true;
}

// ---- listing, drawing, zoom ----

bool runList(EditSession &s, const QStringList &args)
{
    DocPage *p = s.page(args.at(0));
    if (!p)
        return false;
    QStringList items;
    for (int i = 0; i < p->shapes.size(); ++i) {
        const PdfShape &sh = p->shapes.at(i);
        const QRectF &r = sh.m_pageRect;
        // "sel" is 1 for the page's current shape as well as for those marked selected, so a shape
        // can show 1 while its m_selected is false.
        items << QString("{\"i\":%1,\"name\":%2,\"type\":%3,\"box\":[%4,%5,%6,%7],\"sel\":%8,"
                         "\"annot\":%9}")
                     .arg(i)
                     .arg(jsonString(sh.m_name), jsonString(PdfShape::typeName(sh.m_type)),
                          jsonNumber(r.x()), jsonNumber(r.y()), jsonNumber(r.width()),
                          jsonNumber(r.height()))
                     .arg(sh.m_selected || i == p->currentIndex ? 1 : 0)
                     .arg(sh.m_annotNumber);
    }
    // The page number is printed counting from 1, while shape indexes count from 0. The undo and
    // redo figures are the sizes of this page's own stacks, not of the document-wide order that
    // undo-all works through.
    s.print(QString("{\"page\":%1,\"undo\":%2,\"redo\":%3,\"shapes\":[%4]}")
                .arg(p->position + 1)
                .arg(p->undoStack.size())
                .arg(p->redoStack.size())
                .arg(items.join(',')));
    return true;
}

bool runRender(EditSession &s, const QStringList &args)
{
    DocPage *p = s.page(args.at(0));
    double dpi = 0;
    if (!p || !s.number(args.at(1), &dpi))
        return false;
    // Written as a negated comparison so that a NaN is refused too; dpi < 1 would let it through.
    if (!(dpi >= 1) || dpi > 2400)
        return s.fail("bad DPI");
    // The image starts as a valid single pixel, so a null image after the call can only mean that
    // rendering failed. The zoom is relative to 72 points per inch: 144 DPI gives 2.0.
    QImage image(1, 1, QImage::Format_RGB32);
    p->renderAtZoom(image, dpi / 72.0, false, true);
    if (image.isNull())
        return s.fail("cannot render the page");
    if (!probeWriteImagePpm(s.filePath(args.at(2)), image))
        return s.fail("cannot write " + args.at(2));
    return true;
}

bool runZoom(EditSession &s, const QStringList &args)
{
    int step = 0;
    if (!s.integer(args.at(0), &step))
        return false;
    if (step < 1 || step > 64)
        return s.fail("zoom step out of range");
    s.doc->setZoomStep(step);
    return true;
}

// ---- the mouse ----

bool runClick(EditSession &s, const QStringList &args)
{
    DocPage *p = s.page(args.at(0));
    double x = 0, y = 0;
    if (!p || !s.number(args.at(1), &x) || !s.number(args.at(2), &y))
        return false;
    const QPoint at = EditSession::toWidget(p, x, y);
    // The same point for both ends turns the drag into a click.
    dragPointer(s, p, at, at, hasCtrl(args, 3));
    return true;
}

bool runDrag(EditSession &s, const QStringList &args)
{
    DocPage *p = s.page(args.at(0));
    double v[4] = {};
    if (!p)
        return false;
    // The numbers are read in turn after the PAGE word, and nothing is sent to the page until all
    // four have parsed.
    for (int i = 0; i < 4; ++i) {
        if (!s.number(args.at(i + 1), &v[i]))
            return false;
    }
    dragPointer(s, p, EditSession::toWidget(p, v[0], v[1]), EditSession::toWidget(p, v[2], v[3]),
                hasCtrl(args, 5));
    return true;
}

bool runMove(EditSession &s, const QStringList &args)
{
    DocPage *p = s.page(args.at(0));
    int index = 0;
    double dx = 0, dy = 0;
    if (!p || !s.shapeIndex(p, args.at(1), &index) || !s.number(args.at(2), &dx)
        || !s.number(args.at(3), &dy))
        return false;
    // The press has to land on the shape itself and off its handles, so the start point is
    // searched for and not simply taken as the centre.
    QPoint from;
    if (!grabPoint(p, index, &from))
        return s.fail(QString("shape %1 is covered").arg(index));
    // DX and DY go through toWidget as if they were a point and are added to the start. This holds
    // only while toWidget scales without adding an offset.
    dragPointer(s, p, from, from + EditSession::toWidget(p, dx, dy), false);
    return true;
}

bool runResize(EditSession &s, const QStringList &args)
{
    DocPage *p = s.page(args.at(0));
    int index = 0;
    double dx = 0, dy = 0;
    if (!p || !s.shapeIndex(p, args.at(1), &index) || !s.number(args.at(3), &dx)
        || !s.number(args.at(4), &dy))
        return false;
    // sh refers into the page's shape list, so all that is needed from it is read before the drag,
    // which may change that list.
    const PdfShape &sh = p->shapes.at(index);
    const QString h = args.at(2);
    // An unknown word falls through to a null rectangle, which the next test turns into the error
    // listing the valid names.
    const QRect square = h == "tl" ? sh.handleTopLeft()
        : h == "tm"                ? sh.handleTopMiddle()
        : h == "tr"                ? sh.handleTopRight()
        : h == "rm"                ? sh.handleRightMiddle()
        : h == "br"                ? sh.handleBottomRight()
        : h == "bm"                ? sh.handleBottomMiddle()
        : h == "bl"                ? sh.handleBottomLeft()
        : h == "lm"                ? sh.handleLeftMiddle()
                                   : QRect();
    if (square.isNull())
        return s.fail(QString("no handle %1 (tl|tm|tr|rm|br|bm|bl|lm)").arg(h));
    if (sh.m_type == PdfShape::Text || sh.m_annotNumber >= 0)
        return s.fail(QString("shape %1 has no handles").arg(index));
    const QPoint from = square.center();
    // Another shape may lie over the handle even when this one is partly visible; the press would
    // then go to that shape.
    if (p->shapeAt(from) != index)
        return s.fail(QString("shape %1 is covered").arg(index));
    dragPointer(s, p, from, from + EditSession::toWidget(p, dx, dy), false);
    return true;
}

// ---- selection ----

bool runSelect(EditSession &s, const QStringList &args)
{
    DocPage *p = s.page(args.at(0));
    if (!p)
        return false;
    // The whole list is parsed before the page is touched, so one bad index leaves the old
    // selection as it was. Empty parts are skipped: "3,,5" names shapes 3 and 5, and "," names
    // none and fails.
    QList<int> chosen;
    for (const QString &word : args.at(1).split(',', Qt::SkipEmptyParts)) {
        int index = 0;
        if (!s.shapeIndex(p, word, &index))
            return false;
        chosen << index;
    }
    if (chosen.isEmpty())
        return s.fail("no shapes named");
    // The old marks are cleared before the new ones are set; the other way round would wipe the
    // new selection. The first shape named becomes the current one.
    p->unSelectShapes();
    for (int i : std::as_const(chosen))
        p->shapes[i].m_selected = true;
    p->setCurrentShape(chosen.first());
    p->multiSelection = chosen.size() > 1;
    return true;
}

bool runSelectAll(EditSession &s, const QStringList &args)
{
    // PAGE is used only in this lookup, as selectAll takes no page argument. The lookup therefore
    // stays ahead of the document call, here and in the similar verbs below.
    if (!s.page(args.at(0)))
        return false;
    s.doc->selectAll();
    return true;
}

// ---- setters ----

bool runSet(EditSession &s, const QStringList &args)
{
    DocPage *p = s.page(args.at(0));
    if (!p)
        return false;
    const QString prop = args.at(1);
    const QStringList v = args.mid(2);
    // The table guarantees only PAGE and PROP, so each branch calls this before reading v. It
    // gives true, or reports the missing value and gives the false that s.fail returns.
    const auto need = [&](int n) {
        return v.size() >= n ? true : s.fail(QString("set %1: missing value").arg(prop));
    };
    Document *d = s.doc;
    if (prop == "fill") {
        if (!need(1))
            return false;
        QColor c;
        // A default QBrush has no brush style and paints nothing, which is how "none" removes the
        // fill. In the last branch colourWord has already reported the error.
        if (v.at(0) == "none")
            d->setSelectedFillBrush(QBrush());
        else if (colourWord(s, v.at(0), &c))
            d->setSelectedFillBrush(QBrush(c));
        else
            return false;
    } else if (prop == "line") {
        double w = 0;
        QColor c;
        if (!need(2) || !s.number(v.at(0), &w) || !colourWord(s, v.at(1), &c))
            return false;
        if (w < 0 || w > 1000)
            return s.fail("line width out of range");
        // Width and colour travel in one pen, so the script has to give both even to change one.
        d->setSelectedLineWidth(QPen(QBrush(c), w));
    } else if (prop == "text-colour") {
        QColor f, k;
        if (!need(2) || !colourWord(s, v.at(0), &f) || !colourWord(s, v.at(1), &k))
            return false;
        d->setSelectedTextColor(f, k);
    } else if (prop == "opacity") {
        int o = 0;
        if (!need(1) || !s.integer(v.at(0), &o))
            return false;
        // Out-of-range opacity is pulled to the nearest end and not refused as other values are:
        // 300 becomes 255 and -5 becomes 0.
        d->setSelectedOpacity(std::clamp(o, 0, 255));
    } else if (prop == "font-size") {
        double size = 0;
        if (!need(1) || !s.number(v.at(0), &size))
            return false;
        if (!(size > 0) || size > 1000)
            return s.fail("font size out of range");
        d->setSelectedFontSize(size);
    } else if (prop == "bold" || prop == "italic") {
        if (!need(1))
            return false;
        // Only "1" switches the style on; any other word, "true" included, switches it off.
        const bool on = v.at(0) == "1";
        if (prop == "bold")
            d->setSelectedBold(on);
        else
            d->setSelectedItalic(on);
    } else if (prop == "x" || prop == "y" || prop == "w" || prop == "h") {
        double value = 0;
        if (!need(1) || !s.number(v.at(0), &value))
            return false;
        // The limit is on the magnitude, so a negative position such as -50 passes.
        if (std::abs(value) > 1e6)
            return s.fail("value out of range");
        const PdfShape::AlignObject what = prop == "x" ? PdfShape::AlignX
            : prop == "y"                              ? PdfShape::AlignY
            : prop == "w"                              ? PdfShape::AlignWidth
                                                       : PdfShape::AlignHeight;
        d->changeShapeRect(what, value);
    } else if (prop == "field-name") {
        if (!need(1))
            return false;
        d->setSelectedFieldName(v.at(0));
    } else if (prop == "field-value") {
        if (!need(1))
            return false;
        d->setSelectedFieldValue(v.at(0));
    } else {
        return s.fail(QString("unknown property: %1").arg(prop));
    }
    return true;
}

bool runAlign(EditSession &s, const QStringList &args)
{
    if (!s.page(args.at(0)))
        return false;
    const QStringList ways = {"left", "right", "top", "bottom"};
    // The position in the list is the number handed to alignShapes: left 0, right 1, top 2, bottom
    // 3. Reordering the words would change which way the shapes are aligned.
    const int how = int(ways.indexOf(args.at(1)));
    if (how < 0)
        return s.fail("align: left|right|top|bottom");
    s.doc->alignShapes(how);
    return true;
}

bool runFitToPage(EditSession &s, const QStringList &args)
{
    if (!s.page(args.at(0)))
        return false;
    s.doc->setFitToPageShape();
    return true;
}

bool runToBack(EditSession &s, const QStringList &args)
{
    if (!s.page(args.at(0)))
        return false;
    s.doc->sendToBack();
    return true;
}

bool runToFront(EditSession &s, const QStringList &args)
{
    if (!s.page(args.at(0)))
        return false;
    s.doc->bringToFront();
    return true;
}

// ---- new objects ----

bool runNew(EditSession &s, const QStringList &args)
{
    const QString kind = args.at(0);
    if (kind == "image") {
        // The table asks for four words, enough for the other kinds, so the fifth one an image
        // needs is checked here.
        if (args.size() < 5)
            return s.fail("usage: new image PAGE X Y FILE");
        DocPage *p = s.page(args.at(1));
        double x = 0, y = 0;
        if (!p || !s.number(args.at(2), &x) || !s.number(args.at(3), &y))
            return false;
        // size() asks for the dimensions without decoding the pixels, so an oversized picture is
        // turned away before memory is spent on it.
        QImageReader reader(s.filePath(args.at(4)));
        const QSize size = reader.size();
        // The limit is 67,108,864 pixels: 8192 by 8192 just passes. The product is taken in 64
        // bits because two large int sides could overflow. When the format does not tell its size,
        // the check is skipped and the read decides.
        if (size.isValid() && qint64(size.width()) * size.height() > (qint64(1) << 26))
            return s.fail("image too large");
        const QImage image = reader.read();
        if (image.isNull())
            return s.fail("ERORR Load Image !");
        if (!s.doc->addImageAt(image, EditSession::toWidget(p, x, y)))
            return s.fail("cannot place the image");
        return true;
    }
    static const QStringList kinds
        = {"rect",  "line",      "ellipse",   "polygon",  "checkbox",  "radio",
           "combo", "list",      "textfield", "button",   "signature", "link",
           "note",  "highlight", "underline", "strikeout"};
    // Runs parallel to kinds: the index of the word picks the mode, so "polygon" at 3 gives
    // DocPage::Polygon. A new kind must be added at the same place in both lists.
    static const DocPage::ToolMode modes[] = {DocPage::Rectangle,         DocPage::Line,
                                              DocPage::Ellipse,           DocPage::Polygon,
                                              DocPage::AddCheckBox,       DocPage::AddRadio,
                                              DocPage::AddComboBox,       DocPage::AddListBox,
                                              DocPage::AddFormField,      DocPage::AddButton,
                                              DocPage::AddSignatureField, DocPage::AddLink,
                                              DocPage::AddStickyNote,     DocPage::HighlightText,
                                              DocPage::Underline,         DocPage::StrikeOut};
    const int k = int(kinds.indexOf(kind));
    if (k < 0)
        return s.fail(QString("unknown kind: %1").arg(kind));
    if (args.size() < 4)
        return s.fail("usage: new KIND PAGE X1 Y1 [X2 Y2]");
    DocPage *p = s.page(args.at(1));
    double v[4] = {};
    if (!p || !s.number(args.at(2), &v[0]) || !s.number(args.at(3), &v[1]))
        return false;
    // The second point starts equal to the first, so without X2 Y2 the gesture is a click. A lone
    // X2 is ignored, as both words are needed to replace it.
    v[2] = v[0];
    v[3] = v[1];
    if (args.size() >= 6 && (!s.number(args.at(4), &v[2]) || !s.number(args.at(5), &v[3])))
        return false;
    // The tool is chosen only after all the arguments have parsed, so a failed command never
    // leaves it switched. It is reset after the drag so that later mouse verbs do not draw another
    // object.
    s.doc->setToolMode(modes[k]);
    dragPointer(s, p, EditSession::toWidget(p, v[0], v[1]), EditSession::toWidget(p, v[2], v[3]),
                false);
    s.doc->resetToolMode();
    return true;
}

bool runInsertPdf(EditSession &s, const QStringList &args)
{
    DocPage *p = s.page(args.at(0));
    double dx = 0, dy = 0;
    if (!p || !s.number(args.at(2), &dx) || !s.number(args.at(3), &dy))
        return false;
    PageImportContext context;
    context.systemFonts = s.fonts;
    // applicationDirPath() returns no trailing slash, so one is added.
    context.resourceDir = QCoreApplication::applicationDirPath() + "/";
    if (!importPdfPage(*s.doc, s.filePath(args.at(1)), EditSession::toWidget(p, dx, dy), context))
        return s.fail(QString("cannot import %1").arg(args.at(1)));
    return true;
}

// ---- deletion and the clipboard ----

bool runDelete(EditSession &s, const QStringList &args)
{
    if (!s.page(args.at(0)))
        return false;
    s.doc->deleteSelected();
    return true;
}

bool runCopy(EditSession &s, const QStringList &args)
{
    if (!s.page(args.at(0)))
        return false;
    s.doc->copySelection();
    return true;
}

bool runCut(EditSession &s, const QStringList &args)
{
    if (!s.page(args.at(0)))
        return false;
    s.doc->cutSelection();
    return true;
}

bool runPaste(EditSession &s, const QStringList &args)
{
    DocPage *p = s.page(args.at(0));
    if (!p)
        return false;
    // The point is taken only when both coordinates are given; a single one is ignored.
    if (args.size() >= 3) {
        double x = 0, y = 0;
        if (!s.number(args.at(1), &x) || !s.number(args.at(2), &y))
            return false;
        // Stands in for a mouse press at the paste position. Without X Y, pressPoint keeps
        // whatever value it already had.
        p->pressPoint = EditSession::toWidget(p, x, y);
    }
    // The name reads like a question, but the call is made for its effect and any result is
    // dropped.
    s.doc->isPasteFromClipboard();
    return true;
}

// ---- undo and redo ----

bool runUndo(EditSession &s, const QStringList &)
{
    s.doc->undo();
    return true;
}

bool runRedo(EditSession &s, const QStringList &)
{
    s.doc->redo();
    return true;
}

// Runs undo or redo until nothing is left; a step that leaves the order as long as it was
// would never end the loop, so the count of steps is bounded by the order's first length.
bool runAll(EditSession &s, bool redoSteps)
{
    int done = 0;
    // The order is read afresh at every call, since each step changes it.
    const auto order
        = [&] { return redoSteps ? s.doc->redoPages().size() : s.doc->undoPages().size(); };
    // Taken once, before the first step: 5 entries allow at most 18 steps. The factor and the 8
    // leave room for an order that needs more steps than it had entries.
    const qsizetype limit = order() * 2 + 8;
    while (order() > 0 && done < limit) {
        if (redoSteps)
            s.doc->redo();
        else
            s.doc->undo();
        ++done;
    }
    // The count is of the undo or redo calls made, so it can differ from the number of entries at
    // the start. Reaching the limit is not an error; the count is printed all the same.
    s.print(QString(redoSteps ? "redone %1" : "undone %1").arg(done));
    return true;
}

bool runUndoAll(EditSession &s, const QStringList &)
{
    return runAll(s, false);
}

bool runRedoAll(EditSession &s, const QStringList &)
{
    return runAll(s, true);
}

} // namespace

// The variable exists so that the call runs during static initialisation, which puts the verbs in
// place without any other code naming them. The number is the least count of words after the verb;
// the handlers call args.at() up to it unchecked, so lowering it needs a size test in the handler.
// Optional words, such as ctrl, lie beyond it and are tested there.
static const bool kPageObjectVerbs = registerEditVerbs({
    {"list", "list PAGE", 1, runList},
    {"render", "render PAGE DPI OUT.ppm", 3, runRender},
    {"zoom", "zoom STEP", 1, runZoom},
    {"click", "click PAGE X Y [ctrl]", 3, runClick},
    {"drag", "drag PAGE X1 Y1 X2 Y2 [ctrl]", 5, runDrag},
    {"move", "move PAGE S DX DY", 4, runMove},
    {"resize", "resize PAGE S tl|tm|tr|rm|br|bm|bl|lm DX DY", 5, runResize},
    {"select", "select PAGE S[,S...]", 2, runSelect},
    {"select-all", "select-all PAGE", 1, runSelectAll},
    {"set", "set PAGE PROP ARGS", 2, runSet},
    {"align", "align PAGE left|right|top|bottom", 2, runAlign},
    {"fit-to-page", "fit-to-page PAGE", 1, runFitToPage},
    {"to-back", "to-back PAGE", 1, runToBack},
    {"to-front", "to-front PAGE", 1, runToFront},
    {"new", "new KIND PAGE X1 Y1 [X2 Y2] | new image PAGE X Y FILE", 4, runNew},
    {"insert-pdf", "insert-pdf PAGE FILE DX DY", 4, runInsertPdf},
    {"delete", "delete PAGE", 1, runDelete},
    {"copy", "copy PAGE", 1, runCopy},
    {"cut", "cut PAGE", 1, runCut},
    {"paste", "paste PAGE [X Y]", 1, runPaste},
    {"undo", "undo", 0, runUndo},
    {"redo", "redo", 0, runRedo},
    {"undo-all", "undo-all", 0, runUndoAll},
    {"redo-all", "redo-all", 0, runRedoAll},
});
