// Form fields and links are painted from their properties, never from appearance streams:
// the common frame, check boxes and radio buttons with their symbols, text fields, push
// buttons, combo and list boxes, and the two choice-field interactions of form filling.
// Also the outlines of the file-attachment icons.

#include "model/page/DocPage.h"

#include "pdf/PdfFontNames.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace {

constexpr int kRequiredFlag = 0x2;
constexpr int kMultilineFlag = 0x1000;
constexpr int kEditFlag = 0x40000;
constexpr int kCombFlags = 0x1C00000;
// Bounds the letter-spacing search of comb fields: 100 % +- this many percent.
constexpr int kCombSpacingSteps = 1000;

bool isTransparentBlack(const QColor &c)
{
    return c.isValid() && c.rgba() == 0;
}

int truncInt(double v)
{
    return saturatedInt(v);
}

// The field's font with a pixel size; sizes below 1 are raised to 1.
QFont fieldFont(const pdf_annot_props_t &a, int pixelSize)
{
    QFont font = fontFromFamilyName(a.fontName);
    font.setPixelSize(std::max(1, pixelSize));
    return font;
}

// The pixel size for a declared font size at the zoom, saturated.
int zoomedFontSize(int fontSize, double zoom)
{
    return truncInt(double(fontSize) * zoom);
}

} // namespace

void DocPage::paintFieldFrame(const PdfShape &shape, QPainter &painter, QRectF &rect, bool pressed)
{
    const pdf_annot_props_t &a = shape.m_annot;
    QBrush brush;
    if (highlightFields)
        brush = QBrush((a.fieldFlags & kRequiredFlag) ? requiredColor : highlightColor);
    else
        brush = QBrush(a.backgroundColor);

    if (shape.m_type == PdfShape::Sig) {
        QColor c = brush.color();
        if (!isTransparentBlack(c)) {
            c.setAlpha(50);
            brush.setColor(c);
        }
        if (!highlightFields && !a.signature.contents.isEmpty())
            return;
    }

    QPen pen(a.borderColor, a.borderWidth, Qt::SolidLine);
    const QString style = a.borderStyle;
    if (style == "D")
        pen.setStyle(Qt::DashLine);
    const bool styled = style != "S" && style != "D" && style != "U";

    if (pressed) {
        if (isTransparentBlack(pen.color())) {
            pen.setColor(Qt::lightGray);
            pen.setWidthF(0.3);
        } else {
            pen.setColor(pen.color().lighter(75));
        }
        if (!isTransparentBlack(brush.color()))
            brush.setColor(brush.color().lighter(75));
        else
            pen.setWidthF(pen.widthF() * 2);
    }

    painter.setBrush(brush);
    if (shape.m_type == PdfShape::Link && a.linkBorderWidth == 0)
        painter.setPen(Qt::NoPen);
    else
        painter.setPen(pen);
    if (shape.m_type == PdfShape::RadioBox)
        return;

    if (style == "U") {
        const QPen saved = painter.pen();
        painter.setPen(Qt::NoPen);
        painter.drawRect(rect);
        painter.setPen(saved);
        painter.drawLine(QPointF(rect.x(), rect.y() + rect.height()),
                         QPointF(rect.x() + rect.width(), rect.y() + rect.height()));
        return;
    }
    if (!styled) {
        painter.drawRect(rect);
        return;
    }

    painter.drawRect(rect);
    const QPen framePen = painter.pen();
    QPen line = framePen;
    line.setWidthF(1);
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
    if (style == "B") {
        rect.adjust(1, 1, -1, -1);
        line.setColor(pressed ? QColor(0xFFFFFF) : QColor(0x808080));
        painter.setPen(line);
        bottomRight();
        rect.adjust(-1, -1, 1, 1);
        line.setColor(pressed ? QColor(0x808080) : QColor(0xFFFFFF));
        painter.setPen(line);
        topLeft();
    } else if (style == "I") {
        rect.adjust(1, 1, -1, -1);
        line.setColor(QColor(0xFFFFFF));
        painter.setPen(line);
        bottomRight();
        rect.adjust(1, 1, -1, -1);
        rect.adjust(-1, -1, 1, 1);
        line.setColor(QColor(0x808080));
        painter.setPen(line);
        topLeft();
    }
    rect.adjust(-2, -2, 2, 2);
    painter.setPen(framePen);
}

void DocPage::paintCheckField(const PdfShape &shape, QPainter &painter, QRectF rect)
{
    painter.save();
    paintFieldFrame(shape, painter, rect, false);
    QRectF square = rect;
    if (square.width() > square.height()) {
        square.setX(square.x() + (square.width() - square.height()) / 2);
        square.setWidth(rect.height());
    } else if (square.height() > square.width()) {
        square.setY(square.y() + (square.height() - square.width()) / 2);
        square.setHeight(rect.width());
    }
    if (shape.m_type == PdfShape::RadioBox)
        painter.drawEllipse(square);
    const pdf_annot_props_t &a = shape.m_annot;
    if (a.checked) {
        QPen pen = painter.pen();
        if (a.styleChar == "8")
            pen.setWidthF(2.5);
        pen.setColor(a.textColor);
        painter.setPen(pen);
        painter.setBrush(QBrush(a.textColor));
        drawCheckSymbol(a.styleChar, painter, square);
    }
    painter.restore();
}

void DocPage::paintTextField(const PdfShape &shape, QPainter &painter, QRectF rect)
{
    painter.save();
    paintFieldFrame(shape, painter, rect, false);
    const pdf_annot_props_t &a = shape.m_annot;
    if (a.value.isEmpty()) {
        painter.restore();
        return;
    }
    const bool multiline = (a.fieldFlags & kMultilineFlag) != 0;
    int pixelSize;
    if (a.fontSize >= 1)
        pixelSize = zoomedFontSize(a.fontSize, zoom);
    else if (!multiline)
        pixelSize = truncInt(rect.height() / 3 * 2);
    else
        pixelSize = truncInt(zoom * 12);
    QFont font = fieldFont(a, pixelSize);
    QPen pen = painter.pen();
    pen.setColor(a.textColor);
    painter.setFont(font);
    painter.setPen(pen);

    int align;
    if (a.quadding == 1) {
        align = Qt::AlignHCenter | Qt::AlignVCenter;
    } else if (a.quadding == 2) {
        align = Qt::AlignRight;
    } else {
        align = Qt::AlignLeft;
        rect.setX(rect.x() + 2);
    }
    if (multiline) {
        rect.setY(rect.y() + 2);
        painter.drawText(rect, align, a.value);
        painter.restore();
        return;
    }
    align |= Qt::AlignVCenter;
    if (a.fontSize < 1) {
        while (pixelSize >= 2
               && painter.boundingRect(rect, align, a.value).width() > rect.width()) {
            --pixelSize;
            font.setPixelSize(pixelSize);
            painter.setFont(font);
        }
    }
    if (a.fieldFlags == kCombFlags && a.maxLength > 0) {
        QString padded = a.value;
        if (padded.size() < a.maxLength)
            padded += QString(a.maxLength - padded.size(), QLatin1Char('q'));
        double percent = 100;
        font.setLetterSpacing(QFont::PercentageSpacing, percent);
        const int target = truncInt(rect.width() - 10);
        // Narrow fields have no room to spread the characters: no spacing search then.
        if (target > 0) {
            const auto width
                = [&font, &padded] { return QFontMetrics(font).horizontalAdvance(padded); };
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
    painter.drawText(rect, align, a.value);
    painter.restore();
}

void DocPage::paintFrameOnly(const PdfShape &shape, QPainter &painter, QRectF rect)
{
    painter.save();
    paintFieldFrame(shape, painter, rect, false);
    painter.restore();
}

void DocPage::paintPushButton(const PdfShape &shape, QPainter &painter, QRectF rect, int index)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const bool pressed = index == pressedButtonIndex && pressedButtonIndex >= 0;
    paintFieldFrame(shape, painter, rect, pressed);
    const pdf_annot_props_t &a = shape.m_annot;
    QString caption = a.contents;
    if (a.highlightMode == 1 && pressed && !a.downCaption.isEmpty())
        caption = a.downCaption;
    if (!caption.isEmpty()) {
        QFont font;
        if (a.fontSize <= 0) {
            int n = truncInt(rect.height() / 3 * 2);
            font = fieldFont(a, n);
            painter.setFont(font);
            while (n >= 2
                   && painter.boundingRect(rect, Qt::AlignLeft | Qt::AlignVCenter, caption).width()
                       > rect.width()) {
                font.setPixelSize(std::max(1, --n));
                painter.setFont(font);
            }
        } else {
            font = fieldFont(a, zoomedFontSize(a.fontSize, zoom));
            painter.setFont(font);
        }
        QPen pen = painter.pen();
        pen.setColor(a.textColor);
        painter.setPen(pen);
        painter.drawText(rect, Qt::AlignHCenter | Qt::AlignVCenter, caption);
    }
    painter.restore();
}

void DocPage::paintComboBoxField(const PdfShape &shape, QPainter &painter, QRectF rect)
{
    painter.save();
    paintFieldFrame(shape, painter, rect, false);
    const QPen framePen = painter.pen();
    const pdf_annot_props_t &a = shape.m_annot;
    QString shown;
    if ((a.fieldFlags & kEditFlag) && !a.value.isEmpty())
        shown = a.value;
    else if (a.selectedIndex >= 0 && a.selectedIndex < a.optionTexts.size())
        shown = a.optionTexts.at(a.selectedIndex);
    if (!shown.isEmpty()) {
        QFont font;
        if (a.fontSize >= 1) {
            font = fieldFont(a, zoomedFontSize(a.fontSize, zoom));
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
        textRect.setX(rect.x() + a.borderWidth + 1);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
    rect.setWidth(rect.width() + 3);
    QRectF button(rect.x() + rect.width() - 25,
                  std::max(rect.y() - 4, rect.y() + (rect.height() - 20) / 2 - 4), 25, 25);
    painter.setClipRect(rect, Qt::ReplaceClip);
    button.adjust(5, 5, -5, -5);
    painter.setPen(QPen(Qt::lightGray));
    painter.setBrush(QBrush(Qt::lightGray));
    painter.drawEllipse(button);
    painter.setPen(QPen(Qt::white));
    painter.setBrush(QBrush(Qt::white));
    const int c = truncInt(button.width() / 5), d = truncInt(button.height() * 0.25);
    const QRectF t(button.x() + c + 1, button.y() + d + 2, button.width() - 2 * c - 2,
                   button.height() - 2 * d - 2);
    const QPointF arrow[3] = {QPointF(t.x(), t.y()), QPointF(t.x() + t.width(), t.y()),
                              QPointF(t.x() + t.width() / 2, t.y() + t.height())};
    painter.drawPolygon(arrow, 3);
    painter.restore();
}

namespace {

// The row height of a list box: the field's font at 12 px for automatic size.
int listRowHeight(const pdf_annot_props_t &a, double zoom)
{
    const int size = a.fontSize < 1 ? 12 : saturatedInt(double(a.fontSize) * zoom);
    return std::max(1, QFontMetrics(fieldFont(a, size)).height());
}

} // namespace

void DocPage::paintListBoxField(const PdfShape &shape, QPainter &painter, QRectF rect)
{
    painter.save();
    paintFieldFrame(shape, painter, rect, false);
    const QPen framePen = painter.pen();
    const QBrush fieldBrush = painter.brush();
    painter.setClipRect(rect, Qt::ReplaceClip);
    const pdf_annot_props_t &a = shape.m_annot;
    if (!a.optionTexts.isEmpty()) {
        const int size = a.fontSize < 1 ? 12 : zoomedFontSize(a.fontSize, zoom);
        const QFont font = fieldFont(a, size);
        painter.setFont(font);
        QPen textPen = framePen;
        textPen.setColor(a.textColor);
        const int rowHeight = std::max(1, QFontMetrics(font).height());
        for (int i = 0; i < a.optionTexts.size(); ++i) {
            const QRectF row(rect.x(), rect.y() + double(i) * rowHeight, rect.width(), rowHeight);
            if (row.top() > rect.y() + rect.height())
                break;
            if (i == a.selectedIndex) {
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

void DocPage::listBoxFieldMouseDown(PdfShape &shape, QPoint point, int index)
{
    const pdf_annot_props_t &a = shape.m_annot;
    if (a.optionTexts.isEmpty())
        return;
    const int rowHeight = listRowHeight(a, zoom);
    const QRect box = shape.m_rect.toRect();
    const qint64 top = box.top();
    const qint64 fieldBottom = qint64(box.top()) + box.height();
    // Only rows of existing options that start inside the field can be clicked.
    int row = -1;
    for (int i = 0; i < a.optionTexts.size(); ++i) {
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
    pendingUndo.clear();
    pendingUndo.append(index, shape, 0);
    undoStack.push(pendingUndo);
    emit addUndo(pageId);
    shape.m_annot.selectedIndex = row;
    update(shape.m_hitRect);
}

// ---- check symbols ----

void drawCheckSymbol(const QString &styleChar, QPainter &painter, QRectF &rect)
{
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
    path.closeSubpath();
    return path;
}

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
    QPainterPath p;
    p.moveTo(6.52365, 0.374876);
    p.lineTo(0.550607, 8.34286);
    p.lineTo(4.53263, 16.3109);
    p.lineTo(16.4787, 16.3109);
    p.lineTo(16.4787, 0.374876);
    p.lineTo(6.52365, 0.374876);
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
    p.lineTo(5.51573, 3.4155);
    p.lineTo(9.49774, 3.4155);
    p.lineTo(2.52921, 0.825886);
    p.moveTo(5.51573, 8.79388);
    p.cubicTo(3.52472, 8.79388, 0.538185, 10.5867, 0.538185, 11.7819);
    p.lineTo(14.4753, 11.7819);
    p.cubicTo(14.4753, 10.5867, 11.4888, 8.79388, 9.49774, 8.79388);
    p.cubicTo(9.49774, 7.99744, 5.51573, 7.99744, 5.51573, 8.79388);
    p.moveTo(7.50676, 11.7819);
    p.lineTo(7.50676, 16.7619);
    p.closeSubpath();
    return p;
}

QPainterPath attachIconGraphPin()
{
    QPainterPath p;
    const auto bar = [&p](double x0, double y0, double x1, double y1, double x2, double y2,
                          double x3, double y3) {
        p.moveTo(x0, y0);
        p.lineTo(x1, y1);
        p.lineTo(x2, y2);
        p.lineTo(x3, y3);
        p.lineTo(x0, y0);
    };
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
    p.moveTo(0.43333, 4.65002);
    p.lineTo(0.43333, 14.65);
    p.cubicTo(0.43333, 21.3, 19.4333, 21.3, 19.4333, 14.65);
    p.lineTo(19.4333, 6.25002);
    p.cubicTo(19.4333, 5.58333, 17.0333, 5.58333, 17.0333, 6.25002);
    p.lineTo(17.0333, 15.65);
    p.cubicTo(17.0333, 19.2, 2.83333, 19.2, 2.83333, 15.65);
    p.lineTo(2.83333, 3.65002);
    p.cubicTo(2.83333, 0.866724, 13.9667, 0.866724, 13.9667, 3.65002);
    p.lineTo(13.9667, 14.65);
    p.cubicTo(13.9667, 16.6667, 5.9, 16.6667, 5.9, 14.65);
    p.lineTo(5.9, 6.25002);
    p.cubicTo(5.9, 5.41003, 3.5, 5.41003, 3.5, 6.25002);
    p.lineTo(3.5, 13.65);
    p.cubicTo(3.5, 18.1534, 16.3667, 18.1534, 16.3667, 13.65);
    p.lineTo(16.3667, 4.65002);
    p.cubicTo(16.3667, -0.926666, 0.43333, -0.926666, 0.43333, 4.65002);
    p.closeSubpath();
    return p;
}
