// Normal appearances of links, text fields, push buttons and list boxes: the field is
// painted by the page view's own field painters (zoom 1) onto the shape-collecting paint
// device, and what they drew becomes the appearance stream: background, border and
// selection bar as rectangles, text as filled glyph outlines (or, for a face the writer does
// not hold, as text in the field's named font). Also the form's /DR fonts.

#include "writer/QPDFWriter.h"

#include "core/DebugLog.h"
#include "model/PDFPaintEngine.h"
#include "model/page/DocPage.h"
#include "pdf/PdfFontNames.h"
#include "pdf/PdfSerializer.h"
#include "pdf/PdfUtils.h"

#include <QFontMetricsF>
#include <QPainter>

#include <array>
#include <cmath>

namespace {

// The Edit flag of a combo box: its value may be a text of the user's own.
constexpr int kComboEditFlag = 0x40000;

bool isTransparent(const QColor &c)
{
    return !c.isValid() || c.alpha() == 0;
}

// WinAnsiEncoding codes 0x80..0x9F; 0 where the code is unused.
constexpr std::array<char16_t, 32> kWinAnsiHigh
    = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
       0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
       0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

int winAnsiCode(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 0x20 && u < 0x7f) || (u >= 0xa0 && u <= 0xff))
        return u;
    for (int i = 0; i < int(kWinAnsiHigh.size()); ++i) {
        if (kWinAnsiHigh[size_t(i)] == u && u != 0)
            return 0x80 + i;
    }
    return -1;
}

namespace {

// The character a WinAnsiEncoding code stands for (a null character for an unused code).
QChar winAnsiChar(int code)
{
    if (code >= 0x80 && code < 0xa0)
        return QChar(kWinAnsiHigh[size_t(code - 0x80)]);
    return QChar(char16_t(code));
}

bool isStandardFont(const QString &postScriptName)
{
    static const char *const names[]
        = {"Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
           "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
           "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
           "Symbol",      "ZapfDingbats"};
    for (const char *name : names) {
        if (postScriptName == QLatin1String(name))
            return true;
    }
    return false;
}

void appendRgbDict(PdfByteStream &s, const QColor &c)
{
    const QColor rgb = c.toRgb();
    s.appendDictNumber(rgb.red() / 255.0)
        .appendDictNumber(rgb.green() / 255.0)
        .appendDictNumber(rgb.blue() / 255.0);
}

// Glyph outlines of one collected text run at its positions, top-down.
void appendRunOutlines(PdfByteStream &s, const PdfShape &run, FontFaceList &faces, bool anyFace)
{
    const int count = int(qMin(run.m_glyphIds.size(), run.m_text.size()));
    const int glyphs = int(qMin<qsizetype>(count, run.m_glyphs.size()));
    const FT_Long scale = 64;
    for (int k = 0; k < glyphs; ++k) {
        int g = run.m_glyphIds.at(k);
        // A ligature's further characters are drawn by the glyph before them.
        if (g == gfx_glyph_continuation)
            continue;
        FT_Face face = (g > 0 && !anyFace) ? faces.faceAt(run.m_fontIndex) : nullptr;
        if (!face) {
            face = faces.faceAt(0);
            g = 0;
        }
        if (!face)
            continue;
        FontFaceLocker lock(face);
        FT_Set_Char_Size(face, 0x10000, 0x10000, 72, 72);
        FT_Matrix m;
        m.xx = FT_Fixed(run.fontSize() * 64);
        m.yy = m.xx;
        m.xy = 0;
        m.yx = 0;
        FT_Set_Transform(face, &m, nullptr);
        if (g == 0)
            g = int(FT_Get_Char_Index(face, run.m_text.at(k).unicode()));
        const bool loaded = !FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)
            && !FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
        if (loaded && face->glyph->bitmap.rows > 0 && face->glyph->bitmap.width > 0) {
            // Render again from the outline: rendering replaced the slot's outline.
            FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
            QPainterPath path;
            const FT_Long units = FT_Long(face->units_per_EM) * scale;
            appendGlyphOutline(face, face->glyph,
                               QPointF(run.m_glyphs.at(k).x, run.m_glyphs.at(k).y), path, units,
                               units);
            s.appendBytes(pathToContent(path));
        }
        FT_Set_Transform(face, nullptr, nullptr);
    }
}

} // namespace

int QPDFWriter::formFontObject(const QString &postScriptName)
{
    const auto found = m_formFonts.constFind(postScriptName);
    if (found != m_formFonts.cend())
        return found.value();
    const int n = beginObject(-1, true);
    m_formFonts.insert(postScriptName, n);
    const QByteArray base = pdfUtf8NameText(postScriptName);
    if (isStandardFont(postScriptName)) {
        const bool symbolic = postScriptName == QLatin1String("Symbol")
            || postScriptName == QLatin1String("ZapfDingbats");
        writeRaw("<</Type/Font/Subtype/Type1/BaseFont" + base
                 + (symbolic ? QByteArray() : QByteArray("/Encoding/WinAnsiEncoding"))
                 + ">>\nendobj\n");
        return n;
    }
    // Another font is named, not embedded: its widths are those of the face we show it in.
    QFont font = fontFromFamilyName(standardFontDisplayName(postScriptName));
    font.setPixelSize(1000);
    const QFontMetricsF metrics(font);
    const int descriptor = m_nextObject++;
    writeRaw("<</Type/Font/Subtype/TrueType/BaseFont" + base
             + "/FirstChar 32/LastChar 255/Encoding/WinAnsiEncoding/Widths[");
    for (int code = 32; code <= 255; ++code) {
        const QChar c = winAnsiChar(code);
        const int w = c.isNull() ? 0 : qRound(metrics.horizontalAdvance(c));
        xprintf("%d ", w);
    }
    xprintf("]/FontDescriptor %d 0 R>>\nendobj\n", descriptor);
    beginObject(descriptor, true);
    const int ascent = qRound(metrics.ascent());
    const int descent = -qRound(metrics.descent());
    const int flags = 32 | (font.italic() ? 64 : 0);
    writeRaw("<</Type/FontDescriptor/FontName" + base);
    xprintf("/Flags %d/FontBBox[0 %d %d %d]/ItalicAngle %d/Ascent %d/Descent %d/CapHeight %d"
            "/StemV %d>>\nendobj\n",
            flags, descent, qRound(metrics.maxWidth()), ascent, font.italic() ? -12 : 0, ascent,
            descent, qRound(metrics.capHeight()), font.bold() ? 120 : 80);
    return n;
}

QByteArray fieldAppearanceContent(QPDFWriter &writer, const pdf_annot_props_t &r,
                                  const QString &fontName, const QByteArray &iconResource)
{
    PdfShape shape(PdfShape::None, QColor(), QString(), QRectF());
    shape.m_annot = r;
    // The appearance is built from the properties; the icon goes in as its own form, not as
    // the pixels the view draws.
    shape.m_annot.edit().buttonIcon.appearance = QImage();
    shape.m_annot.edit().buttonIcon.image = QImage();
    QRectF iconPlace;
    // R is the form's /BBox: the background, border, rows and the text's flip are measured
    // in it. The painters take a copy each, since drawing a frame moves the rectangle it is
    // handed (a bevelled border leaves it grown by the bevel).
    const QRectF R(0, 0, r.rect.width(), r.rect.height());
    QList<PdfShape> collected;
    {
        const int w = saturatedInt(r.rect.width());
        const int h = saturatedInt(r.rect.height());
        PDFPaintDevice device(QSize(qMax(1, w + 10), qMax(1, h + 10)), QRect(0, 0, w, h),
                              &collected, &writer.m_fallbackFaces, 1.0, QString(),
                              writer.m_systemFonts);
        QPainter painter;
        if (painter.begin(&device)) {
            switch (r.kind) {
            case 2: {
                shape.m_type = PdfShape::PushButton;
                QRectF copy = R;
                shape.paintPushButtonAppearance(painter, copy, false, field_view_t(), &iconPlace);
                break;
            }
            case 6: {
                shape.m_type = PdfShape::ListBox;
                QRectF copy = R;
                shape.paintListBoxAppearance(painter, copy, 1.0);
                break;
            }
            case 1: {
                shape.m_type = PdfShape::TextField;
                QRectF copy = R;
                paintTextFieldAppearance(shape, painter, copy);
                break;
            }
            case 5: {
                // A combo box shows its value on one line, as a text field would: the edited
                // text of an editable one, else the chosen option's text.
                shape.m_type = PdfShape::TextField;
                pdf_annot_props_t &a = shape.m_annot.edit();
                if (!((r.fieldFlags & kComboEditFlag) && !r.value.isEmpty())) {
                    a.value = r.selectedIndex >= 0 && r.selectedIndex < r.optionTexts.size()
                        ? r.optionTexts.at(r.selectedIndex)
                        : r.value;
                }
                a.fieldFlags = 0;
                a.maxLength = 0;
                QRectF copy = R;
                paintTextFieldAppearance(shape, painter, copy);
                break;
            }
            default:
                break;
            }
            painter.end();
        } else {
            debugLog("fieldAppearanceContent: cannot paint the field");
        }
    }

    QByteArray out;
    PdfByteStream s(&out);
    char wText[256], hText[256];
    const QByteArray W = formatDictNumber(R.width(), wText);
    const QByteArray Hh = formatDictNumber(R.height(), hText);
    if (!isTransparent(r.backgroundColor)) {
        s.appendLiteral("q ");
        appendRgbDict(s, r.backgroundColor);
        s.appendLiteral("rg 0 0 ").appendBytes(W).appendBytes(Hh).appendLiteral("re f Q \n");
    }
    // A link shows its border only with a border width, as the page view does.
    const bool border = !isTransparent(r.borderColor) && (r.kind != 0 || r.linkBorderWidth > 0);
    if (border) {
        s.appendLiteral("q ");
        appendRgbDict(s, r.borderColor);
        s.appendLiteral("RG 0 0 ").appendBytes(W).appendBytes(Hh).appendLiteral("re s Q \n");
    }
    // The icon's form box is mapped onto the place the layout gave it (the content's y axis
    // points up).
    const QRectF &box = r.buttonIcon.box;
    if (!iconResource.isEmpty() && !iconPlace.isEmpty() && box.width() > 0 && box.height() > 0) {
        const double sx = iconPlace.width() / box.width();
        const double sy = iconPlace.height() / box.height();
        const double bottom = R.height() - iconPlace.bottom();
        s.appendLiteral("q ");
        s.appendBytes(pdfMatrixOperator(float(sx), 0, 0, float(sy),
                                        float(iconPlace.x() - box.x() * sx),
                                        float(bottom - box.y() * sy)));
        s.appendBytes(iconResource).appendLiteral(" Do Q\n");
    }
    if (r.kind == 6 && !r.optionTexts.isEmpty()) {
        // Every chosen row gets the bar (a list may allow several choices).
        const int lh = fieldListRowHeight(r, 1.0);
        for (int i = 0; i < r.optionTexts.size(); ++i) {
            const double t = double(i) * lh;
            if (t > R.y() + R.height())
                break;
            if (i == r.selectedIndex || r.selectedIndices.contains(i)) {
                s.appendLiteral("q 0.6000 0.7569 0.8549 rg 0 ")
                    .appendDictNumber(R.height() - t - lh)
                    .appendBytes(W)
                    .appendDictNumber(lh)
                    .appendLiteral("re f Q \n");
                if (r.selectedIndices.isEmpty())
                    break;
            }
        }
    }

    const QColor text = r.textColor.isValid() ? r.textColor : QColor(Qt::black);
    FontFaceList &faces = writer.m_fallbackFaces;
    const bool symbolic
        = fontName == QLatin1String("Symbol") || fontName == QLatin1String("ZapfDingbats");
    for (const PdfShape &run : std::as_const(collected)) {
        if (run.type() != PdfShape::Text || run.m_glyphIds.isEmpty())
            continue;
        const bool held = run.m_fontIndex >= 0 && run.m_fontIndex < faces.count();
        // The text is written as text in the field's font (its /DA font), at the places the
        // view's layout gave its glyphs, so that readers draw it in that font and extract
        // it. That font takes WinAnsi codes: a run with a character outside them (or a
        // field in a symbol font) is drawn as outlines of the face it was laid out in.
        bool named = !symbolic;
        for (QChar c : run.m_text) {
            if (winAnsiCode(c) < 0)
                named = false;
        }
        if (named) {
            s.appendLiteral("q BT ");
            appendRgbDict(s, text);
            s.appendLiteral("rg\n").appendBytes(pdfUtf8NameText(fontName)).appendChar(' ');
            s.appendDictNumber(run.fontSize()).appendLiteral("Tf\n");
            const QList<glyph_pos_t> &p = run.m_glyphs;
            const int n = int(qMin(p.size(), run.m_text.size()));
            for (int k = 0; k < n; ++k) {
                const double tx = k == 0 ? p[0].x : p[k].x - p[k - 1].x;
                const double ty = k == 0 ? R.height() - p[0].y : p[k - 1].y - p[k].y;
                char hex[3];
                s.appendDictNumber(tx).appendDictNumber(ty).appendLiteral("Td\n<");
                s.appendLiteral(formatHex2(winAnsiCode(run.m_text.at(k)), hex));
                s.appendLiteral(">Tj\n");
            }
            s.appendLiteral("ET Q\n");
            continue;
        }
        s.appendLiteral("q ");
        appendRgbDict(s, text);
        s.appendLiteral("rg\n1 0 0 -1 0 ").appendDictNumber(R.height()).appendLiteral(" cm\n");
        appendRunOutlines(s, run, faces, !held);
        s.appendLiteral("f Q \n");
    }
    return out;
}

int QPDFWriter::writeTextAppearance(const pdf_annot_props_t &r)
{
    if (r.kind < 0 || r.kind > 6 || r.kind == 3 || r.kind == 4)
        return -1;
    const QString name = standardFontPostScriptName(r.fontName);
    // A push button keeps the icon it was read with, drawn from its form as read.
    const int icon = keptIconObject(r);
    const QByteArray content
        = fieldAppearanceContent(*this, r, name, icon > 0 ? QByteArray("/Icon") : QByteArray());
    // A link that draws nothing (no border, as most links of a document) needs no
    // appearance: readers draw a link without one from its /Border, here none. PDF/A asks
    // one of every annotation: there such links share one empty appearance, so that a
    // document with thousands of links carries no thousands of identical empty streams.
    if (r.kind == 0 && content.trimmed().isEmpty()) {
        if (!m_pdfA)
            return -1;
        if (m_emptyAppearance < 0) {
            m_emptyAppearance = m_nextObject++;
            writeDataStream(m_emptyAppearance, QByteArray(),
                            "/Type /XObject /Subtype /Form /BBox[ 0 0 1 1]\n");
        }
        return m_emptyAppearance;
    }
    const int f = formFontObject(name);
    const int n = beginObject(-1, true);
    char w[256], h[256];
    xprintf("<</Type /XObject /FormType 1/Subtype /Form /Matrix[ 1 0 0 1 0 0]/BBox[ 0 0 %s%s]",
            formatDictNumber(r.rect.width(), w), formatDictNumber(r.rect.height(), h));
    writeRaw("/Resources<</ProcSet[/PDF/Text/ImageB/ImageC/ImageI]/Font <<"
             + pdfUtf8NameText(name));
    xprintf(" %d 0 R>>", f);
    if (icon > 0)
        xprintf("/XObject<</Icon %d 0 R>>", icon);
    xprintf(" >>");
    const int length = m_nextObject++;
    xprintf("/Length %d 0 R\n", length);
    if (m_compressStreams)
        xprintf("/Filter /FlateDecode");
    xprintf(">>\nstream\n");
    const int written = writeCompressed(content.constData(), int(content.size()), n);
    xprintf("\nendstream\nendobj\n");
    beginObject(length, true);
    xprintf("%d\nendobj\n", written);
    return n;
}
