// Form-field painters shared by the page view and the PDF writer's appearance streams: the
// common frame, text fields, push buttons and list boxes. The view paints at its zoom with
// its form highlighting; the writer paints at zoom 1 onto the shape-collecting device.

#include "model/PdfShape.h"
#include "model/page/DocPage.h"
#include "pdf/PdfFontNames.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kRequiredFlag = 0x2;
constexpr int kMultilineFlag = 0x1000;
constexpr int kCombFlags = 0x1C00000;
// Bounds the letter-spacing search of comb fields: 100 % +- this many percent.
constexpr int kCombSpacingSteps = 1000;

// True for a valid colour with all four channels at 0, which the frame painter takes to mean no
// border or no background. QColor(255, 0, 0, 0) is just as invisible but does not count, and
// neither does an invalid colour.
bool isTransparentBlack(const QColor &c)
{
    return c.isValid() && c.rgba() == 0;
}

// The pixel size for a declared font size at the zoom, saturated.
int zoomedFontSize(int fontSize, double zoom)
{
    return saturatedInt(double(fontSize) * zoom);
}

} // namespace

QFont fieldFont(const pdf_annot_props_t &a, int pixelSize)
{
    QFont font = fontFromFamilyName(a.fontName);
    // QFont rejects pixel sizes of 0 or less and would keep its earlier size, so a field too small
    // for its text still gets a 1-pixel font.
    font.setPixelSize(std::max(1, pixelSize));
    return font;
}

int fieldListRowHeight(const pdf_annot_props_t &a, double scale)
{
    // paintListBoxAppearance picks the font of its rows by the same rule. Change both together, or
    // the rows no longer fit their text.
    const int size = a.fontSize < 1 ? 12 : zoomedFontSize(a.fontSize, scale);
    return std::max(1, QFontMetrics(fieldFont(a, size)).height());
}

// Sets the painter's brush and pen and leaves them set on return, without save or restore. The
// text, button and list painters save first, call this, and then build their own pens from what it
// left. A signed signature field returns before either is set.
void PdfShape::paintAppearanceFrame(QPainter &painter, QRectF &rect, bool pressed,
                                    const field_view_t &view) const
{
    const pdf_annot_props_t &a = m_annot;
    QBrush brush;
    // The highlight colour takes the place of the field's own background instead of being laid
    // over it.
    if (view.highlightFields)
        brush = QBrush((a.fieldFlags & kRequiredFlag) ? view.requiredColor : view.highlightColor);
    else
        brush = QBrush(a.backgroundColor);

    if (m_type == Sig) {
        QColor c = brush.color();
        // Alpha 50 of 255 lets the page show through a signature field. A background that is
        // already transparent black is left alone, since raising its alpha would turn it into a
        // grey veil.
        if (!isTransparentBlack(c)) {
            c.setAlpha(50);
            brush.setColor(c);
        }
        // A signature that has contents gets no frame unless highlighting is on. The return comes
        // before the painter is touched, so rect, pen and brush stay the caller's.
        if (!view.highlightFields && !a.signature.contents.isEmpty())
            return;
    }

    // The border's width is in points: at the view's zoom it is as wide as other readers
    // draw it, and the writer (zoom 1) gets it in points.
    const double unit = view.zoom > 0 && std::isfinite(view.zoom) ? view.zoom : 1.0;
    QPen pen(a.borderColor, a.borderWidth * unit, Qt::SolidLine);
    pen.setJoinStyle(Qt::MiterJoin); // square corners, as a stroked rectangle has by default
    const QString style = a.borderStyle;
    if (style == "D")
        pen.setStyle(Qt::DashLine);
    const bool styled = style != "S" && style != "D" && style != "U";

    if (pressed) {
        // A pressed field without a visible border gets a thin grey one, so that the press shows.
        if (isTransparentBlack(pen.color())) {
            pen.setColor(Qt::lightGray);
            pen.setWidthF(0.3);
        } else {
            // A factor below 100 makes lighter() darken: 75 takes a brightness of 200 down to
            // about 150.
            pen.setColor(pen.color().lighter(75));
        }
        if (!isTransparentBlack(brush.color()))
            brush.setColor(brush.color().lighter(75));
        else
            pen.setWidthF(pen.widthF() * 2);
    }

    painter.setBrush(brush);
    if (m_type == Link && a.linkBorderWidth == 0)
        painter.setPen(Qt::NoPen);
    else
        painter.setPen(pen);
    // A radio box gets its brush and pen set here but no rectangle drawn, and rect stays as it
    // was.
    if (m_type == RadioBox)
        return;

    // The border is stroked inside the rectangle, as field appearances draw it: a stroke
    // centred on the edge would stand half outside the field and show half as wide.
    const double inset = painter.pen().style() == Qt::NoPen ? 0.0 : painter.pen().widthF() / 2;
    // The background fills the whole rectangle without an outline, then a single line is drawn
    // along the bottom. For a pen 2 wide and a bottom edge at 20, the line runs at 19 and covers
    // 18 to 20.
    if (style == "U") {
        const QPen saved = painter.pen();
        painter.setPen(Qt::NoPen);
        painter.drawRect(rect);
        painter.setPen(saved);
        const double y = rect.y() + rect.height() - inset;
        painter.drawLine(QPointF(rect.x(), y), QPointF(rect.x() + rect.width(), y));
        return;
    }
    {
        // Fill and outline are two passes because they use different rectangles: the fill reaches
        // the field's edge, while the outline is moved in by half its width. Pen and brush are put
        // back afterwards for the code that follows and for the callers.
        const QPen saved = painter.pen();
        const QBrush face = painter.brush();
        painter.setPen(Qt::NoPen);
        painter.drawRect(rect);
        painter.setPen(saved);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect.adjusted(inset, inset, -inset, -inset));
        painter.setBrush(face);
    }
    if (!styled)
        return;

    const QPen framePen = painter.pen();
    // The inner edges keep the border's other pen settings but are one point wide, whatever the
    // border's width.
    QPen line = framePen;
    line.setWidthF(unit);
    // Both lambdas hold rect by reference and read it when called, so the adjust() calls between
    // them decide where each edge lands.
    const auto bottomRight = [&painter, &rect] {
        const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
        painter.drawLine(QPointF(x, y + h), QPointF(x + w, y + h));
        painter.drawLine(QPointF(x + w, y + h), QPointF(x + w, y));
    };
    const auto topLeft = [&painter, &rect] {
        const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
        painter.drawLine(QPointF(x + w, y), QPointF(x, y));
        painter.drawLine(QPointF(x, y), QPointF(x, y + h));
    };
    // Beveled: the grey bottom and right edges lie one unit inside the rectangle, the white top
    // and left edges on it. Pressing swaps the two colours, so the button looks sunk.
    if (style == "B") {
        rect.adjust(unit, unit, -unit, -unit);
        line.setColor(pressed ? QColor(0xFFFFFF) : QColor(0x808080));
        painter.setPen(line);
        bottomRight();
        rect.adjust(-unit, -unit, unit, unit);
        line.setColor(pressed ? QColor(0x808080) : QColor(0xFFFFFF));
        painter.setPen(line);
        topLeft();
    } else if (style == "I") {
        // Inset: both pairs of edges lie one unit inside, and the colours are the same whether
        // pressed or not. The rectangle leaves this branch one unit smaller on each side.
        rect.adjust(unit, unit, -unit, -unit);
        line.setColor(QColor(0xFFFFFF));
        painter.setPen(line);
        bottomRight();
        rect.adjust(unit, unit, -unit, -unit);
        rect.adjust(-unit, -unit, unit, unit);
        line.setColor(QColor(0x808080));
        painter.setPen(line);
        topLeft();
    }
    // Beveled and unknown styles arrive here with the original rectangle and hand it back two
    // units larger on each side; inset hands it back one unit larger. At zoom 1, (10, 10, 100, 20)
    // becomes (8, 8, 104, 24) for B and (9, 9, 102, 22) for I. Callers lay out their content in
    // this grown rectangle.
    rect.adjust(-2 * unit, -2 * unit, 2 * unit, 2 * unit);
    painter.setPen(framePen);
}

void paintTextFieldAppearance(const PdfShape &shape, QPainter &painter, QRectF &rect,
                              const field_view_t &view)
{
    painter.save();
    shape.paintAppearanceFrame(painter, rect, false, view);
    const pdf_annot_props_t &a = shape.m_annot;
    // An empty value still gets its frame, and rect may still have grown.
    if (a.value.isEmpty()) {
        painter.restore();
        return;
    }
    const bool multiline = (a.fieldFlags & kMultilineFlag) != 0;
    int pixelSize;
    // A declared size wins. Otherwise a single line takes two thirds of the height left by the
    // frame, so a beveled field 20 high at zoom 1 has grown to 24 and starts at 16 pixels.
    // Multiline text takes 12 points.
    if (a.fontSize >= 1)
        pixelSize = zoomedFontSize(a.fontSize, view.zoom);
    else if (!multiline)
        pixelSize = saturatedInt(rect.height() / 3 * 2);
    else
        pixelSize = saturatedInt(view.zoom * 12);
    QFont font = fieldFont(a, pixelSize);
    QPen pen = painter.pen();
    pen.setColor(a.textColor);
    painter.setFont(font);
    painter.setPen(pen);

    // The text is laid out in a copy: the frame's rectangle is what the caller gets back. Its
    // margin is two points at any zoom.
    QRectF box = rect;
    const double margin = 2 * (view.zoom > 0 && std::isfinite(view.zoom) ? view.zoom : 1.0);
    int align;
    if (a.quadding == 1) {
        align = Qt::AlignHCenter | Qt::AlignVCenter;
    } else if (a.quadding == 2) {
        align = Qt::AlignRight;
    } else {
        align = Qt::AlignLeft;
        // setX() moves the left edge and keeps the right one, so the margin also narrows the room
        // that the fitting below measures against.
        box.setX(box.x() + margin);
    }
    // Multiline text is finished here: neither the shrinking nor the comb spacing below applies to
    // it.
    if (multiline) {
        box.setY(box.y() + margin);
        painter.drawText(box, align, a.value);
        painter.restore();
        return;
    }
    align |= Qt::AlignVCenter;
    if (a.fontSize < 1) {
        // An automatic size shrinks pixel by pixel until the value fits or the size reaches 1. The
        // painter needs the new font on each pass, because boundingRect() measures with the
        // painter's font and not with this local one.
        while (pixelSize >= 2 && painter.boundingRect(box, align, a.value).width() > box.width()) {
            --pixelSize;
            font.setPixelSize(pixelSize);
            painter.setFont(font);
        }
    }
    if (a.fieldFlags == kCombFlags && a.maxLength > 0) {
        // Spacing is measured on the value filled up to maxLength, so it hardly depends on how
        // much has been typed: "AB" with a maximum of 5 is measured as "ABqqq". The padding is
        // never drawn.
        QString padded = a.value;
        if (padded.size() < a.maxLength)
            padded += QString(a.maxLength - padded.size(), QLatin1Char('q'));
        double percent = 100;
        font.setLetterSpacing(QFont::PercentageSpacing, percent);
        const int target = saturatedInt(box.width() - 10);
        // Narrow fields have no room to spread the characters: no spacing search then.
        if (target > 0) {
            const auto width
                = [&font, &padded] { return QFontMetrics(font).horizontalAdvance(padded); };
            // Spacing starts at 100 percent and moves one percent a step until the width crosses
            // the target. Widening can overshoot by part of a step. The step limit ends the search
            // when the width stops responding.
            if (width() > target) {
                for (int step = 0; step < kCombSpacingSteps && width() > target && percent > 1;
                     ++step)
                    font.setLetterSpacing(QFont::PercentageSpacing, --percent);
            } else if (width() < target) {
                for (int step = 0; step < kCombSpacingSteps && width() < target; ++step)
                    font.setLetterSpacing(QFont::PercentageSpacing, ++percent);
            }
        }
        painter.setFont(font);
    }
    // Draws the value itself, not the padded text used for measuring.
    painter.drawText(box, align, a.value);
    painter.restore();
}

void pushButtonLayout(const pdf_annot_props_t &a, const QRectF &box, const QSizeF &captionSize,
                      double zoom, QRectF &iconRect, QRectF &captionRect)
{
    const pdf_button_icon_t &icon = a.buttonIcon;
    iconRect = QRectF();
    captionRect = box;
    // Until an icon is placed, the caption has the whole box and the icon none. The negated test
    // also turns away a zoom that is not a number.
    if (!icon.hasIcon() || !(zoom > 0))
        return;
    // The icon stays inside the border unless it is asked to fit the whole rectangle.
    const bool doubleBorder = a.borderStyle == QLatin1String("B") || a.borderStyle == "I";
    // Beveled and inset borders take up twice their width: width 1 keeps the icon 2 away from each
    // side.
    const double inset = icon.fitBounds ? 0 : std::max(0, a.borderWidth) * (doubleBorder ? 2 : 1);
    QRectF room = box.adjusted(inset, inset, -inset, -inset);
    if (room.width() <= 0 || room.height() <= 0)
        return;
    // The caption can take at most the whole room. The check above also keeps the upper bounds
    // positive, as std::clamp needs.
    const double ch = std::clamp(captionSize.height(), 0.0, room.height());
    const double cw = std::clamp(captionSize.width(), 0.0, room.width());
    // Position 1 shows the icon alone; 2 to 5 put the caption below, above, right or left of it.
    // With a room of 100 by 40 and a caption 12 high, position 2 leaves the icon 100 by 28 and the
    // caption the strip beneath. For other values both share the space, and the caption is painted
    // over the icon.
    switch (icon.position) {
    case 1:
        captionRect = QRectF();
        break;
    case 2:
        room.setBottom(room.bottom() - ch);
        captionRect = QRectF(room.left(), room.bottom(), room.width(), ch);
        break;
    case 3:
        room.setTop(room.top() + ch);
        captionRect = QRectF(room.left(), room.top() - ch, room.width(), ch);
        break;
    case 4:
        room.setRight(room.right() - cw);
        captionRect = QRectF(room.right(), room.top(), cw, room.height());
        break;
    case 5:
        room.setLeft(room.left() + cw);
        captionRect = QRectF(room.left() - cw, room.top(), cw, room.height());
        break;
    default:
        break;
    }
    const double iw = icon.box.width() * zoom;
    const double ih = icon.box.height() * zoom;
    // The caption may have used up the room. It then keeps its place and the icon is left out.
    if (room.width() <= 0 || room.height() <= 0)
        return;
    double sx = room.width() / iw;
    double sy = room.height() / ih;
    // One side too large is enough to count as bigger, but both must be short to count as smaller.
    const bool bigger = iw > room.width() || ih > room.height();
    const bool smaller = iw < room.width() && ih < room.height();
    // A scales in every case, B when the icon is too big, S when it is too small; otherwise it
    // keeps its own size. A proportional icon of 50 by 20 in a room of 100 by 28 has factors 2 and
    // 1.4, takes the lesser and becomes 70 by 28. With alignX at 0.5 the 30 left over puts 15 on
    // each side.
    const bool scaled = icon.scaleWhen == 'A' || (icon.scaleWhen == 'B' && bigger)
        || (icon.scaleWhen == 'S' && smaller);
    if (!scaled)
        sx = sy = 1;
    else if (icon.proportional)
        sx = sy = std::min(sx, sy);
    const double w = iw * sx;
    const double h = ih * sy;
    // The room left over is shared out as asked: alignY is the share below the icon.
    iconRect = QRectF(room.x() + (room.width() - w) * icon.alignX,
                      room.y() + (room.height() - h) * (1 - icon.alignY), w, h);
}

void PdfShape::paintPushButtonAppearance(QPainter &painter, QRectF &rect, bool pressed,
                                         const field_view_t &view, QRectF *iconPlace) const
{
    const pdf_annot_props_t &a = m_annot;
    const pdf_button_icon_t &icon = a.buttonIcon;
    // Cleared first, so that a caller sees an empty place when the button is drawn from its kept
    // appearance or has no icon.
    if (iconPlace)
        *iconPlace = QRectF();
    // Unchanged since it was read, the button looks as the file draws it (the same
    // appearance a save keeps); pressed, it is shaded.
    if (!icon.appearance.isNull() && !a.keptAppearanceKey.isEmpty()
        && a.keptAppearanceKey == widgetAppearanceKey(a)) {
        // The key is computed afresh from the current properties, so an edit that alters it moves
        // the button to the painting below. This branch draws no frame and leaves rect unchanged.
        painter.save();
        // The highlight goes beneath the picture, so it shows where the picture is transparent.
        if (view.highlightFields) {
            painter.fillRect(
                rect, (a.fieldFlags & kRequiredFlag) ? view.requiredColor : view.highlightColor);
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(rect, icon.appearance);
        if (pressed)
            painter.fillRect(rect, QColor(0, 0, 0, 48));
        painter.restore();
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    paintAppearanceFrame(painter, rect, pressed, view);
    QString caption = a.contents;
    if (a.highlightMode == 1 && pressed && !a.downCaption.isEmpty())
        caption = a.downCaption;
    if (!caption.isEmpty()) {
        QFont font;
        if (a.fontSize <= 0) {
            // Starts at two thirds of the height, 20 pixels for a button 30 high, and is then
            // reduced until the caption fits the width.
            int n = saturatedInt(rect.height() / 3 * 2);
            // A caption beside, above or below an icon leaves it room: 12 points at most.
            if (icon.hasIcon() && icon.position >= 2 && icon.position <= 5)
                n = std::min(n, saturatedInt(12 * view.zoom));
            font = fieldFont(a, n);
            painter.setFont(font);
            while (n >= 2
                   && painter.boundingRect(rect, Qt::AlignLeft | Qt::AlignVCenter, caption).width()
                       > rect.width()) {
                font.setPixelSize(std::max(1, --n));
                painter.setFont(font);
            }
        } else {
            font = fieldFont(a, zoomedFontSize(a.fontSize, view.zoom));
            painter.setFont(font);
        }
    }
    // The icon and the caption share the rectangle as the button lays them out.
    QRectF captionRect = rect;
    if (icon.hasIcon()) {
        // Measured with the painter's font, so this must come after the font has been chosen and
        // set above.
        const QSizeF captionSize = caption.isEmpty()
            ? QSizeF()
            : painter.boundingRect(rect, Qt::AlignCenter, caption).size();
        QRectF iconRect;
        pushButtonLayout(a, rect, captionSize, view.zoom, iconRect, captionRect);
        // The place is reported even when there is no image to draw, so a caller can put the icon
        // there itself.
        if (iconPlace)
            *iconPlace = iconRect;
        if (!icon.image.isNull() && !iconRect.isEmpty()) {
            painter.save();
            // An icon that is not scaled can be larger than its room and would spill over the
            // button's edge. Intersecting keeps the clip already set, and the inner save and
            // restore keep this clip and the smoothing away from the caption.
            painter.setClipRect(rect, Qt::IntersectClip);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(iconRect, icon.image);
            painter.restore();
        }
    }
    // The caption's place is empty when the layout shows the icon alone.
    if (!caption.isEmpty() && !captionRect.isEmpty()) {
        QPen pen = painter.pen();
        pen.setColor(a.textColor);
        painter.setPen(pen);
        painter.drawText(captionRect, Qt::AlignHCenter | Qt::AlignVCenter, caption);
    }
    painter.restore();
}

// The rows are sized by scale and the frame by view.zoom, so a caller that paints zoomed has to
// pass both.
void PdfShape::paintListBoxAppearance(QPainter &painter, QRectF &rect, double scale,
                                      const field_view_t &view) const
{
    painter.save();
    paintAppearanceFrame(painter, rect, false, view);
    const QPen framePen = painter.pen();
    const QBrush fieldBrush = painter.brush();
    // Set after the frame, so the border is not cut and the clip is the rectangle as the frame
    // left it. It replaces the caller's clip until the restore at the end.
    painter.setClipRect(rect, Qt::ReplaceClip);
    const pdf_annot_props_t &a = m_annot;
    if (!a.optionTexts.isEmpty()) {
        const int size = a.fontSize < 1 ? 12 : zoomedFontSize(a.fontSize, scale);
        const QFont font = fieldFont(a, size);
        painter.setFont(font);
        QPen textPen = framePen;
        textPen.setColor(a.textColor);
        const int rowHeight = fieldListRowHeight(a, scale);
        for (int i = 0; i < a.optionTexts.size(); ++i) {
            const QRectF row(rect.x(), rect.y() + double(i) * rowHeight, rect.width(), rowHeight);
            // Rows start at the top of the field, so the first one past the bottom ends the loop.
            // A row that is partly visible is still drawn and cut by the clip.
            if (row.top() > rect.y() + rect.height())
                break;
            // A row counts as selected if either the single index or the list of indices names it.
            if (i == a.selectedIndex || a.selectedIndices.contains(i)) {
                // The bar is outlined with the text pen, which has the border's width and style in
                // the text colour.
                painter.setPen(textPen);
                painter.setBrush(QColor(153, 193, 218));
                painter.drawRect(row);
            } else {
                painter.setBrush(fieldBrush);
            }
            painter.setPen(textPen);
            painter.drawText(row, Qt::AlignLeft | Qt::AlignVCenter, a.optionTexts.at(i));
        }
    }
    painter.restore();
}
