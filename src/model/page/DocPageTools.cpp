// Creating objects with the page's tools: form fields and links with their default property
// records, sticky notes, text markups, drawn lines, rectangles, ellipses and polygons, crop
// requests; making a shape current, and the double-click on a shape. Every object made here
// is one undo step.

#include "model/page/DocPage.h"

#include "model/edit/QPDFTextWidget.h"
#include "pdf/PdfUtils.h"
#include "pdf/crypt/PdfDocumentId.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A shape made from nothing: no colour, no text, a null rectangle.
PdfShape blankShape()
{
    return PdfShape(PdfShape::None, QColor(), QString(), QRectF());
}

// The shared base of the field records: kind, flags and background come from the caller, and the
// border is gray for every field made through it. Whatever the caller does not add afterwards
// stays at the default of pdf_annot_props_t.
pdf_annot_props_t fieldProps(int kind, int flags, QColor background)
{
    pdf_annot_props_t p;
    p.kind = kind;
    p.fieldFlags = flags;
    p.backgroundColor = background;
    p.borderColor = QColor(Qt::gray);
    return p;
}

void setTextDefaults(pdf_annot_props_t &p)
{
    p.fontName = QStringLiteral("Helvetica");
    p.fontSize = 0;
    p.textColor = QColor(Qt::black);
}

// The integer rectangle with inclusive corners as Qt's floating-point rectangle.
QRectF inclusiveRect(int x1, int y1, int x2, int y2)
{
    return QRectF(QRect(QPoint(x1, y1), QPoint(x2, y2)));
}

} // namespace

pdf_annot_props_t DocPage::newCheckBoxProps()
{
    // No field flags: a new check box is exported with the form like any other field.
    pdf_annot_props_t p = fieldProps(3, 0, Qt::transparent);
    p.styleChar = QStringLiteral("4");
    p.exportValue = QStringLiteral("Yes");
    return p;
}

pdf_annot_props_t DocPage::newRadioProps()
{
    pdf_annot_props_t p = fieldProps(4, 0x8000, Qt::transparent);
    p.styleChar = QStringLiteral("l");
    p.exportValue = QStringLiteral("Yes");
    return p;
}

pdf_annot_props_t DocPage::newComboBoxProps()
{
    pdf_annot_props_t p = fieldProps(5, 0x420000, Qt::transparent);
    setTextDefaults(p);
    return p;
}

pdf_annot_props_t DocPage::newListBoxProps()
{
    pdf_annot_props_t p = fieldProps(6, 0x400000, Qt::transparent);
    setTextDefaults(p);
    return p;
}

pdf_annot_props_t DocPage::newTextFieldProps()
{
    pdf_annot_props_t p = fieldProps(1, 0xC00000, Qt::transparent);
    setTextDefaults(p);
    return p;
}

pdf_annot_props_t DocPage::newButtonProps()
{
    pdf_annot_props_t p = fieldProps(2, 0x10000, Qt::lightGray);
    p.highlightMode = 1;
    p.borderStyle = QStringLiteral("B");
    setTextDefaults(p);
    return p;
}

pdf_annot_props_t DocPage::newSignatureProps()
{
    pdf_annot_props_t p = fieldProps(7, 4, Qt::transparent);
    p.signature = pdf_signature_t();
    setTextDefaults(p);
    return p;
}

// The pointer goes straight into the shapes list, so it holds only until the list next changes:
// appending a shape can move the storage. An index out of range gives nullptr, which callers have
// to check.
PdfShape *DocPage::shapeAtIndex(int index)
{
    if (index < 0 || index >= shapes.size())
        return nullptr;
    return &shapes[index];
}

// Finishes one use of the current tool at p, in widget pixels. The box comes from bandStart and p,
// the switch either builds the object itself or only fills in fieldType and props, and the block
// after it turns those into a field. bandStart is read by newShapeFromTool too, so it is reset
// only at the end.
void DocPage::addNewControl(const QPoint &p)
{
    unSelectShapes();
    const QPoint s = bandStart;
    // Keeps the divisions below defined when the zoom is zero or negative.
    const double z = zoom > 0 ? zoom : 1.0;
    int x1, y1, x2, y2;
    // A press coordinate below 1 counts as no band, which is also the state the reset at the end
    // leaves. The object then gets a default box with its top left corner at p.
    if (s.x() < 1 || s.y() < 1) {
        x1 = p.x();
        y1 = p.y();
        x2 = p.x() + 30;
        y2 = p.y() + 30;
    } else {
        x1 = std::min(p.x(), s.x());
        x2 = std::max(p.x(), s.x());
        y1 = std::min(p.y(), s.y());
        y2 = std::max(p.y(), s.y());
        // The corners are inclusive, so a drag from 100 to 105 is 6 pixels wide and becomes 100 to
        // 129, which is 30; a drag from 100 to 114 is 15 wide and stays. The box grows to the
        // right of its left edge even when the drag went left.
        if (x2 - x1 + 1 < 15)
            x2 = x1 + 29;
        // A text markup takes the band as dragged: a thin drag within one line of text marks
        // that line, where a band made taller below the press would reach the next lines.
        const bool markup
            = toolMode == HighlightText || toolMode == StrikeOut || toolMode == Underline;
        if (y2 - y1 + 1 < 15 && !markup)
            y2 = y1 + 29;
    }
    const QRectF band = inclusiveRect(x1, y1, x2, y2);
    // The same band in page units, whole numbers again. The corners are divided first and the
    // inclusive unit is added afterwards: at zoom 2, pixels 100 to 130 become 50 to 65, so the
    // band is 31 wide in pixels and 16 on the page, not 15.5.
    const QRectF pageBand = inclusiveRect(saturatedInt(x1 / z), saturatedInt(y1 / z),
                                          saturatedInt(x2 / z), saturatedInt(y2 / z));

    // Stays None for the tools that finish their work inside the switch, and so keeps them out of
    // the field block below.
    PdfShape::Type fieldType = PdfShape::None;
    pdf_annot_props_t props;
    switch (toolMode) {
    case AddText:
        // The tool ends before the signal goes out, so a directly connected slot already sees
        // toolMode as None.
        toolMode = None;
        emit add_new_control(PdfShape::Text, p);
        break;
    case AddImage:
        toolMode = None;
        emit add_new_control(PdfShape::Image, p);
        break;
    case AddCheckBox:
        fieldType = PdfShape::CheckBox;
        props = newCheckBoxProps();
        break;
    case AddRadio:
        fieldType = PdfShape::RadioBox;
        props = newRadioProps();
        break;
    case AddComboBox:
        fieldType = PdfShape::ComboBox;
        props = newComboBoxProps();
        break;
    case AddListBox:
        fieldType = PdfShape::ListBox;
        props = newListBoxProps();
        break;
    case AddFormField:
        fieldType = PdfShape::TextField;
        props = newTextFieldProps();
        break;
    case AddButton:
        fieldType = PdfShape::PushButton;
        props = newButtonProps();
        break;
    case AddSignatureField:
        fieldType = PdfShape::Sig;
        props = newSignatureProps();
        break;
    case AddLink:
        fieldType = PdfShape::Link;
        props.kind = 0;
        props.backgroundColor = QColor(Qt::transparent);
        props.borderColor = QColor(Qt::transparent);
        break;
    case AddStickyNote:
        // The offset is in page units, hence the factor z: at zoom 2 a click at (100, 100) puts
        // the corner at (72, 76). The click then lies on the drawn note instead of at the corner
        // of its box.
        addStickyNote(QPoint(saturatedInt(p.x() - 14 * z), saturatedInt(p.y() - 12 * z)));
        // One note per use of the tool: the window's tool bar shows the mode it was in, and a
        // tool left on would turn the next clicks into more notes.
        toolMode = None;
        emit canselSesionAddNewshape();
        break;
    case HighlightText:
        // The last argument is the index into the subtypes table of addTextMarkup: 0 Highlight, 1
        // Underline, 2 StrikeOut.
        addTextMarkup(band, pageBand, 0);
        break;
    case StrikeOut:
        addTextMarkup(band, pageBand, 2);
        break;
    case Underline:
        addTextMarkup(band, pageBand, 1);
        break;
    case Line:
    case Rectangle:
    case Ellipse:
    case Polygon:
        // After the reset to (-1, -1) a call without a new press draws nothing here, whereas a
        // field tool would still place its default box.
        if (s.x() >= 0 && s.y() >= 0) {
            // newShapeFromTool reads the page rectangle and the pen of this shape, so both must be
            // set before the call.
            PdfShape shape(PdfShape::Path, Qt::black, QString(), band);
            shape.m_zoom = z;
            shape.m_pageRect = pageBand;
            shape.m_pen = QPen(QBrush(Qt::black), 1.0);
            shape.m_lineStyle.lineWidth = 1.0f;
            shape.m_brush = QBrush();
            newShapeFromTool(shape);
        }
        break;
    case CropPages:
        toolMode = None;
        emit cropPages(pageBand.toRect());
        emit canselSesionAddNewshape();
        break;
    case None:
        break;
    }

    if (fieldType != PdfShape::None) {
        PdfShape shape(fieldType, QColor(), QString(), band);
        shape.m_zoom = z;
        props.rect = pageBand;
        shape.m_annot = props;
        shape.m_pageRect = pageBand;
        // Appends a copy and moves currentIndex to it; the code below works on the stored shape
        // through that index, not on the local one.
        addFieldShape(shape);
        if (currentIndex >= 0)
            update(shapes.at(currentIndex).m_hitRect);
        if (fieldType == PdfShape::Sig) {
            toolMode = None;
            emit canselSesionAddNewshape();
            // A signature field is an object like any other: its creation is one undo step.
            pendingUndo.clear();
            pendingUndo.append(currentIndex, shapes.at(currentIndex), 1);
            pushPendingUndo();
            emit currentShapeChanged(shapes.at(currentIndex));
        } else {
            showFormProperties(true);
        }
    }
    // Ends the band, so that the next use cannot pick up this press. The cross cursor stays for as
    // long as a tool is still on.
    bandStart = QPoint(-1, -1);
    setCursor(toolMode == None ? pageCursor : QCursor(Qt::CrossCursor));
}

// Tries the base name first, then the base with 1, 2 and so on: with X and X1 taken the answer is
// X2. A name is taken when a shape bears it or when the fieldNameInUse callback says so; without a
// callback only the shapes count. The search has no upper limit and ends at the first free name.
QString DocPage::uniqueFieldName(const QString &base) const
{
    const auto taken = [this](const QString &name) {
        return indexOfShape(name) >= 0 || (fieldNameInUse && fieldNameInUse(name));
    };
    if (!taken(base))
        return base;
    for (qsizetype n = 1;; ++n) {
        const QString candidate = base + QString::number(n);
        if (!taken(candidate))
            return candidate;
    }
}

// Stores a new field and makes it the current, selected shape. The name is chosen before the
// append, since afterwards the shape would find its own name taken.
void DocPage::addFieldShape(PdfShape shape)
{
    const QString name = uniqueFieldName(PdfShape::typeName(shape.m_type));
    shape.m_isAnnotation = true;
    shape.m_name = name;
    // Radio buttons all get the same field name here, while their shape names stay unique; every
    // other field uses the unique name for both.
    shape.m_annot.edit().fieldName
        = shape.m_type == PdfShape::RadioBox ? QStringLiteral("Radio Box") : name;
    shape.m_annot.edit().rect = shape.m_rect;
    shape.updateHitRect();
    shapes.append(shape);
    currentIndex = int(shapes.size()) - 1;
    shapes.last().m_selected = true;
}

// Builds the outline in page units from the shape's page rectangle, or from the raw band points
// for a line, and derives the widget rectangle from it through the zoom. toolMode, bandStart and
// bandEnd must still be those of the drag.
void DocPage::newShapeFromTool(PdfShape shape)
{
    const double z = zoom > 0 ? zoom : 1.0;
    QPainterPath outline;
    const QRectF &r = shape.m_pageRect;
    switch (toolMode) {
    case Line:
        // The sorted corners of the page rectangle no longer tell a rising drag from a falling
        // one, so the line runs between the raw points.
        outline.moveTo(bandStart.x() / z, bandStart.y() / z);
        outline.lineTo(bandEnd.x() / z, bandEnd.y() / z);
        outline.closeSubpath();
        break;
    case Ellipse:
        outline.addEllipse(r);
        break;
    case Polygon: {
        // A triangle in the band: apex at the top middle, base along the bottom.
        outline.moveTo(r.center().x(), r.top());
        outline.lineTo(r.right(), r.bottom());
        outline.lineTo(r.left(), r.bottom());
        outline.closeSubpath();
        break;
    }
    default:
        outline.addRect(r);
        break;
    }
    shape.setPath(outline);
    shape.rebuildScaledPaths();
    const QRectF b = outline.controlPointRect();
    const double pen = shape.m_pen.widthF();
    // Room for the pen around the outline. With the pen width of 1, k is 1 and the size grows by
    // 2, so an outline from 10 to 40 gets bounds from 9 to 41. A level line, whose outline has no
    // height, gets a box 2 units high.
    const int k = (int(pen) + 1) / 2;
    const QRectF bounds(b.x() - k, b.y() - k, b.width() + pen + 1, b.height() + pen + 1);
    // Widget pixels here, page units in m_pageRect below: both must describe the same bounds.
    shape.setRect(QRectF(bounds.x() * z, bounds.y() * z, bounds.width() * z, bounds.height() * z));
    shape.m_pageRect = bounds;
    shape.m_selected = true;
    addShape(shape, true);
    // A drawn shape is one undo step like every other new object.
    pendingUndo.clear();
    // The entry is read back from the list, so addShape has to leave currentIndex on the new
    // shape.
    pendingUndo.append(currentIndex, shapes.at(currentIndex), 1);
    pushPendingUndo();
    emit currentShapeChanged(shape);
}

// A note is two neighbouring shapes with one annotation number: an undrawn Popup record that
// carries the properties, and a Path that shows the icon. topLeft is in widget pixels, and the box
// is 30 page units square at every zoom.
void DocPage::addStickyNote(const QPoint &topLeft)
{
    const double z = zoom > 0 ? zoom : 1.0;
    const double X = topLeft.x(), Y = topLeft.y();
    const QRectF pageBox(X / z, Y / z, 30, 30);
    const QRectF viewBox(X, Y, 30 * z, 30 * z);

    pdf_annot_props_t a;
    a.kind = 9;
    a.annotFlags = 28;
    a.locked = false;
    a.backgroundColor = QColor(Qt::yellow);
    a.subtype = QStringLiteral("Text");
    a.author = currentUserName();
    a.fieldName = QStringLiteral("Sticky Note");
    a.opacity = 0.6;
    a.rect = pageBox;
    a.creationDate = pdfCurrentDate();
    a.value = a.creationDate;

    // Both shapes get this number; setCurrentShape uses it to select them together.
    const int number = nextShapeNumber();
    PdfShape record = blankShape();
    record.m_type = PdfShape::Popup;
    record.m_isAnnotation = true;
    record.m_annot = a;
    record.setRect(viewBox);
    record.m_pageRect = pageBox;
    record.m_zoom = z;
    record.m_annotNumber = number;
    record.m_drawn = false;
    record.m_name = nextShapeName();
    record.m_selected = true;
    shapes.append(record);

    PdfShape icon = blankShape();
    icon.m_type = PdfShape::Path;
    icon.m_pen = QPen(QColor(93, 93, 158, 255));
    icon.m_brush = QBrush(Qt::yellow);
    icon.m_annotNumber = number;
    QPainterPath path;
    // The first subpath is the rounded body with its tail at the lower left; the three after it
    // are the lines of writing. The final close affects only the last of them.
    path.moveTo(1.3, 3.25);
    path.cubicTo(1.3, 2.532, 1.88203, 1.95, 2.6, 1.95);
    path.lineTo(16.9, 1.95);
    path.cubicTo(17.618, 1.95, 18.2, 2.532, 18.2, 3.25);
    path.lineTo(18.2, 13.0);
    path.cubicTo(18.2, 13.582, 17.618, 14.3, 16.9, 14.3);
    path.lineTo(6.5, 14.3);
    path.cubicTo(6.5, 15.4641, 5.06406, 16.9, 3.9, 16.9);
    path.cubicTo(4.90899, 16.9, 4.55, 15.4641, 4.55, 14.3);
    path.lineTo(2.6, 14.3);
    path.cubicTo(1.88203, 14.3, 1.3, 13.718, 1.3, 13.0);
    path.lineTo(1.3, 3.25);
    path.moveTo(2.6, 5.2);
    path.lineTo(16.9, 5.2);
    path.moveTo(2.6, 8.125);
    path.lineTo(16.9, 8.125);
    path.moveTo(2.6, 11.05);
    path.lineTo(14.3, 11.05);
    path.closeSubpath();
    // Moves the icon 5 units into the note's box, to a whole page unit. Its body then spans about
    // 6 to 23 of the 30 units across.
    path.translate(std::trunc(X / z + 5), std::trunc(Y / z + 5));
    icon.setPath(path);
    icon.setRect(viewBox);
    icon.m_name = nextShapeName();
    icon.m_pageRect = pageBox;
    icon.m_zoom = z;
    icon.rebuildScaledPaths();
    icon.m_selected = true;
    shapes.append(icon);

    // The record, not the icon, becomes current: it was appended first, so it is the last but one.
    currentIndex = int(shapes.size()) - 2;
    pendingUndo.clear();
    pendingUndo.append(currentIndex, shapes.at(currentIndex), 1);
    // Both shapes go into one step, so that undo cannot leave an icon without its record.
    pendingUndo.append(currentIndex + 1, shapes.at(currentIndex + 1), 1);
    pushPendingUndo();
    openAnnotationPopup(currentIndex);
    if (lockFields)
        unSelectShapes();
    emit currentShapeChanged(icon);
}

// Marks the text under the band, line by line. P, the band in page units, picks the glyphs; the
// pixel band is only a first rectangle for the record and is replaced by the bounds of the marks
// found. Like a note, the result is an undrawn record followed by its drawing, both with one
// annotation number.
void DocPage::addTextMarkup(const QRectF &band, const QRectF &P, int kind)
{
    const double z = zoom > 0 ? zoom : 1.0;
    static const char *const subtypes[] = {"Highlight", "Underline", "StrikeOut"};
    // Keeps the index into subtypes in range.
    kind = std::clamp(kind, 0, 2);
    pdf_annot_props_t a;
    a.kind = 8;
    a.annotFlags = 4;
    a.locked = false;
    a.creationDate = pdfCurrentDate();
    a.value = a.creationDate;
    a.author = currentUserName();
    a.opacity = 0.6;
    a.rect = P;
    a.subtype = QString::fromLatin1(subtypes[kind]);
    a.fieldName = a.subtype;
    a.backgroundColor = kind == 0 ? QColor(Qt::yellow)
        : kind == 1               ? QColor(Qt::green)
                                  : QColor(Qt::red);

    const int number = nextShapeNumber();
    PdfShape record = blankShape();
    record.m_type = PdfShape::Highlight;
    record.m_isAnnotation = true;
    record.m_annot = a;
    record.setRect(band);
    record.m_pageRect = P;
    record.m_zoom = z;
    record.m_annotNumber = number;
    record.m_drawn = false;

    PdfShape drawing = blankShape();
    drawing.m_name = nextShapeName();
    drawing.m_type = PdfShape::Path;
    if (kind == 0) {
        drawing.m_pen = QPen(Qt::NoPen);
        // A partly transparent fill without an outline, so the text stays readable; the other two
        // kinds are strokes without a fill.
        drawing.m_brush = QBrush(QColor(255, 255, 0, 150));
    } else {
        drawing.m_pen = QPen(kind == 1 ? QColor(0, 255, 0, 255) : QColor(255, 0, 0, 255));
        drawing.m_brush = QBrush();
    }
    drawing.m_annotNumber = number;

    // marks is what gets drawn. boxes holds the line boxes of underlines and strikeouts, whose
    // strokes alone would give bounds without height.
    QPainterPath marks, boxes;
    QVector<QRectF> quads;
    const double bandTop = P.y();
    const double bandBottom = P.y() + P.height();
    for (const PdfShape &s : std::as_const(shapes)) {
        if (s.m_type != PdfShape::Text)
            continue;
        // A quick test by height only; the horizontal limits are checked glyph by glyph below.
        if (s.m_pageRect.y() > bandBottom || s.m_pageRect.y() + s.m_pageRect.height() < bandTop)
            continue;
        bool hit = false;
        int left = 0, top = 0, height = 0, right = 0;
        // Closes one line and resets its state. With left 100, right 140, top 50 and height 10 the
        // box covers 99 to 141 across and 49 to 60 down, corners included; an underline runs at 60
        // and a strikeout at 56.
        const auto endRun = [&] {
            if (hit && right > 1) {
                const QRectF r = inclusiveRect(left - 1, top - 1, right + 1, top + height);
                quads.append(r);
                if (kind == 0) {
                    marks.addRect(r);
                } else {
                    boxes.addRect(r);
                    const int m = kind == 1 ? top + height : top + height / 2 + 1;
                    marks.moveTo(left, m);
                    marks.lineTo(right, m);
                }
            }
            hit = false;
            left = top = height = right = 0;
        };
        // Glyph g shows character g of the text counted in code points (a character above
        // U+FFFF is two units of the text but one glyph).
        const QList<uint> characters = s.glyphCharacters();
        const qsizetype n = s.m_glyphs.size();
        const auto isSpace = [&](qsizetype g) {
            // A glyph without a character counts as a space, which also keeps the lookup inside
            // the list.
            return g >= characters.size() || QChar::isSpace(char32_t(characters.at(g)));
        };
        // A run is one line of the object: it ends where the next glyph's baseline is lower.
        // Only the lines under the band are marked: the line's middle is inside the band, or
        // the band's middle inside the line (a band drawn within one line).
        qsizetype first = 0;
        for (qsizetype last = 0; last < n; ++last) {
            // Baselines 100, 100 and 112 give one line of two glyphs and one of a single glyph.
            // The last glyph of the object closes its line in any case.
            if (last + 1 < n && s.m_glyphs.at(last + 1).y <= s.m_glyphs.at(last).y)
                continue;
            // The limits start the wrong way round, so a line of nothing but spaces ends with its
            // top above INT range of its bottom and fails the test for being under the band.
            int lineTop = std::numeric_limits<int>::max();
            int lineBottom = std::numeric_limits<int>::min();
            for (qsizetype g = first; g <= last; ++g) {
                const glyph_pos_t &gp = s.m_glyphs.at(g);
                if (isSpace(g))
                    continue;
                const int gt = int(gp.y - gp.bitmapTop);
                lineTop = std::min(lineTop, gt);
                lineBottom = std::max(lineBottom, gt + int(gp.bitmapRows));
            }
            // Added as doubles, because the untouched or extreme limits could overflow an int.
            const double lineMiddle = (double(lineTop) + lineBottom) / 2;
            const double bandMiddle = (bandTop + bandBottom) / 2;
            // For a line from 100 to 112, a band from 104 to 108 holds the line's middle, 106. A
            // band from 101 to 103 does not, but its own middle, 102, lies in the line. A band
            // from 110 to 130 meets neither condition and leaves the line unmarked.
            const bool under = lineTop <= lineBottom
                && ((lineMiddle >= bandTop && lineMiddle <= bandBottom)
                    || (bandMiddle >= lineTop && bandMiddle <= lineBottom));
            for (qsizetype g = first; under && g <= last; ++g) {
                const glyph_pos_t &gp = s.m_glyphs.at(g);
                // The glyph's origin decides, not its ink. Spaces start or end no mark, but those
                // between two marked glyphs are covered, since the mark runs from the first to the
                // last.
                if (!isSpace(g) && gp.x >= P.x() && gp.x <= P.x() + P.width()) {
                    const int gt = int(gp.y - gp.bitmapTop);
                    if (!hit) {
                        left = int(gp.x);
                        top = gt;
                        height = gp.bitmapRows;
                    } else {
                        top = std::min(top, gt);
                        height = std::max(height, int(gp.bitmapRows));
                    }
                    right = int(gp.x + gp.bitmapWidth);
                    hit = true;
                }
            }
            endRun();
            first = last + 1;
        }
    }
    // No glyph was hit: nothing has been appended yet, so the page and the undo list stay as they
    // were.
    if (marks.elementCount() == 0)
        return;
    const QRectF b = (kind == 0 ? marks : boxes).controlPointRect();
    // The widget rectangle has 2 pixels to spare on each side: bounds from 99 to 142 at zoom 2
    // give 196 to 286.
    const QRectF view(z * b.x() - 2, z * b.y() - 2, z * b.width() + 4, z * b.height() + 4);
    // The annotation's box is the bounds of its quadrilaterals: a margin around them would
    // reach into the lines above and below and take their clicks.
    const QRectF Q = b;

    record.setRect(view);
    record.m_annot.edit().rect = Q;
    // The quadrilaterals are kept relative to the top left corner of the annotation's box, so a
    // single one starts at (0, 0). Code that needs page positions has to add that corner again.
    for (QRectF &quad : quads)
        quad.translate(-Q.topLeft());
    record.m_annot.edit().markupQuads = quads;
    record.m_pageRect = Q;
    record.m_name = nextShapeName();
    record.m_selected = true;
    shapes.append(record);
    drawing.setPath(marks);
    drawing.setRect(view);
    drawing.m_pageRect = Q;
    drawing.m_zoom = z;
    drawing.rebuildScaledPaths();
    drawing.m_selected = true;
    shapes.append(drawing);
    // Here the drawing becomes current and the record sits just before it, the reverse of
    // addStickyNote.
    currentIndex = int(shapes.size()) - 1;

    pendingUndo.clear();
    pendingUndo.append(currentIndex - 1, shapes.at(currentIndex - 1), 1);
    pendingUndo.append(currentIndex, shapes.at(currentIndex), 1);
    pushPendingUndo();
    if (lockFields)
        unSelectShapes();
    emit currentShapeChanged(drawing);
}

// Makes shape i current and selects its whole annotation; an index out of range means no current
// shape. The flag of the shape that was current before is not cleared here, only its area is
// repainted.
void DocPage::setCurrentShape(int i)
{
    clearTextSelection(true);
    if (shapes.isEmpty())
        return;
    if (i >= shapes.size() || i < -1)
        i = -1;
    // Choosing the current shape again sends no signal and leaves pendingUndo alone.
    if (i == currentIndex)
        return;
    const int old = currentIndex;
    currentIndex = i;
    if (old >= 0 && old < shapes.size())
        update(shapes.at(old).m_hitRect);
    // With the fields locked no shape becomes current, whatever was asked for, yet the signal
    // below is still sent.
    if (lockFields)
        currentIndex = -1;
    if (currentIndex != -1) {
        PdfShape &current = shapes[currentIndex];
        current.m_selected = true;
        update(current.m_hitRect);
        // Entries gathered for the previous shape must not end up in a step of this one.
        pendingUndo.clear();
        // The other shapes of its annotation join the selection.
        const int number = current.m_annotNumber;
        // A negative number means no annotation; without this test all such shapes would be
        // selected together.
        if (number >= 0) {
            for (PdfShape &s : shapes) {
                if (s.m_annotNumber == number)
                    s.m_selected = true;
            }
        }
    }
    if (isVisible())
        emit currentShapeChanged(currentShape());
}

// Has two separate paths: with locked fields only text reacts, and only while no other mode or
// tool is active; otherwise the shape becomes current and its type decides between text editing,
// field properties and the annotation popup.
void DocPage::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    const QPoint point = event->position().toPoint();
    if (loaded && lockFields && !selectTextMode && editedIndex < 0 && toolMode == None) {
        // With the hand tool a double click on text (not on a field) edits it as well.
        const int i = shapeAt(point);
        if (i >= 0 && shapes.at(i).m_type == PdfShape::Text) {
            clearTextSelection(true);
            rubberBandActive = false;
            // Fill mode selects no shape: the run is current only while it is edited.
            currentIndex = i;
            editTextAt(point);
            if (!textEditWidget)
                currentIndex = -1;
        }
        return;
    }
    if (!loaded || lockFields || editedIndex >= 0)
        return;
    const int i = shapeAt(point);
    if (i < 0)
        return;
    setCurrentShape(i);
    if (currentIndex == -1)
        return;
    hoverIndex = -1;
    pressedIndex = -1;
    rubberBandActive = false;
    // A reference into the list, so the branches that open an editor or the properties return at
    // once instead of reading it again.
    const PdfShape &s = shapes.at(currentIndex);
    switch (s.m_type) {
    case PdfShape::Text:
        editTextAt(point);
        return;
    case PdfShape::CheckBox:
    case PdfShape::RadioBox:
    case PdfShape::ComboBox:
    case PdfShape::ListBox:
    case PdfShape::TextField:
    case PdfShape::PushButton:
    case PdfShape::Link:
    case PdfShape::Sig:
        // A field without an annotation number opens its properties; one with a number goes on to
        // the popup below.
        if (s.m_annotNumber < 0) {
            showFormProperties(false);
            return;
        }
        break;
    default:
        break;
    }
    // Kind 7 is the one newSignatureProps sets, so a signature opens no popup here.
    if (s.m_annotNumber >= 0 && s.m_annot->kind != 7)
        openAnnotationPopup(currentIndex);
}

// currentIndex must already be on the text shape, as both paths of the double click see to;
// editText takes no index.
void DocPage::editTextAt(const QPoint &point)
{
    editText();
    if (!textEditWidget)
        return;
    // The double click selects the word under the pointer, as in a text editor.
    QPDFPlainTextEdit *e = textEditWidget->editor();
    // The point is in this widget's coordinates, while the editor looks up words in those of its
    // viewport.
    e->selectWordAt(e->viewport()->mapFrom(this, point));
}
