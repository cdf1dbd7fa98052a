// Text objects: glyph rendering through the document's FreeType faces, text bounds, glyph
// layout after a font change, and the glyph painters (outline, bitmap and Type 3 glyphs,
// text that clips an image).
#include "model/PdfShape.h"
#include "model/PdfShapeTextSource.h"

#include "core/DebugLog.h"
#include "graphics/font_face.h"
#include "graphics/font_face_type3.h"
#include "graphics/glyph_cache.h"
#include "pdf/PdfUtils.h"

#include <QPainter>

#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>

namespace {

// A glyph whose outline spans more pixels than this in either direction is not rendered:
// a hostile size or matrix must not make FreeType allocate a giant bitmap.
constexpr FT_Pos kMaxGlyphPixels = 8192;
// Largest private image (in pixels) the painters allocate for one glyph or one object.
constexpr qint64 kMaxImagePixels = qint64(1) << 26;
// Glyph origins further from the page origin than this many pixels are off every page.
constexpr int kMaxGlyphOrigin = 1 << 28;

constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

FT_Fixed fixedScaled(double v)
{
    return FT_Fixed(gfx_float_to_int_saturated(v));
}

// The fractional part of a translation, truncated to a multiple of 0.2 (0 to 0.8).
float snappedToFifths(float v)
{
    const float fraction = v - std::floor(v);
    return float(gfx_float_to_int_saturated(fraction * 5)) / 5.0f;
}

gfx_matrix_t toMatrix(const float m[6])
{
    return {m[0], m[1], m[2], m[3], m[4], m[5]};
}

gfx_matrix_t scaledMatrix(gfx_matrix_t m, double s, bool translation)
{
    m.a = float(m.a * s);
    m.b = float(m.b * s);
    m.c = float(m.c * s);
    m.d = float(m.d * s);
    if (translation) {
        m.e = float(m.e * s);
        m.f = float(m.f * s);
    } else {
        m.e = 0;
        m.f = 0;
    }
    return m;
}

// Gives every pixel that carries any coverage the alpha `opacity` (32-bit ARGB image).
void flattenAlpha(QImage &image, int opacity)
{
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0)
                line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), opacity);
        }
    }
}

// The glyph's advance at size 1000 without the face's transform (26.6, thousandths of an em);
// 0 when the glyph cannot be loaded.
FT_Pos advanceAt1000(FT_Face face, FT_UInt glyphId)
{
    FT_Set_Char_Size(face, 1000, 1000, 72, 72);
    if (FT_Load_Glyph(face, glyphId, kLoadFlags | FT_LOAD_IGNORE_TRANSFORM) != 0)
        return 0;
    return face->glyph->advance.x;
}

// A glyph's coverage in one colour where every covered pixel takes the alpha `opacity`
// (32-bit ARGB).
QImage flatCoverage(const QImage &coverage, QRgb color, int opacity)
{
    QImage image(coverage.size(), QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    const QRgb covered = qRgba(qRed(color), qGreen(color), qBlue(color), opacity);
    const QRgb clear = qRgba(qRed(color), qGreen(color), qBlue(color), 0);
    for (int y = 0; y < image.height(); ++y) {
        const uchar *in = coverage.constScanLine(y);
        QRgb *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            out[x] = in[x] ? covered : clear;
    }
    return image;
}

// Where a glyph whose origin is at device point (gx, gy) is painted: the whole pixel its
// bitmap's origin lands on and the quarter-pixel phase across that the bitmap is rendered at.
struct GlyphPlace
{
    int x = 0;
    int y = 0;
    int phase = 0;
};

GlyphPlace glyphPlace(double gx, double gy, GlyphSnap snap)
{
    if (snap == GlyphSnap::Nearest)
        return {gfx_float_to_int_saturated(std::round(gx)),
                gfx_float_to_int_saturated(std::round(gy)), 0};
    // The baseline on the pixel row the origin falls in and the origin on the quarter pixel
    // at or left of it, as the raster device places the glyph's outline.
    const double quarters = std::floor(gx * 4);
    const double px = std::floor(quarters / 4);
    const double phase = quarters - 4 * px;
    return {gfx_float_to_int_saturated(px), gfx_float_to_int_saturated(std::floor(gy)),
            phase >= 1 && phase <= 3 ? int(phase) : 0};
}

} // namespace

// One glyph rendered at the current zoom: the bitmap of the face's glyph slot (valid until
// the slot is loaded again) and its metrics in pixels.
struct PdfShape::RenderedGlyph
{
    const FT_Bitmap *bitmap = nullptr;
    int left = 0;
    int top = 0;
    int width = 0;
    int rows = 0;
};

bool PdfShape::textFaceUsable() const
{
    // Text without a font (negative index) or without a face is never rendered.
    return !m_isType3 && m_fontIndex >= 0 && m_fontFace != nullptr;
}

int PdfShape::textGlyphCount() const
{
    // The ids and the positions are parallel lists; a mismatch must not index past either.
    return int(std::min(m_glyphIds.size(), m_glyphs.size()));
}

FT_Matrix PdfShape::glyphMatrix(FT_Face face, int i, bool widthFit) const
{
    const double scale = 64.0 * m_zoom * m_fontSize;
    FT_Matrix matrix;
    matrix.xx = fixedScaled(m_textMatrix[0] * scale);
    matrix.xy = fixedScaled(m_textMatrix[2] * scale);
    matrix.yx = fixedScaled(m_textMatrix[1] * scale);
    matrix.yy = fixedScaled(m_textMatrix[3] * scale);
    const int declaredWidth = m_glyphs.at(i).width;
    if (widthFit && declaredWidth > 0) {
        // Squeeze a glyph that is wider than the PDF font says; wider declared widths are
        // left alone.
        const FT_Pos advance = glyph_cache::advance(face, FT_UInt(m_glyphIds.at(i)), advanceAt1000);
        if (advance > 0 && declaredWidth < advance)
            matrix.xx = fixedScaled(matrix.xx * (float(declaredWidth) / float(advance)));
    }
    return matrix;
}

namespace {

// Loads a glyph into the face's slot at size 1 under the matrix, its origin moved `phase`
// quarters of a pixel right; false for an outline too large to render.
bool loadGlyph(FT_Face face, FT_UInt glyphId, FT_Matrix matrix, int phase = 0)
{
    FT_Set_Char_Size(face, 0x10000, 0x10000, 72, 72);
    FT_Vector delta {FT_Pos(phase) * 16, 0};
    FT_Set_Transform(face, &matrix, &delta);
    // A glyph FreeType cannot load stays empty: the slot would still hold the last one.
    if (FT_Load_Glyph(face, glyphId, kLoadFlags) != 0)
        return false;
    const FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return true;
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    return (box.xMax - box.xMin) / 64 <= kMaxGlyphPixels
        && (box.yMax - box.yMin) / 64 <= kMaxGlyphPixels;
}

} // namespace

bool PdfShape::loadCappedGlyph(FT_Face face, FT_UInt glyphId, const FT_Matrix &matrix)
{
    if (!face)
        return false;
    return loadGlyph(face, glyphId, matrix);
}

bool PdfShape::renderGlyph(FT_Face face, int i, bool widthFit, RenderedGlyph &out,
                           QPainterPath *outline) const
{
    // A continuation entry (a further character of the glyph before it) draws nothing.
    if (m_glyphIds.at(i) < 0)
        return false;
    const FT_UInt glyphId = FT_UInt(m_glyphIds.at(i));
    if (!loadGlyph(face, glyphId, glyphMatrix(face, i, widthFit)))
        return false;
    FT_GlyphSlot slot = face->glyph;
    if (outline && slot->format == FT_GLYPH_FORMAT_OUTLINE && face->units_per_EM > 0) {
        const FT_Long unchanged = FT_Long(face->units_per_EM) * 64;
        appendGlyphOutline(face, slot, QPointF(0, 0), *outline, unchanged, unchanged);
    }
    FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL);
    out.bitmap = &slot->bitmap;
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    out.width = int(slot->bitmap.width);
    out.rows = int(slot->bitmap.rows);
    return true;
}

bool PdfShape::glyphBitmap(FT_Face face, int i, bool widthFit, cached_glyph_t &out,
                           glyph_key_t &key, int phase) const
{
    if (m_glyphIds.at(i) < 0)
        return false;
    const FT_Matrix matrix = glyphMatrix(face, i, widthFit);
    const FT_UInt glyphId = FT_UInt(m_glyphIds.at(i));
    key = glyph_key_t {glyphId, matrix.xx, matrix.xy, matrix.yx, matrix.yy, phase};
    if (glyph_cache::find(face, key, out))
        return true;
    if (!loadGlyph(face, glyphId, matrix, phase))
        return false;
    FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
    out = glyph_cache::store(face, key, face->glyph);
    return true;
}

void PdfShape::updateTextBounds()
{
    if (m_isType3) {
        updateImageGlyphBounds();
        return;
    }
    FT_Face face = ftFace();
    const int count = textGlyphCount();
    if (!textFaceUsable() || m_zoom <= 0 || count == 0) {
        m_boundsPending = false;
        return;
    }
    const double topPhase = m_rect.top() - std::floor(float(m_rect.top()));
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    float firstLeft = 0;
    int measured = 0;
    {
        FontFaceLocker lock(face);
        for (int i = 0; i < count; ++i) {
            cached_glyph_t g;
            glyph_key_t key;
            if (!glyphBitmap(face, i, false, g, key))
                continue;
            glyph_pos_t &glyph = m_glyphs[i];
            glyph.bitmapWidth = gfx_float_to_int_saturated(g.width / m_zoom);
            glyph.bitmapRows = gfx_float_to_int_saturated(g.rows / m_zoom);
            glyph.bitmapTop = gfx_float_to_int_saturated(g.top / m_zoom);
            glyph.bitmapLeft = gfx_float_to_int_saturated(g.left / m_zoom);
            const float gx = float(m_zoom * glyph.x);
            const float gy = float(m_zoom * glyph.y);
            if (measured == 0)
                firstLeft = float(std::abs(g.left));
            const float t = float(std::abs(g.top));
            // The box pads every glyph by the first glyph's left bearing and measures from
            // the absolute top bearing; it also takes each glyph's bitmap as placed, so that
            // glyphs reaching below the baseline or left of their origin stay inside.
            const float x0 = std::min(gx - firstLeft, gx + float(g.left));
            const float x1
                = std::max(float(g.width) + gx + firstLeft, gx + float(g.left) + float(g.width));
            const float y0 = gy - t;
            const float y1 = std::max(float(g.rows) + gy - t, gy - float(g.top) + float(g.rows));
            if (measured == 0) {
                minX = x0;
                minY = y0;
                maxX = x1;
                maxY = y1;
            } else {
                minX = std::min(minX, x0);
                minY = std::min(minY, y0);
                maxX = std::max(maxX, x1);
                maxY = std::max(maxY, y1);
            }
            ++measured;
        }
    }
    if (measured > 0) {
        const double stroke = m_strokeWidth;
        m_rect.setTop(minY - 2 - stroke);
        m_rect.setTop(std::floor(float(m_rect.top())) + topPhase);
        m_rect.setLeft(minX);
        m_rect.setBottom(maxY + 2 + stroke);
        m_rect.setRight(maxX + 2 + stroke);
        m_pageRect = QRectF(QPointF(m_rect.left() / m_zoom, m_rect.top() / m_zoom),
                            QPointF(m_rect.right() / m_zoom, m_rect.bottom() / m_zoom));
        updateHitRect();
    }
    m_boundsPending = false;
}

void PdfShape::layoutGlyphs(int fontIndex)
{
    m_fontIndex = fontIndex;
    if (m_glyphs.isEmpty())
        return;
    FT_Face face = ftFace();
    if (!textFaceUsable())
        return;
    {
        FontFaceLocker lock(face);
        const float a = m_textMatrix[0];
        double x = m_glyphs.first().x;
        FT_Matrix matrix;
        matrix.xx = fixedScaled(a * 64.0 * m_fontSize);
        matrix.yy = fixedScaled(m_textMatrix[3] * 64.0 * m_fontSize);
        matrix.yx = fixedScaled(m_textMatrix[1] * 64.0);
        matrix.xy = fixedScaled(m_textMatrix[2] * 64.0);
        FT_Set_Char_Size(face, 0x10000, 0x10000, 72, 72);
        FT_Set_Transform(face, &matrix, nullptr);
        const int count = textGlyphCount();
        // One glyph per character: a character above U+FFFF is two units of the text. The
        // characters of a ligature each take a glyph of their own in the new face.
        const QList<uint> characters = glyphCharacters();
        for (int i = 0; i < count; ++i) {
            if (i < characters.size()) {
                const FT_UInt id = FT_Get_Char_Index(face, characters.at(i));
                if (id >= 1)
                    m_glyphIds[i] = int(id);
                else if (m_glyphIds.at(i) < 0)
                    m_glyphIds[i] = 0;
            }
            if (FT_Set_Char_Size(face, 0x10000, 0x10000, 72, 72) != 0
                || FT_Load_Glyph(face, FT_UInt(m_glyphIds.at(i)), kLoadFlags) != 0
                || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
                break;
            glyph_pos_t &glyph = m_glyphs[i];
            glyph.x = x;
            glyph.bitmapTop = face->glyph->bitmap_top;
            glyph.bitmapRows = int(face->glyph->bitmap.rows);
            glyph.bitmapWidth = int(face->glyph->bitmap.width);
            FT_Set_Char_Size(face, 64, 64, 72, 72);
            FT_Fixed advance = 0;
            FT_Get_Advance(face, FT_UInt(m_glyphIds.at(i)), FT_LOAD_NO_HINTING, &advance);
            x += advance / 65536.0 * a * m_fontSize;
            if (i + 1 < m_glyphs.size() && m_glyphs.at(i + 1).y > glyph.y)
                x = m_glyphs.at(i + 1).x;
        }
    }
    updateTextBounds();
}

bool PdfShape::textFills() const
{
    const int mode = m_textRenderMode & 7;
    return mode == 0 || mode == 2 || mode == 4 || mode == 6;
}

bool PdfShape::textStrokes() const
{
    const int mode = m_textRenderMode & 7;
    return mode == 1 || mode == 2 || mode == 5 || mode == 6;
}

QPainterPath PdfShape::textOutline() const
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    FT_Face face = ftFace();
    if (!textFaceUsable() || !(face->face_flags & FT_FACE_FLAG_SCALABLE) || !(m_zoom > 0))
        return path;
    FontFaceLocker lock(face);
    const int count = textGlyphCount();
    for (int i = 0; i < count; ++i) {
        QPainterPath outline;
        RenderedGlyph g;
        if (!renderGlyph(face, i, true, g, &outline))
            continue;
        // The outline comes at the shape's zoom, around the glyph's origin.
        path.addPath(outline.translated(m_zoom * m_glyphs.at(i).x, m_zoom * m_glyphs.at(i).y));
    }
    return QTransform::fromScale(1 / m_zoom, 1 / m_zoom).map(path);
}

void PdfShape::paintGlyphBitmaps(QPainter *painter)
{
    FT_Face face = ftFace();
    if (!painter || !textFaceUsable())
        return;
    FontFaceLocker lock(face);
    const int count = textGlyphCount();
    const QRgb color = m_fillColor.rgb();
    for (int i = 0; i < count; ++i) {
        const GlyphPlace place
            = glyphPlace(m_zoom * m_glyphs.at(i).x, m_zoom * m_glyphs.at(i).y, m_glyphSnap);
        cached_glyph_t g;
        glyph_key_t key;
        // A glyph far off any page is not drawn (its corner would not fit an int).
        if (std::abs(place.x) > kMaxGlyphOrigin || std::abs(place.y) > kMaxGlyphOrigin)
            continue;
        if (!glyphBitmap(face, i, true, g, key, place.phase) || g.coverage.isNull())
            continue;
        // The coverage is the glyph's alpha in the fill colour; a shape that is not opaque
        // gives every covered pixel its opacity instead.
        const QImage image = m_opacity < 255 ? flatCoverage(g.coverage, color, m_opacity)
                                             : glyph_cache::colored(face, key, g, color);
        if (image.isNull())
            continue;
        // Whole pixels: the bitmap is already rendered at its phase inside the pixel.
        painter->drawImage(QPoint(place.x + g.left, place.y - g.top), image);
    }
}

void PdfShape::paintText(QPainter *painter)
{
    FT_Face face = ftFace();
    if (!painter || !textFaceUsable())
        return;
    if (!(face->face_flags & FT_FACE_FLAG_SCALABLE)) {
        paintGlyphBitmaps(painter);
        return;
    }
    FontFaceLocker lock(face);
    const QPen pen(QBrush(m_strokeColor), m_strokeWidth * m_zoom);
    const QBrush brush = m_textRenderMode == 2 ? QBrush(m_fillColor) : QBrush(Qt::NoBrush);
    const int count = textGlyphCount();
    for (int i = 0; i < count; ++i) {
        QPainterPath outline;
        outline.setFillRule(Qt::WindingFill);
        RenderedGlyph g;
        if (!renderGlyph(face, i, true, g, &outline) || g.width == 0 || g.rows == 0)
            continue;
        double gx = m_zoom * m_glyphs.at(i).x;
        double gy = m_zoom * m_glyphs.at(i).y;
        if (m_glyphSnap == GlyphSnap::Floor) {
            // The outline lands where the raster device puts it.
            gx = std::floor(gx * 4) / 4;
            gy = std::floor(gy);
        }
        // A margin that holds the stroke on every side; the glyph's bitmap box (which may
        // lie anywhere around the origin once the text matrix turns it) sits inside it.
        const int margin
            = std::min(gfx_float_to_int_saturated(std::ceil(m_strokeWidth * m_zoom)), 1 << 14) + 2;
        const int w = g.width + 2 * margin;
        const int h = g.rows + 2 * margin;
        if (qint64(w) * qint64(h) > kMaxImagePixels) {
            // Too large for a private image: stroke straight onto the page instead.
            painter->save();
            painter->setOpacity(painter->opacity() * m_opacity / 255.0);
            painter->setPen(pen);
            painter->setBrush(brush);
            painter->drawPath(outline.translated(gx, gy));
            painter->restore();
            continue;
        }
        // The outline is stroked in an image of its own so that the outline and its stroke
        // are anti-aliased together and take the object's opacity as one.
        QImage image(w, h, QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        image.fill(Qt::transparent);
        const QPointF origin(margin - g.left, margin + g.top);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.setPen(pen);
            p.setBrush(brush);
            p.drawPath(outline.translated(origin));
        }
        if (m_opacity < 255)
            flattenAlpha(image, m_opacity);
        // The outline's origin lands exactly on the glyph origin (gx, gy).
        painter->drawImage(QPointF(gx - origin.x(), gy - origin.y()), image);
    }
}

QImage PdfShape::renderClipImageText(bool antialias)
{
    const int width = gfx_float_to_int_saturated(std::round(m_rect.width()));
    const int height = gfx_float_to_int_saturated(std::round(m_rect.height()));
    if (width <= 0 || height <= 0 || qint64(width) * height > kMaxImagePixels) {
        if (width > 0 && height > 0)
            debugLog(QStringLiteral("PdfShape::renderClipImageText: image too large"));
        return QImage();
    }
    QImage result(width, height, QImage::Format_ARGB32);
    if (result.isNull())
        return result;
    result.fill(Qt::transparent);

    QPainterPath clip;
    clip.setFillRule(Qt::WindingFill);
    FT_Face face = ftFace();
    if (textFaceUsable()) {
        FontFaceLocker lock(face);
        const int count = textGlyphCount();
        for (int i = 0; i < count; ++i) {
            QPainterPath outline;
            RenderedGlyph g;
            if (!renderGlyph(face, i, false, g, &outline))
                continue;
            // The outline is relative to the glyph origin; the bitmap's left bearing is not
            // added again.
            const double gx = m_zoom * m_glyphs.at(i).x;
            const double gy = m_zoom * m_glyphs.at(i).y;
            clip.addPath(outline.translated(gx - m_rect.left(), gy - m_rect.top()));
        }
    }
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing, antialias);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, antialias);
    painter.setClipPath(clip, Qt::IntersectClip);
    // The image holds the object's rectangle at zoom 1: it is scaled to the zoomed one.
    painter.drawImage(QRectF(0, 0, width, height), m_image);
    painter.end();
    return result;
}

void PdfShape::paintImageGlyphs(QPainter *painter)
{
    const type3_font_t *font = type3Font();
    if (!painter || !font)
        return;
    // Image glyphs snap their text-space offset to fifths of a pixel.
    gfx_matrix_t snapped = toMatrix(m_textMatrix);
    snapped.e = snappedToFifths(snapped.e);
    snapped.f = snappedToFifths(snapped.f);
    const double scale = m_zoom * m_fontSize;
    const gfx_matrix_t outlineMatrix
        = scaledMatrix(gfx_matrix_concat(font->fontMatrix, toMatrix(m_textMatrix)), scale, false);

    const int count = textGlyphCount();
    for (int i = 0; i < count; ++i) {
        // A code without a glyph procedure (often a space) paints nothing; the glyphs after
        // it still do.
        const type3_glyph_t *glyph = font->glyphForCode(m_glyphIds.at(i));
        if (!glyph)
            continue;
        const double ox = scale * m_glyphs.at(i).x;
        const double oy = scale * m_glyphs.at(i).y;
        if (glyph->image.isNull() && !glyph->layers.isEmpty()) {
            // A glyph in colours of its own: each area in its colour, in painting order.
            for (const type3_layer_t &layer : glyph->layers) {
                QPainterPath area
                    = transformPainterPath(layer.area, outlineMatrix).translated(ox, oy);
                area.setFillRule(layer.area.fillRule());
                const QColor text = layer.stroke ? m_strokeColor : m_fillColor;
                QColor c = layer.colour.isValid() ? layer.colour : text;
                c.setAlpha(m_fillColor.alpha());
                painter->fillPath(area, QBrush(c));
            }
            continue;
        }
        if (glyph->image.isNull()) {
            const QPainterPath path
                = transformPainterPath(glyph->path, outlineMatrix).translated(ox, oy);
            painter->fillPath(path, QBrush(m_fillColor));
            // What the glyph procedure strokes is painted over it in the stroking colour.
            if (!glyph->strokePath.isEmpty()) {
                QPainterPath strokes
                    = transformPainterPath(glyph->strokePath, outlineMatrix).translated(ox, oy);
                strokes.setFillRule(Qt::WindingFill);
                painter->fillPath(strokes, QBrush(m_strokeColor));
            }
            continue;
        }
        const gfx_matrix_t g = scaledMatrix(
            gfx_matrix_concat(gfx_matrix_concat(glyph->matrix, font->fontMatrix), snapped), scale,
            true);
        const gfx_rect_t box = gfx_rect_transform(g, gfx_unit_rect);
        if (!std::isfinite(box.x0) || !std::isfinite(box.y0) || !std::isfinite(box.x1)
            || !std::isfinite(box.y1))
            continue;
        QImage mask = glyph->image.convertToFormat(QImage::Format_Mono);
        if (mask.isNull())
            continue;
        mask.setColorCount(2);
        mask.setColor(0, qRgba(0, 0, 0, 0));
        mask.setColor(1, m_fillColor.rgba());
        painter->drawImage(QRectF(box.x0 + ox, box.y0 + oy, box.x1 - box.x0, box.y1 - box.y0),
                           mask);
    }
}

void PdfShape::updateImageGlyphBounds()
{
    const type3_font_t *font = type3Font();
    if (!font || m_zoom <= 0) {
        m_boundsPending = false;
        return;
    }
    const QRectF r0 = m_rect;
    const double topPhase = r0.top() - std::floor(float(r0.top()));
    double left = r0.left();
    double top = r0.top();
    double width = r0.width();
    double height = r0.height();
    const double scale = m_zoom * m_fontSize;
    const int count = textGlyphCount();
    const bool imageBranch = !font->glyphs.isEmpty() && !font->glyphs.first().image.isNull();
    // The box starts at the first glyph that has a procedure.
    bool first = true;

    if (imageBranch) {
        gfx_matrix_t snapped = toMatrix(m_textMatrix);
        snapped.e = snappedToFifths(snapped.e);
        snapped.f = snappedToFifths(snapped.f);
        for (int i = 0; i < count; ++i) {
            const type3_glyph_t *glyph = font->glyphForCode(m_glyphIds.at(i));
            if (!glyph)
                continue;
            const gfx_matrix_t g = scaledMatrix(
                gfx_matrix_concat(gfx_matrix_concat(glyph->matrix, font->fontMatrix), snapped),
                scale, true);
            const gfx_rect_t box = gfx_rect_transform(g, gfx_unit_rect);
            const double w = double(box.x1) - box.x0;
            const double h = double(box.y1) - box.y0;
            glyph_pos_t &pos = m_glyphs[i];
            pos.bitmapLeft = gfx_float_to_int_saturated(box.x0 / m_zoom);
            pos.bitmapWidth = gfx_float_to_int_saturated(w / m_zoom);
            pos.bitmapRows = gfx_float_to_int_saturated(h / m_zoom);
            pos.bitmapTop = gfx_float_to_int_saturated(box.y0 / m_zoom);
            const double ox = box.x0 + scale * pos.x - r0.left();
            const double oy = box.y0 + scale * pos.y - r0.top();
            if (first) {
                first = false;
                left = r0.left() + ox - 2;
                top = r0.top() + oy - 2;
                height = h + 4 + std::abs(oy);
                width = w + 2 + ox;
            } else {
                const double bottom = top + height;
                top = std::min(top, r0.top() + oy - 2);
                height = std::max(bottom - top, h + 4 + std::abs(oy));
                const double right = std::max(left + width, left + w + 2 + ox);
                width = right - left;
            }
        }
    } else {
        if (m_textMatrix[0] <= 0) {
            m_boundsPending = false;
            return;
        }
        const gfx_matrix_t p = scaledMatrix(
            gfx_matrix_concat(font->fontMatrix, toMatrix(m_textMatrix)), scale, false);
        for (int i = 0; i < count; ++i) {
            const type3_glyph_t *glyph = font->glyphForCode(m_glyphIds.at(i));
            if (!glyph)
                continue;
            glyph_pos_t &pos = m_glyphs[i];
            QPainterPath path = transformPainterPath(glyph->path, p);
            if (!glyph->strokePath.isEmpty())
                path.addPath(transformPainterPath(glyph->strokePath, p));
            const QRectF local = path.controlPointRect();
            pos.bitmapWidth = gfx_float_to_int_saturated(local.width() / m_zoom);
            pos.bitmapRows = gfx_float_to_int_saturated(local.height() / m_zoom);
            pos.bitmapLeft = gfx_float_to_int_saturated(local.left() / m_zoom);
            pos.bitmapTop = gfx_float_to_int_saturated(local.top() / m_zoom);
            path.translate(scale * pos.x, scale * pos.y);
            const QRectF c = path.controlPointRect();
            // The painter places the glyph at x times zoom and font size; the box follows it.
            const double originX = pos.x * m_fontSize;
            const double glyphLeft = (originX - 2) * m_zoom;
            const double glyphRight = (pos.bitmapWidth + originX + 4) * m_zoom;
            if (first) {
                first = false;
                top = c.top() - 2;
                height = c.height() + 4;
                left = glyphLeft - (p.c != 0 ? c.width() / 2 : 0);
                width = glyphRight - left;
            } else {
                const double bottom = top + height;
                top = std::min(top, c.top() - 2);
                height = std::max(bottom - top, c.height() + 4);
                const double right = std::max(left + width, glyphRight);
                left = std::min(left, glyphLeft);
                width = right - left;
            }
        }
    }

    m_rect = QRectF(left, top, width, height);
    m_rect.setTop(std::floor(float(m_rect.top())) + topPhase);
    m_pageRect = QRectF(QPointF(m_rect.left() / m_zoom, m_rect.top() / m_zoom),
                        QPointF(m_rect.right() / m_zoom, m_rect.bottom() / m_zoom));
    updateHitRect();
    m_boundsPending = false;
}

const pdf_text_source_t *PdfShape::keptTextSource() const
{
    const pdf_text_source_t *source = m_textSource.get();
    if (!source || m_type != Text)
        return nullptr;
    // The glyphs, characters, face and size it was read with; a move changes positions
    // only, a colour change none of these.
    if (const type3_font_t *font = type3Font()) {
        const gfx_matrix_t &m = font->fontMatrix;
        const float *read = source->type3FontMatrix;
        if (m.a != read[0] || m.b != read[1] || m.c != read[2] || m.d != read[3] || m.e != read[4]
            || m.f != read[5])
            return nullptr;
    }
    const bool same = m_glyphIds == source->glyphIds && m_text == source->text
        && m_fontFace == source->face && m_fontIndex == source->fontIndex
        && m_fontSize == source->fontSize && m_textRenderMode == source->renderMode
        && m_bold == source->bold && m_italic == source->italic
        && m_glyphs.size() == source->codeEnds.size()
        && source->widths.size() == source->codeEnds.size();
    return same ? source : nullptr;
}
