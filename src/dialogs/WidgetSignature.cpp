/*
 * Paints a signature's look on a white ground, the picture first and the text over it, either on
 * screen or as page shapes. Each setter stores its value and repaints at once, so the widget
 * follows every change. Both outputs run through the same draw routine, which takes its whole
 * layout from the widget's own width and height. The widget must therefore have the field's size
 * before shapes are drawn from it.
 */
#include "dialogs/WidgetSignature.h"

#include "model/PDFPaintEngine.h"

#include <QImageReader>
#include <QPainter>

#include <cmath>

WidgetSignature::WidgetSignature(QWidget *parent)
    : QWidget(parent)
{
}

void WidgetSignature::setDrawText(bool on)
{
    m_drawText = on;
    repaint();
}

void WidgetSignature::setDrawImage(bool on)
{
    m_drawImage = on;
    repaint();
}

void WidgetSignature::setStretchImage(bool on)
{
    m_stretchImage = on;
    repaint();
}

void WidgetSignature::setName(const QString &text)
{
    m_name = text;
    repaint();
}

void WidgetSignature::setSignedBy(const QString &text)
{
    m_signedBy = text;
    repaint();
}

void WidgetSignature::setEmail(const QString &text)
{
    m_email = text;
    repaint();
}

void WidgetSignature::setReason(const QString &text)
{
    m_reason = text;
    repaint();
}

void WidgetSignature::setDate(const QString &text)
{
    m_date = text;
    repaint();
}

void WidgetSignature::setFontFamily(const QString &family)
{
    m_fontFamily = family;
    repaint();
}

// A failed read also replaces the earlier picture, with a null one. The draw flag is set from the
// result, so a choice made before through setDrawImage is overwritten.
bool WidgetSignature::loadImage(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    m_image = reader.read();
    if (m_image.isNull())
        qDebug("WidgetSignature::loadImage: %s: %s", qPrintable(path),
               qPrintable(reader.errorString()));
    m_drawImage = !m_image.isNull();
    repaint();
    return m_drawImage;
}

void WidgetSignature::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    draw(painter);
}

void WidgetSignature::draw(QPainter &painter)
{
    const int w = width();
    const int h = height();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setBrush(QBrush(Qt::white));
    painter.fillRect(QRect(0, 0, w, h), Qt::white);
    // The flag alone is not enough: setDrawImage can turn it on while no picture is loaded.
    if (m_drawImage && !m_image.isNull()) {
        if (m_stretchImage) {
            painter.drawImage(QRect(0, 0, w, h), m_image);
        } else {
            // A smaller picture is centred at its own size: 80 wide in a field of 200 starts at x
            // 60. Along an axis where it is as large as the field or larger it starts at 0.
            const int x = m_image.width() < w ? int((w - m_image.width()) * 0.5) : 0;
            const int y = m_image.height() < h ? int((h - m_image.height()) * 0.5) : 0;
            painter.drawImage(QPoint(x, y), m_image);
        }
    }
    if (m_drawText) {
        // An empty value still keeps its line, so the others hold their places in the block.
        const QString details
            = m_signedBy + "\n" + m_reason + "\n" + m_email + "\n" + m_date + "\n";
        const int detailFlags = Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap;
        const int nameFlags = Qt::AlignCenter | Qt::TextWordWrap;
        QFont font(m_fontFamily);
        // Unhinted, as the page draws the same text: hinting would move stems and lines by
        // up to half a pixel, and the preview would no longer show what the page holds.
        font.setHintingPreference(QFont::PreferNoHinting);
        // Shrinks the font (in points, or in pixels) while the text does not fit. The sizes
        // go down to 1: four detail lines with a long name or address in a small field did
        // not fit at 5 points and were cut off at the field's edge, which hid the date.
        auto fit = [&](const QRect &box, const QString &text, int flags, int size, int least,
                       bool pixels, int widthMargin) {
            // At the least size the loop ends whether or not the text fits. The painter keeps the
            // last font tried, and the drawText after each call relies on that.
            for (;; --size) {
                if (pixels)
                    font.setPixelSize(size);
                else
                    font.setPointSize(size);
                painter.setFont(font);
                const QRect bounds = painter.boundingRect(box, flags, text);
                if ((bounds.width() <= box.width() - widthMargin && bounds.height() <= box.height())
                    || size <= least)
                    return size;
            }
        };
        if (h < w) {
            // In a wide field the name stands left and the details right. A width of 200 gives a
            // split of 98 and boxes 102 wide; the name must fit in 97 because of its margin of 5.
            const int split = int(std::floor(w * 0.5 - 2 + 0.5));
            const QRect box(split, 5, w - split, h - 5);
            const int size = fit(box, details, detailFlags, 20, 1, false, 0);
            painter.drawText(box, detailFlags, details);
            const QRect nameBox(0, 0, w - split, h);
            // The name starts 5 above the size found for the details and shrinks from there:
            // details at 12 let it try 17 first.
            fit(nameBox, m_name, nameFlags, size + 5, 1, false, 5);
            painter.drawText(nameBox, nameFlags, m_name);
        } else {
            // A tall or square field puts the name above the details and counts font sizes in
            // pixels instead of points.
            const int split = int(std::floor(h * 0.5 - 2 + 0.5));
            const QRect box(5, split, w - 5, h - split);
            const int size = fit(box, details, detailFlags, 20, 1, true, 0);
            painter.drawText(box, detailFlags, details);
            const QRect nameBox(0, 0, w, h - split);
            fit(nameBox, m_name, nameFlags, size + 5, 1, true, 5);
            painter.drawText(nameBox, nameFlags, m_name);
        }
    }
    painter.end();
}

void WidgetSignature::drawOnDevice(QList<PdfShape> *shapes, FontFaceList *fontFaces, double zoom,
                                   const QString &, const SysFontList *systemFonts)
{
    // The device gets the widget's size because draw measures the widget, not the device it paints
    // on.
    PDFPaintDevice device(size(), rect(), shapes, fontFaces, zoom, m_fontFamily, systemFonts);
    QPainter painter(&device);
    draw(painter);
}
