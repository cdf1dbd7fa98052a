// Form fields and links are painted from their properties: the common frame, check boxes
// and radio buttons with their symbols, text fields, push buttons (with the icon and normal
// appearance the loader drew into pixels), combo and list boxes, and the two choice-field
// interactions of form filling.
// Also the outlines of the file-attachment icons.

#include "model/page/DocPage.h"

#include "pdf/PdfFontNames.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// With field highlighting on, a field that has this flag is filled with requiredColor instead of
// highlightColor behind its read appearance.
constexpr int kRequiredFieldFlag = 0x2;
// The same bit as pagefields::kComboEditFlag, which decides whether a press or the focus opens the
// text editor. The two must stay equal, or a combo box would be painted under one rule and filled
// under another.
constexpr int kEditFlag = 0x40000;
// resetFieldValue tests this bit as the literal 0x200000 when it rebuilds selectedIndices, so a
// change here has to be made there too.
constexpr int kMultiSelectFlag = 0x200000;

// Font sizes, the combo arrow's insets and the corners of the check mark all turn into whole
// pixels through this one conversion, so they round alike.
int truncInt(double v)
{
    return saturatedInt(v);
}

} // namespace

// Built anew for each paint call, so a changed zoom or highlight setting takes effect at the next
// paint without any copy to refresh.
field_view_t DocPage::fieldView() const
{
    field_view_t view;
    view.zoom = zoom;
    view.highlightFields = highlightFields;
    view.highlightColor = highlightColor;
    view.requiredColor = requiredColor;
    return view;
}

// Callers go on drawing with the painter state the frame leaves behind (the combo box reads its
// pen back), so each of them calls this between save() and restore().
void DocPage::paintFieldFrame(const PdfShape &shape, QPainter &painter, QRectF &rect, bool pressed)
{
    shape.paintAppearanceFrame(painter, rect, pressed, fieldView());
}

// Draws the image the loader made and returns true, or draws nothing and returns false, upon which
// the caller paints from the properties. The image counts only while the key computed from the
// present properties equals the one kept with it, so an edit that changes the key retires the
// image. An empty kept key never matches.
bool DocPage::paintReadAppearance(const PdfShape &shape, QPainter &painter, const QRectF &rect)
{
    const pdf_annot_props_t &a = shape.m_annot;
    if (a.buttonIcon.appearance.isNull() || a.keptAppearanceKey.isEmpty()
        || a.keptAppearanceKey != widgetAppearanceKey(a))
        return false;
    // A check box or radio button also shows the state it was read in.
    const bool button = shape.m_type == PdfShape::CheckBox || shape.m_type == PdfShape::RadioBox;
    // A box read as checked has checkedAsRead 1; once the user clears it the comparison is 1
    // against 0 and the image is refused. A value other than 0 or 1 matches neither state.
    if (button && a.checkedAsRead != (a.checked ? 1 : 0))
        return false;
    painter.save();
    // The highlight has to be filled before the image: it shows through the image's transparent
    // parts and would cover the image if painted later.
    if (highlightFields)
        painter.fillRect(rect,
                         (a.fieldFlags & kRequiredFieldFlag) ? requiredColor : highlightColor);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(rect, a.buttonIcon.appearance);
    painter.restore();
    return true;
}

void DocPage::paintCheckField(const PdfShape &shape, QPainter &painter, QRectF rect)
{
    const pdf_annot_props_t &a = shape.m_annot;
    if (paintReadAppearance(shape, painter, rect))
        return;
    painter.save();
    paintFieldFrame(shape, painter, rect, false);
    // The symbol needs a centred square. setX moves only the left edge, so the size is set again
    // afterwards: a field 30 wide and 20 high at x = 0 gets its left edge at 5, then width 20, and
    // spans 5 to 25.
    QRectF square = rect;
    if (square.width() > square.height()) {
        square.setX(square.x() + (square.width() - square.height()) / 2);
        square.setWidth(rect.height());
    } else if (square.height() > square.width()) {
        square.setY(square.y() + (square.height() - square.width()) / 2);
        square.setHeight(rect.width());
    }
    // The ring is drawn with the pen and brush the frame left, and before the mark so that the
    // mark lies on top.
    if (shape.m_type == PdfShape::RadioBox)
        painter.drawEllipse(square);
    if (a.checked) {
        QPen pen = painter.pen();
        // The cross consists of two open strokes with no area to fill, so only the pen makes it
        // visible and it gets a wider one.
        if (a.styleChar == "8")
            pen.setWidthF(2.5);
        pen.setColor(a.textColor);
        painter.setPen(pen);
        painter.setBrush(QBrush(a.textColor));
        // Several symbols shrink the rectangle they are given; square is a local copy, so the
        // field's own rectangle keeps its size.
        drawCheckSymbol(a.styleChar, painter, square);
    }
    painter.restore();
}

void DocPage::paintTextField(const PdfShape &shape, QPainter &painter, QRectF rect)
{
    if (paintReadAppearance(shape, painter, rect))
        return;
    paintTextFieldAppearance(shape, painter, rect, fieldView());
}

void DocPage::paintFrameOnly(const PdfShape &shape, QPainter &painter, QRectF rect)
{
    painter.save();
    paintFieldFrame(shape, painter, rect, false);
    painter.restore();
}

void DocPage::paintPushButton(const PdfShape &shape, QPainter &painter, QRectF rect, int index)
{
    // pressInFillMode sets pressedButtonIndex and releaseInFillMode puts it back to -1. The second
    // test keeps an index of -1 from matching that idle value.
    const bool pressed = index == pressedButtonIndex && pressedButtonIndex >= 0;
    shape.paintPushButtonAppearance(painter, rect, pressed, fieldView());
}

void DocPage::paintComboBoxField(const PdfShape &shape, QPainter &painter, QRectF rect)
{
    if (paintReadAppearance(shape, painter, rect))
        return;
    painter.save();
    paintFieldFrame(shape, painter, rect, false);
    const QPen framePen = painter.pen();
    const pdf_annot_props_t &a = shape.m_annot;
    // Typed text wins in an editable combo box; with an empty value, or without the edit flag, the
    // selected option is shown. An index outside the options leaves the string empty and no text
    // is drawn.
    QString shown;
    if ((a.fieldFlags & kEditFlag) && !a.value.isEmpty())
        shown = a.value;
    else if (a.selectedIndex >= 0 && a.selectedIndex < a.optionTexts.size())
        shown = a.optionTexts.at(a.selectedIndex);
    if (!shown.isEmpty()) {
        QFont font;
        // A set font size follows the zoom: 12 at zoom 1.5 gives 18 pixels. A size below 1 means
        // the size is derived from the field, starting at two thirds of its height, so 20 for a
        // field 30 high.
        if (a.fontSize >= 1) {
            font = fieldFont(a, truncInt(double(a.fontSize) * zoom));
            painter.setFont(font);
        } else {
            int n = truncInt(rect.height() / 3 * 2);
            font = fieldFont(a, n);
            painter.setFont(font);
            while (n >= 2
                   && painter.boundingRect(rect, Qt::AlignLeft | Qt::AlignVCenter, a.value).width()
                       > rect.width() - 10) {
                font.setPixelSize(std::max(1, --n));
                painter.setFont(font);
            }
        }
        QPen pen = framePen;
        pen.setColor(a.textColor);
        painter.setPen(pen);
        QRectF textRect = rect;
        // setX keeps the right edge in place, so the text starts past the border and its rectangle
        // narrows by the same amount.
        textRect.setX(rect.x() + a.borderWidth + 1);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
    rect.setWidth(rect.width() + 3);
    // A 25 pixel box at the right edge, as wide as the zone kComboArrowWidth reserves for opening
    // the options. For a field at 0,0 of 100 by 30, the widened rect is 103 and the box starts at
    // 78,1; the later inset of 5 leaves a 15 pixel circle at 83,6. In low fields the max() stops
    // the box 4 pixels above the field.
    QRectF button(rect.x() + rect.width() - 25,
                  std::max(rect.y() - 4, rect.y() + (rect.height() - 20) / 2 - 4), 25, 25);
    // The clip is replaced, not intersected, because rect has just grown by 3 pixels and the
    // circle may reach into that strip. The restore() at the end brings the former clip back.
    painter.setClipRect(rect, Qt::ReplaceClip);
    button.adjust(5, 5, -5, -5);
    painter.setPen(QPen(Qt::lightGray));
    painter.setBrush(QBrush(Qt::lightGray));
    painter.drawEllipse(button);
    painter.setPen(QPen(Qt::white));
    painter.setBrush(QBrush(Qt::white));
    // With the 15 pixel circle c and d are both 3, so the arrow's rectangle starts 4 right of and
    // 5 below the circle's corner and is 7 by 7.
    const int c = truncInt(button.width() / 5), d = truncInt(button.height() * 0.25);
    const QRectF t(button.x() + c + 1, button.y() + d + 2, button.width() - 2 * c - 2,
                   button.height() - 2 * d - 2);
    // Two upper corners and the middle of the lower edge: y grows downwards, so the triangle
    // points down.
    const QPointF arrow[3] = {QPointF(t.x(), t.y()), QPointF(t.x() + t.width(), t.y()),
                              QPointF(t.x() + t.width() / 2, t.y() + t.height())};
    painter.drawPolygon(arrow, 3);
    painter.restore();
}

void DocPage::paintListBoxField(const PdfShape &shape, QPainter &painter, QRectF rect)
{
    if (paintReadAppearance(shape, painter, rect))
        return;
    shape.paintListBoxAppearance(painter, rect, zoom, fieldView());
}

// pressInFillMode calls this after it has turned read-only fields away, and runs the field's
// action afterwards even when no row was hit. The point is in the same pixels as m_rect, and index
// is the shape's place on the page, kept for undo.
void DocPage::listBoxFieldMouseDown(PdfShape &shape, QPoint point, int index,
                                    Qt::KeyboardModifiers modifiers)
{
    const pdf_annot_props_t &a = shape.m_annot;
    if (a.optionTexts.isEmpty())
        return;
    const int rowHeight = fieldListRowHeight(a, zoom);
    const QRect box = shape.m_rect.toRect();
    const qint64 top = box.top();
    const qint64 fieldBottom = qint64(box.top()) + box.height();
    // Only rows of existing options that start inside the field can be clicked.
    int row = -1;
    for (int i = 0; i < a.optionTexts.size(); ++i) {
        // Computed in 64 bits so that a long option list cannot overflow. With the top at 100 and
        // rows of 20, a press at y = 135 falls between 120 and 140 and picks row 1.
        const qint64 rowTop = top + qint64(i) * rowHeight;
        if (rowTop >= fieldBottom)
            break;
        if (rowTop < point.y() && point.y() < rowTop + rowHeight) {
            row = i;
            break;
        }
    }
    if (row < 0)
        return;
    // The undo record must take the shape before edit() changes it. Presses that hit no row have
    // returned by now and leave no undo step.
    pendingUndo.clear();
    pendingUndo.append(index, shape, 0);
    undoStack.push(pendingUndo);
    emit addUndo(pageId);
    pdf_annot_props_t &props = shape.m_annot.edit();
    if (props.fieldFlags & kMultiSelectFlag) {
        // Several rows may be chosen: Ctrl+click adds or takes out one row, a plain click
        // chooses the row alone. The first chosen row is the one the value names.
        QVector<qint32> chosen = props.selectedIndices;
        // A field may carry only a single selectedIndex. It is taken into the list first, so
        // Ctrl+click extends it: with option 2 selected, Ctrl+click on row 0 gives 2 and 0, sorted
        // to 0 and 2, and the value then names option 0.
        if (chosen.isEmpty() && props.selectedIndex >= 0
            && props.selectedIndex < props.optionTexts.size() && !props.value.isEmpty())
            chosen.append(props.selectedIndex);
        if (!(modifiers & Qt::ControlModifier))
            chosen.clear();
        if (chosen.contains(row) && (modifiers & Qt::ControlModifier))
            chosen.removeAll(row);
        else
            chosen.append(row);
        std::sort(chosen.begin(), chosen.end());
        props.selectedIndices = chosen;
        if (chosen.isEmpty()) {
            // Clearing the value along with the index also keeps the next click from taking a
            // stale single selection into the list.
            props.selectedIndex = -1;
            props.value.clear();
        } else {
            props.selectedIndex = chosen.first();
            props.value = props.optionTexts.at(chosen.first());
        }
        update(shape.m_hitRect);
        return;
    }
    // The chosen row is the field's value too, as a combo box's chosen option is: the saved
    // file carries it as /V.
    props.selectedIndex = row;
    props.value = props.optionTexts.at(row);
    // optionValues can be shorter than optionTexts, so the row is checked against it separately.
    if (row < props.optionValues.size())
        props.exportValue = props.optionValues.at(row);
    update(shape.m_hitRect);
}

// ---- check symbols ----

void drawCheckSymbol(const QString &styleChar, QPainter &painter, QRectF &rect)
{
    // The style characters select a symbol; an unknown or empty one gives the check mark. Circle,
    // cross, diamond and square also narrow the caller's rect to the symbol's box, while check
    // mark and star leave it as it is.
    QPainterPath path;
    if (styleChar == "l")
        path = checkSymbolCircle(rect);
    else if (styleChar == "8")
        path = checkSymbolCross(rect);
    else if (styleChar == "u")
        path = checkSymbolDiamond(rect);
    else if (styleChar == "n")
        path = checkSymbolSquare(rect);
    else if (styleChar == "H")
        path = checkSymbolStar(rect);
    else
        path = checkSymbolCheck(rect);
    painter.drawPath(path);
}

// A filled shape with four corners: left tip, bottom, upper right tip, and a point straight above
// the bottom one that gives the stroke its thickness. For a square of 20 at 0,0 e is 2 and the
// corners are 5,10, then 8,17, then 18,6, then 8,14.
QPainterPath checkSymbolCheck(QRectF &rect)
{
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    const double e = w / 10;
    const QPointF p1(truncInt(x + w / 6 + e), truncInt(y + h / 2.5 + e));
    const QPointF p2(truncInt(x + w / 3 + e), truncInt(y + h / 3 * 2 + 2 * e));
    const QPointF p3(truncInt(x + w - w / 5 + e), truncInt(y + h / 5 + e));
    const QPointF p4(p2.x(), truncInt(p2.y() - 1.5 * e));
    QPainterPath path(p1);
    path.lineTo(p2);
    path.lineTo(p3);
    path.lineTo(p4);
    path.lineTo(p1);
    path.closeSubpath();
    return path;
}

// A quarter of the width goes off each side, so a square of 20 leaves a circle of 10 starting at
// 5,5.
QPainterPath checkSymbolCircle(QRectF &rect)
{
    const double b = rect.width() * 0.25;
    rect = QRectF(rect.x() + b, rect.y() + b, rect.width() - 2 * b, rect.height() - 2 * b);
    QPainterPath path;
    path.addEllipse(rect);
    return path;
}

QPainterPath checkSymbolCross(QRectF &rect)
{
    const double c = rect.width() * 0.25;
    rect = QRectF(rect.x() + c, rect.y() + c, rect.width() - 2 * c, rect.height() - 2 * c);
    const double l = rect.x(), t = rect.y(), W = rect.width(), H = rect.height();
    QPainterPath path;
    path.moveTo(l, t);
    path.lineTo(l + W, t + H);
    path.moveTo(l + W, t);
    path.lineTo(l, t + H);
    // Closing only runs back along the second diagonal, so the cross stays two plain strokes.
    path.closeSubpath();
    return path;
}

// The half width serves for both directions, so the points sit at the middle of the sides only
// when rect is square, as paintCheckField passes it.
QPainterPath checkSymbolDiamond(QRectF &rect)
{
    const double c = rect.width() * 0.25;
    rect = QRectF(rect.x() + c, rect.y() + c, rect.width() - 2 * c, rect.height() - 2 * c);
    const double l = rect.x(), t = rect.y(), W = rect.width(), H = rect.height();
    const double a = W / 2;
    QPainterPath path(QPointF(l + a, t));
    path.lineTo(l + W, t + a);
    path.lineTo(l + a, t + H);
    path.lineTo(l, t + a);
    path.lineTo(l + a, t);
    path.closeSubpath();
    return path;
}

QPainterPath checkSymbolSquare(QRectF &rect)
{
    // The inset is cut to whole pixels: a width of 30 gives 7 instead of 7.5 and leaves a square
    // of 16.
    const double b = truncInt(rect.width() * 0.25);
    rect = QRectF(rect.x() + b, rect.y() + b, rect.width() - 2 * b, rect.height() - 2 * b);
    QPainterPath path;
    path.addRect(rect);
    return path;
}

QPainterPath checkSymbolStar(QRectF &rect)
{
    const double x = rect.x(), y = rect.y(), a = rect.width();
    QPainterPath path;
    // The star is one line through five points that crosses itself. Winding fill colours the
    // pentagon in the middle, which the default odd-even rule would leave open.
    path.setFillRule(Qt::WindingFill);
    path.moveTo(x + 0.843478 * a, y + 0.3684 * a);
    path.lineTo(x + 0.156522 * a, y + 0.3684 * a);
    path.lineTo(x + 0.712281 * a, y + 0.7722 * a);
    path.lineTo(x + 0.5 * a, y + 0.1188 * a);
    path.lineTo(x + 0.287719 * a, y + 0.7722 * a);
    path.lineTo(x + 0.843478 * a, y + 0.3684 * a);
    path.closeSubpath();
    return path;
}

// ---- file-attachment icons ----

QPainterPath attachIconTag()
{
    // The outline of a tag with its point to the left, in the icon's own fixed units, about 17
    // each way.
    QPainterPath p;
    p.moveTo(6.52365, 0.374876);
    p.lineTo(0.550607, 8.34286);
    p.lineTo(4.53263, 16.3109);
    p.lineTo(16.4787, 16.3109);
    p.lineTo(16.4787, 0.374876);
    p.lineTo(6.52365, 0.374876);
    // Three lines of writing on the tag. Each goes out and back (the last through closeSubpath),
    // so filling the path adds no area for them.
    p.moveTo(6.52365, 4.35891);
    p.lineTo(14.4876, 4.35891);
    p.lineTo(6.52365, 4.35891);
    p.moveTo(6.52365, 8.34286);
    p.lineTo(14.4876, 8.34286);
    p.lineTo(6.52365, 8.34286);
    p.moveTo(6.52365, 12.3269);
    p.lineTo(14.4876, 12.3269);
    p.closeSubpath();
    return p;
}

QPainterPath attachIconPushPin()
{
    QPainterPath p;
    p.moveTo(2.52921, 0.825886);
    p.lineTo(5.51573, 3.4155);
    p.lineTo(5.51573, 8.79388);
    p.cubicTo(5.51573, 7.99744, 9.49774, 7.99744, 9.49774, 8.79388);
    p.lineTo(9.49774, 3.4155);
    p.lineTo(12.4843, 0.825886);
    p.lineTo(2.52921, 0.825886);
    // Runs along the head's lower edge again and back across it, which draws the lines between
    // head and shaft.
    p.lineTo(5.51573, 3.4155);
    p.lineTo(9.49774, 3.4155);
    p.lineTo(2.52921, 0.825886);
    p.moveTo(5.51573, 8.79388);
    p.cubicTo(3.52472, 8.79388, 0.538185, 10.5867, 0.538185, 11.7819);
    p.lineTo(14.4753, 11.7819);
    p.cubicTo(14.4753, 10.5867, 11.4888, 8.79388, 9.49774, 8.79388);
    p.cubicTo(9.49774, 7.99744, 5.51573, 7.99744, 5.51573, 8.79388);
    // The needle: a single stroke down from the middle of the base, which closeSubpath follows
    // back up.
    p.moveTo(7.50676, 11.7819);
    p.lineTo(7.50676, 16.7619);
    p.closeSubpath();
    return p;
}

QPainterPath attachIconGraphPin()
{
    QPainterPath p;
    // Each bar starts with its own moveTo and returns to its first corner, so the four are
    // separate closed shapes and no line joins them.
    const auto bar = [&p](double x0, double y0, double x1, double y1, double x2, double y2,
                          double x3, double y3) {
        p.moveTo(x0, y0);
        p.lineTo(x1, y1);
        p.lineTo(x2, y2);
        p.lineTo(x3, y3);
        p.lineTo(x0, y0);
    };
    // Four bars of different heights on a common base line at y = 18.0023.
    bar(0.233844, 2.66238, 4.21588, 2.66388, 4.71365, 18.0023, 0.233844, 18.0023);
    bar(4.71365, 8.63531, 8.69569, 8.63531, 8.69569, 18.0023, 4.71365, 18.0023);
    bar(9.19345, 0.671869, 13.1755, 0.671869, 13.1755, 18.0023, 9.19345, 18.0023);
    bar(13.6733, 6.6443, 17.6553, 6.6443, 17.6553, 18.0023, 13.6733, 18.0023);
    p.closeSubpath();
    return p;
}

QPainterPath attachIconPaperclip()
{
    QPainterPath p;
    // The clip is a single closed outline that goes along one side of the bent wire and back along
    // the other, so filling it gives the wire itself. The two sides stay 2.4 units apart on the
    // straight parts, as between x = 19.4333 and 17.0333; move points in pairs to keep that width.
    p.moveTo(0.43333, 4.65002);
    p.lineTo(0.43333, 14.65);
    p.cubicTo(0.43333, 21.3, 19.4333, 21.3, 19.4333, 14.65);
    p.lineTo(19.4333, 6.25002);
    // The rounded outer end of the wire, where the outline turns back along the other side.
    p.cubicTo(19.4333, 5.58333, 17.0333, 5.58333, 17.0333, 6.25002);
    p.lineTo(17.0333, 15.65);
    p.cubicTo(17.0333, 19.2, 2.83333, 19.2, 2.83333, 15.65);
    p.lineTo(2.83333, 3.65002);
    p.cubicTo(2.83333, 0.866724, 13.9667, 0.866724, 13.9667, 3.65002);
    p.lineTo(13.9667, 14.65);
    p.cubicTo(13.9667, 16.6667, 5.9, 16.6667, 5.9, 14.65);
    p.lineTo(5.9, 6.25002);
    // The rounded inner end; from here the outline returns to its starting point.
    p.cubicTo(5.9, 5.41003, 3.5, 5.41003, 3.5, 6.25002);
    p.lineTo(3.5, 13.65);
    p.cubicTo(3.5, 18.1534, 16.3667, 18.1534, 16.3667, 13.65);
    p.lineTo(16.3667, 4.65002);
    p.cubicTo(16.3667, -0.926666, 0.43333, -0.926666, 0.43333, 4.65002);
    p.closeSubpath();
    return p;
}
