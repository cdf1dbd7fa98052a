// The page's part of the exports to XPS, HTML and DOCX: the shapes each format takes, in
// list order, in page units.

#include "model/page/DocPage.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {

// Text the exporters can write: characters, glyph positions and a font to draw them with.
bool exportableText(const PdfShape &s)
{
    if (s.m_text.isEmpty() || s.m_glyphs.isEmpty())
        return false;
    if (s.m_isType3)
        return s.type3Font() != nullptr;
    return s.m_fontIndex >= 0 && s.ftFace() != nullptr;
}

// The text a text field or a combo box shows (the value; for a combo box the display text
// of its chosen option), as a text run placed as the field paints it: left in the field,
// centred on its height, in the field's font and colour. False for other shapes and fields
// that show nothing.
bool isValueField(const PdfShape &s)
{
    return s.m_type == PdfShape::TextField || s.m_type == PdfShape::ComboBox;
}

bool fieldValueRun(const PdfShape &s, PdfShape &run)
{
    if (!isValueField(s))
        return false;
    const pdf_annot_props_t &a = s.m_annot;
    QString text = a.value;
    if (s.m_type == PdfShape::ComboBox && a.selectedIndex >= 0
        && a.selectedIndex < a.optionTexts.size())
        text = a.optionTexts.at(a.selectedIndex);
    text = text.simplified();
    const QRectF r = a.rect;
    if (text.isEmpty() || !r.isValid())
        return false;
    const int size = a.fontSize >= 1 ? std::min(a.fontSize, 1000)
                                     : int(std::clamp(r.height() * 0.7, 4.0, 24.0));
    const QFontMetricsF metrics(fieldFont(a, size));
    double x = r.left() + 2;
    const double baseline = r.top() + (r.height() + metrics.ascent() - metrics.descent()) / 2;
    run.m_glyphs.clear();
    for (const QChar c : std::as_const(text)) {
        glyph_pos_t g;
        g.x = x;
        g.y = baseline;
        const double advance = metrics.horizontalAdvance(c);
        g.width = qint32(std::lround(advance * 1000 / size));
        run.m_glyphs.append(g);
        x += advance;
    }
    run.m_type = PdfShape::Text;
    run.m_text = text;
    run.m_fontSize = size;
    run.m_fontIndex = -1;
    run.m_fillColor = a.textColor.isValid() ? a.textColor : QColor(Qt::black);
    return true;
}

} // namespace

void DocPage::inWholePagePosition(const std::function<void()> &body)
{
    const double ox = cropBox.x0;
    const double oy = cropBox.y0;
    const bool wasCropped = !showMediaBox;
    const bool shifted = wasCropped && (ox != 0 || oy != 0);
    showMediaBox = true;
    if (shifted)
        shiftShapes(ox, oy);
    body();
    if (shifted)
        shiftShapes(-ox, -oy);
    showMediaBox = !wasCropped;
}

void DocPage::exportXps(XpsSink *writer)
{
    if (!writer)
        return;
    inWholePagePosition([&] {
        for (const PdfShape &s : std::as_const(shapes)) {
            switch (s.m_type) {
            case PdfShape::Image:
                if (!s.m_image.isNull())
                    writer->drawImage(s.m_pageRect, s.m_image, s.m_pageClipPath);
                break;
            case PdfShape::Text:
                if (exportableText(s))
                    writer->drawText(s);
                break;
            case PdfShape::Path:
                // The drawing of a markup annotation is written like any other path; its
                // record shape is no path and stays out.
                if (s.m_drawn)
                    writer->drawPath(s.m_brush, s.m_pen, s.m_lineStyle, s.m_pagePath,
                                     s.m_pageClipPath);
                break;
            default:
                break;
            }
        }
    });
}

void DocPage::exportHtml(HtmlSink *converter)
{
    if (!converter)
        return;
    for (const PdfShape &s : std::as_const(shapes)) {
        if (isValueField(s)) {
            PdfShape field;
            if (fieldValueRun(s, field))
                converter->addText(field.m_glyphs, field.m_text, -1, int(field.m_fontSize),
                                   field.m_fillColor);
        } else if (s.m_type == PdfShape::Image && !s.m_image.isNull()) {
            converter->addImage(s.m_pageRect, s.m_image);
        } else if (s.m_type == PdfShape::Text && !s.m_glyphs.isEmpty() && !s.m_text.isEmpty()) {
            // The size on the page: the font size through the text matrix's scale.
            const double a = s.m_textMatrix[0], b = s.m_textMatrix[1];
            const double c = s.m_textMatrix[2], d = s.m_textMatrix[3];
            const double scale = std::sqrt(std::abs(a * d - b * c));
            const int size = int(std::min(s.m_fontSize * (scale > 0 ? scale : 1.0), 100000.0));
            // The render mode decides what shows: text that does not fill (the invisible
            // text layer over a scanned page, outlined text) is written with a fill of
            // alpha 0, and outlined text with its stroke colour.
            QColor fill = s.m_fillColor;
            if (!s.textFills())
                fill.setAlpha(0);
            if (s.textStrokes())
                converter->addOutlinedText(s.m_glyphs, s.m_text, s.m_fontIndex, size, fill,
                                           s.m_strokeColor);
            else
                converter->addText(s.m_glyphs, s.m_text, s.m_fontIndex, size, fill);
        }
    }
}

void DocPage::exportDocx(DocxSink *writer)
{
    if (!writer)
        return;
    inWholePagePosition([&] {
        writer->beginPage(pageWidth, pageHeight);
        for (const PdfShape &s : std::as_const(shapes)) {
            if (isValueField(s)) {
                PdfShape field;
                if (fieldValueRun(s, field))
                    writer->addText(field);
            } else if (s.m_type == PdfShape::Image && !s.m_image.isNull())
                writer->addImage(s.m_pageRect, s.m_image);
            else if (s.m_type == PdfShape::Text && !s.m_glyphs.isEmpty() && !s.m_text.isEmpty())
                writer->addText(s);
        }
        writer->endPage();
    });
}
