// Building shapes into pages for the loaders and the draw device (paths, images, text,
// Type 3 text, images clipped by text, ready-made shapes), and the document's two font
// tables that text shapes refer to. These run on the thread that reads a page, which fills
// only a page that is not loaded; the font tables are guarded because the GUI thread reads
// them meanwhile.

#include "model/Document.h"
#include "model/PdfShapeTextSource.h"

#include "core/DebugLog.h"
#include "graphics/font_face_type3.h"
#include "graphics/gfx_stroke.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfObjectGraph.h"

#include <QTransform>

#include <algorithm>

#include <cmath>
#include <cstring>

namespace {

// Largest side of an image the builders accept after placing it, and largest pixel count.
constexpr qint64 kMaxImageSide = 0x10000;
constexpr qint64 kMaxImagePixels = qint64(1) << 28;

bool imageSizeAcceptable(const QSizeF &size)
{
    return size.width() <= kMaxImageSide && size.height() <= kMaxImageSide
        && size.width() * size.height() <= double(kMaxImagePixels);
}

// Places an image into its rectangle through the image matrix: the three axis-aligned cases
// that keep the pixels, else a resampling through the inverted matrix. `rounded` takes the
// matrix entries and the size to the nearest integer instead of truncating them (text clips).
// False when the placed image would be too large; then nothing is allocated.
bool placeImage(const QImage &image, const QRectF &rect, const gfx_matrix_t &m, bool rounded,
                bool unitCase, QImage &out, const char *where)
{
    const auto toInt
        = [rounded](double v) { return rounded ? saturatedRound(v) : saturatedInt(v); };
    const int ia = toInt(m.a), ib = toInt(m.b), ic = toInt(m.c), id = toInt(m.d);
    const int W = std::max(1, toInt(rect.width()));
    const int H = std::max(1, toInt(rect.height()));
    if (ib == 0 && ic == 0) {
        if (ia == W && (id == H || (!rounded && id == 0))) {
            out = image;
            return true;
        }
        if (ia == -H && id == -W) {
            out = rotateImage(180, image);
            return true;
        }
        if (ia == H && id == W) {
            out = image;
            return true;
        }
    }
    if (unitCase && ia == 1 && ib == 0 && ic == 0 && id == -1) {
        out = image;
        return true;
    }
    const QTransform M(m.a, m.b, m.c, m.d, m.e, m.f);
    // The rectangle's own size, not its whole part: a rectangle 327.6 high taken as 327
    // would shrink the resampled picture by a sample or more (1364 rows became 1363).
    const double sw = rect.width() > 0 && !rounded ? rect.width() : W;
    const double sh = rect.height() > 0 && !rounded ? rect.height() : H;
    const QTransform S = QTransform::fromScale(1.0 / sw, 1.0 / sh);
    bool invertible = false;
    const QTransform T = (S * M).inverted(&invertible);
    // The size the transformation makes, checked before anything is allocated.
    const QRectF mapped = T.mapRect(QRectF(image.rect()));
    if (!invertible || !std::isfinite(mapped.width()) || !std::isfinite(mapped.height())
        || !imageSizeAcceptable(mapped.size())) {
        debugLog(QString("Document::%1: w||h > max").arg(QString::fromLatin1(where)));
        return false;
    }
    out = image.transformed(T, Qt::FastTransformation);
    if (out.isNull()) {
        if (!rounded)
            debugLog(QString("Document::%1: image is null ").arg(QString::fromLatin1(where)));
        out = image;
    }
    return true;
}

} // namespace

DocPage *Document::targetPage(int index, bool negativeIsCurrent) const
{
    if (negativeIsCurrent && index < 0)
        index = m_currentPage;
    DocPage *p = page(index);
    if (!p && !m_pages.isEmpty())
        debugLog(QString("Document::addShape: no page %1").arg(index));
    return p;
}

void Document::addToPage(PdfShape &&shape, DocPage *p)
{
    // Shapes the device makes belong to the optional content being read; those of a layer
    // that is off are kept apart, for saving only.
    shape.m_layer = m_shapeLayer;
    shape.m_signedAppearance = m_shapeSignedAppearance;
    ++m_shapesTaken;
    if (shape.hiddenByLayer())
        p->addHiddenShape(std::move(shape));
    else
        p->addShape(std::move(shape), false);
}

void Document::setShapeLayer(std::shared_ptr<const pdf_layer_t> layer)
{
    m_shapeLayer = std::move(layer);
}

void Document::addEmptyTaggedSection(int slot, const std::shared_ptr<const pdf_layer_t> &section)
{
    // Kept among the hidden shapes, which hold their place in the content and are neither
    // shown, hit nor searched: a shape of no type that only carries the section.
    DocPage *p = targetPage(slot, true);
    if (!p || !section)
        return;
    PdfShape marker;
    marker.m_layer = section;
    p->addHiddenShape(std::move(marker));
}

void Document::setShapeSignedAppearance(const PdfKeptValue &appearance)
{
    m_shapeSignedAppearance = appearance;
}

// ---- shape builders ----

void Document::addPathShape(const gfx_stroke_state_t *stroke, double factor, int annotNumber,
                            const QPainterPath &path, const QPainterPath &clipPath,
                            const QBrush &brush, const QPen &pen, int page, int blendMode)
{
    DocPage *p = targetPage(page, true);
    if (!p)
        return;
    PdfShape s = buildPathShape(stroke, factor, annotNumber, path, clipPath, brush, pen);
    s.m_blendMode = quint8(std::clamp(blendMode, 0, 255));
    addToPage(std::move(s), p);
}

PdfShape Document::buildPathShape(const gfx_stroke_state_t *stroke, double factor, int annotNumber,
                                  const QPainterPath &path, const QPainterPath &clipPath,
                                  const QBrush &brush, const QPen &pen)
{
    const double a = pen.widthF() + 1;
    const QRectF bounds = path.controlPointRect();
    const QRectF rect(bounds.x() - a / 2, bounds.y() - a / 2, bounds.width() + a,
                      bounds.height() + a);
    PdfShape s(PdfShape::Path, QColor(), QString(), rect);
    if (stroke)
        s.setLineStyle(*stroke, factor);
    s.setPath(path);
    s.setClipPath(clipPath);
    s.m_pen = pen;
    s.m_brush = brush;
    s.m_annotNumber = annotNumber;
    return s;
}

void Document::addImageShape(const QPainterPath &clipPath, const QRectF &rect, const QImage &image,
                             int page, bool atZoom)
{
    DocPage *p = targetPage(page, true);
    if (!p)
        return;
    if (!imageSizeAcceptable(QSizeF(image.size()))) {
        debugLog("Document::addImageShape: image too large");
        return;
    }
    PdfShape s(PdfShape::Image, Qt::black, QString(), rect);
    s.setClipPath(clipPath);
    s.setImage(image);
    if (atZoom) {
        s.setZoom(m_zoom, false, false);
        addToPage(std::move(s), p);
        emit needReloadPage(page < 0 ? m_currentPage : page);
    } else {
        addToPage(std::move(s), p);
    }
}

void Document::addPDFImageData(const QPainterPath &clipPath, const QRectF &rect,
                               const QImage &image, int page, const gfx_matrix_t &imageMatrix,
                               bool isMask, const QColor &colour)
{
    if (image.isNull())
        return;
    DocPage *p = targetPage(page, false);
    if (!p)
        return;
    PdfShape s(PdfShape::Image, colour, QString(), rect);
    s.m_imageMask = isMask;
    QImage placed;
    if (!placeImage(image, rect, imageMatrix, false, true, placed, "addPDFImageData"))
        return;
    s.setImage(placed);
    s.setClipPath(clipPath);
    addToPage(std::move(s), p);
    m_lastPlacedFrom = image.cacheKey();
    m_lastPlacedAs = placed.cacheKey();
}

void Document::setOpenSubpaths(int page, const QList<qint32> &subpaths)
{
    DocPage *p = targetPage(page, false);
    PdfShape *last = p ? p->lastAddedShape() : nullptr;
    if (!last || last->m_type != PdfShape::Path)
        return;
    last->m_openSubpaths = subpaths;
}

void Document::setShapeBlendMode(int page, int blendMode)
{
    DocPage *p = targetPage(page, false);
    PdfShape *last = p ? p->lastAddedShape() : nullptr;
    if (!last || last->m_type != PdfShape::Image)
        return;
    last->m_blendMode = quint8(std::clamp(blendMode, 0, 255));
}

void Document::setShapeColourSources(int page, std::shared_ptr<const pdf_colour_source_t> fill,
                                     std::shared_ptr<const pdf_colour_source_t> stroke)
{
    DocPage *p = targetPage(page, false);
    PdfShape *last = p ? p->lastAddedShape() : nullptr;
    if (!last || (last->m_type != PdfShape::Path && last->m_type != PdfShape::Text))
        return;
    last->m_fillColourSource = std::move(fill);
    last->m_strokeColourSource = std::move(stroke);
}

void Document::moveLastShapeBack(int page, int count)
{
    if (DocPage *p = targetPage(page, false))
        p->moveLastShapeBack(count);
}

void Document::setImageUnsmoothed(int page)
{
    DocPage *p = targetPage(page, false);
    PdfShape *last = p ? p->lastAddedShape() : nullptr;
    if (!last || last->m_type != PdfShape::Image)
        return;
    last->m_unsmoothedImageKey = last->m_image.cacheKey();
}

void Document::setTileReplay(int page, std::shared_ptr<const TileReplay> replay)
{
    DocPage *p = targetPage(page, false);
    PdfShape *last = p ? p->lastAddedShape() : nullptr;
    if (!last || last->m_type != PdfShape::Image)
        return;
    PdfShape &s = *last;
    s.m_tiles = std::move(replay);
    s.m_tilesImageKey = s.m_image.cacheKey();
    s.m_tilesPageRect = s.m_pageRect;
}

void Document::setImageSource(int page, const QImage &image,
                              std::shared_ptr<const pdf_object_graph_t> source,
                              const QTransform &placement, int opacity)
{
    // Only the shape that holds this very picture (or the one placed from it, mirrored or
    // turned) takes the object it was read from.
    DocPage *p = targetPage(page, false);
    PdfShape *last = p ? p->lastAddedShape() : nullptr;
    if (!last || !source || last->m_type != PdfShape::Image)
        return;
    PdfShape &s = *last;
    const qint64 held = s.m_image.cacheKey();
    const bool same = held == image.cacheKey()
        || (m_lastPlacedFrom == image.cacheKey() && m_lastPlacedAs == held);
    if (s.m_image.isNull() || !same || !placement.isInvertible())
        return;
    s.m_imageSource = std::move(source);
    s.m_imageSourceKey = held;
    s.m_imageSourceMask = s.m_imageMask;
    s.m_imageSourcePlacement = placement;
    s.m_imageSourceOpacity = std::clamp(opacity, 0, 255);
}

void Document::setShadingSource(int page, const QImage &image,
                                std::shared_ptr<const pdf_shading_source_t> source)
{
    // As setImageSource: only the shape that holds this very picture takes the shading.
    DocPage *p = targetPage(page, false);
    PdfShape *last = p ? p->lastAddedShape() : nullptr;
    if (!last || !source || last->m_type != PdfShape::Image)
        return;
    // An image painted under a blend mode may have been placed (mirrored or turned) as
    // another picture: the source then names that one.
    const qint64 held = last->m_image.cacheKey();
    const bool placed = held != image.cacheKey() && m_lastPlacedFrom == image.cacheKey()
        && m_lastPlacedAs == held;
    if (last->m_image.isNull() || (held != image.cacheKey() && !placed))
        return;
    if (placed && source->imageKey != held) {
        auto kept = std::make_shared<pdf_shading_source_t>(*source);
        kept->imageKey = held;
        source = std::move(kept);
    }
    last->m_shadingSource = std::move(source);
}

void Document::buildText(PdfShape &s, const QPainterPath &clipPath, double strokeWidth,
                         const gfx_matrix_t &tm, const QRect &box, const QString &text,
                         const QColor &fill, const QColor &stroke, int index, double fontSize,
                         const QList<glyph_pos_t> &positions, const QList<int> &glyphIds,
                         double opacity, int renderMode)
{
    s.m_type = PdfShape::Text;
    s.setClipPath(clipPath);
    s.m_fillColor = fill;
    s.m_strokeColor = stroke;
    s.setText(text);
    s.setRect(QRectF(box.left(), box.top(), double(box.right()) - box.left() + 1,
                     double(box.bottom()) - box.top() + 1));
    s.setZoom(1.0, false, false);
    s.m_fontIndex = index;
    s.setTextMatrix(tm.a, tm.b, tm.c, tm.d, tm.e, tm.f);
    s.m_strokeWidth = strokeWidth;
    s.m_selected = false;
    s.m_opacity = quint8(std::clamp(saturatedRound(opacity * 255), 0, 255));
    s.setFontSize(fontSize);
    s.m_glyphs = positions;
    s.m_glyphIds = glyphIds;
    s.m_textRenderMode = renderMode;
    s.m_bold = false;
}

void Document::addTextShape(const QPainterPath &clipPath, double strokeWidth,
                            const gfx_matrix_t &textMatrix, const QRect &box, const QString &text,
                            const QColor &fillColour, const QColor &strokeColour, int faceIndex,
                            double fontSize, const QList<glyph_pos_t> &positions,
                            const QList<int> &glyphIds, double opacity, int page, int renderMode,
                            GlyphSnap snap)
{
    DocPage *p = targetPage(page, true);
    if (!p)
        return;
    PdfShape s;
    s.m_glyphSnap = snap;
    // A face index the list does not hold gives text without a font, which paints nothing.
    FT_Face face = m_fontFaces.faceAt(faceIndex);
    if (!face)
        debugLog(QString("Document::addTextShape: no font face %1").arg(faceIndex));
    buildText(s, clipPath, strokeWidth, textMatrix, box, text, fillColour, strokeColour,
              face ? faceIndex : -1, fontSize, positions, glyphIds, opacity, renderMode);
    if (face) {
        s.setFont(face, faceIndex);
        // A run in a bold font shows Bold ticked, as the synthetic bold of a regular one does.
        s.m_bold = fontFaceIsBold(faceIndex);
    }
    addToPage(std::move(s), p);
}

void Document::addType3TextShape(const QPainterPath &clipPath, double strokeWidth,
                                 const gfx_matrix_t &textMatrix, const QRect &box,
                                 const QString &text, const QColor &fillColour,
                                 const QColor &strokeColour, int fontIndex, int fontSize,
                                 const QList<glyph_pos_t> &positions, const QList<int> &glyphIds,
                                 double opacity, int page, int renderMode)
{
    DocPage *p = targetPage(page, true);
    if (!p)
        return;
    type3_font_t *font = type3FontAt(fontIndex);
    if (!font)
        debugLog(QString("Document::addType3TextShape: no Type 3 font %1").arg(fontIndex));
    PdfShape s;
    buildText(s, clipPath, strokeWidth, textMatrix, box, text, fillColour, strokeColour,
              font ? fontIndex : -1, double(fontSize), positions, glyphIds, opacity, renderMode);
    s.m_isType3 = font != nullptr;
    s.setFontFace(font);
    addToPage(std::move(s), p);
}

void Document::addClipImageTextShape(const QString &text, const QPainterPath &clipPath,
                                     const QRectF &rect, const QImage &image, int page,
                                     const gfx_matrix_t &imageMatrix,
                                     const gfx_matrix_t &textMatrix, int fontSize,
                                     const QList<glyph_pos_t> &positions,
                                     const QList<int> &glyphIds, int faceIndex)
{
    if (image.isNull())
        return;
    DocPage *p = targetPage(page, false);
    if (!p)
        return;
    PdfShape s(PdfShape::ClipImageText, QColor(), QString(), rect);
    s.setClipPath(clipPath);
    QImage placed;
    if (!placeImage(image, rect, imageMatrix, true, false, placed, "addClipImageTextShape"))
        return;
    s.setImage(placed);
    s.setFontSize(fontSize);
    FT_Face face = m_fontFaces.faceAt(faceIndex);
    if (face) {
        s.m_fontIndex = faceIndex;
        s.setFont(face, faceIndex);
    } else {
        debugLog(QString("Document::addClipImageTextShape: no font face %1").arg(faceIndex));
        s.m_fontIndex = -1;
    }
    s.setText(text);
    s.m_glyphs = positions;
    s.m_glyphIds = glyphIds;
    s.setTextMatrix(textMatrix.a, textMatrix.b, textMatrix.c, textMatrix.d, textMatrix.e,
                    textMatrix.f);
    addToPage(std::move(s), p);
}

void Document::addShape(const PdfShape &shape, int slot)
{
    DocPage *p = targetPage(slot, true);
    if (!p)
        return;
    // A ready-made shape keeps the layer it carries (loaders set none).
    PdfShape copy = shape;
    if (copy.hiddenByLayer())
        p->addHiddenShape(copy);
    else
        p->addShape(copy, false);
}

void Document::setAnnotationRect(int annotNumber, int slot, const QRectF &rect)
{
    if (DocPage *p = page(slot))
        p->setRectOfShapeNumber(annotNumber, rect);
}

void Document::setPageTabOrder(int slot, const QString &order)
{
    if (DocPage *p = page(slot))
        p->tabOrder = order;
}

void Document::setPageActions(int slot, const PdfKeptValue &actions)
{
    if (DocPage *p = page(slot))
        p->pageActions = actions;
}

void Document::setPageEntries(int slot, const PdfKeptValue &entries)
{
    if (DocPage *p = page(slot))
        p->pageEntries = entries;
}

void Document::setPageKeptFonts(int slot,
                                const QList<std::shared_ptr<const pdf_object_graph_t>> &fonts)
{
    if (DocPage *p = page(slot))
        p->keptFonts = fonts;
}

void Document::setTextClipResult(int slot, const QPainterPath &clip)
{
    // Only an invisible run just added that keeps the file's font and codes takes it.
    DocPage *p = targetPage(slot, true);
    PdfShape *last = p ? p->lastAddedShape() : nullptr;
    if (last && last->m_type == PdfShape::Text && last->m_textRenderMode == 3
        && last->keptTextSource())
        last->m_textClipResult = clip;
}

void Document::setTextSource(int slot, const std::shared_ptr<pdf_text_source_t> &source)
{
    // Only the run just added takes it, with one code for each of its glyph entries.
    DocPage *p = targetPage(slot, true);
    PdfShape *last = p ? p->lastAddedShape() : nullptr;
    if (!last || !source || last->m_type != PdfShape::Text
        || last->m_glyphIds.size() != source->codeEnds.size()
        || last->m_glyphs.size() != source->codeEnds.size())
        return;
    // A glyph that the font's own text map gives a white-space control (the space of Qt's own
    // PDF output maps to a tab) goes out through a subset, whose text map gives it a space.
    const PdfObject *font = source->font && !source->font->objects.empty()
        ? source->font->root().value.get()
        : nullptr;
    if (font && font->GetKey(QStringLiteral("ToUnicode"))
        && std::any_of(last->m_text.cbegin(), last->m_text.cend(),
                       [](QChar c) { return c.unicode() >= 0x09 && c.unicode() <= 0x0d; }))
        return;
    source->glyphIds = last->m_glyphIds;
    source->text = last->m_text;
    source->face = last->m_fontFace;
    source->fontIndex = last->m_fontIndex;
    source->fontSize = last->m_fontSize;
    source->renderMode = last->m_textRenderMode;
    source->bold = last->m_bold;
    source->italic = last->m_italic;
    if (const type3_font_t *font = last->type3Font()) {
        // Procedures that name resources the font does not hold take them from the page
        // they are shown on: the file's font goes only onto the file's page.
        if (std::any_of(font->glyphs.cbegin(), font->glyphs.cend(),
                        [](const type3_glyph_t &g) { return g.namesOtherResources; }))
            return;
        const gfx_matrix_t &m = font->fontMatrix;
        const float values[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
        std::copy(values, values + 6, source->type3FontMatrix);
    }
    last->m_textSource = source;
}

void Document::setPageMediaBox(int slot, const gfx_rect_t &box)
{
    // A page still waiting to be made keeps the box with its size: asking for the page would
    // make every later page at once, which the opening of a long file puts off.
    const qsizetype later = slot - m_pages.size();
    if (later >= 0 && later < m_laterPages.size()) {
        m_laterPages[later].mediaBoxAsRead = box;
        return;
    }
    if (DocPage *p = madePage(slot)) {
        p->mediaBoxAsRead = box;
        p->widthAsRead = p->pageWidth;
        p->heightAsRead = p->pageHeight;
    }
}

void Document::setPagePrintBoxes(int slot, const std::array<gfx_rect_t, 3> &boxes)
{
    // Kept as the media box is, for a page made later too.
    const qsizetype later = slot - m_pages.size();
    if (later >= 0 && later < m_laterPages.size()) {
        m_laterPages[later].printBoxesAsRead = boxes;
        return;
    }
    if (DocPage *p = madePage(slot))
        p->printBoxesAsRead = boxes;
}

bool Document::isPageLoaded(int slot) const
{
    const DocPage *p = madePage(slot);
    return p && p->loaded;
}

void Document::layoutPages()
{
    layoutPages(false);
}

// ---- font faces ----

int Document::addFontFaceFromMemoryDirect(const unsigned char *data, int length,
                                          const QString &secondName, const QString &name,
                                          bool fromDocument, int objectNumber)
{
    if (!data || length <= 0)
        return -1;
    auto entry = std::make_unique<font_face_entry_t>();
    if (FT_Init_FreeType(&entry->library) != 0) {
        entry->library = nullptr;
        return -1;
    }
    entry->data = new unsigned char[size_t(length)];
    std::memcpy(entry->data, data, size_t(length));
    entry->dataLength = length;
    if (FT_New_Memory_Face(entry->library, entry->data, length, 0, &entry->face) != 0) {
        entry->face = nullptr;
        debugLog("Document::addFontFaceFromMemoryDirect: FreeType cannot open the font");
        return -1; // the entry releases the buffer and the library
    }
    entry->name = name;
    entry->lookupName = secondName;
    entry->bold = fromDocument ? 1 : 0;
    entry->fontId = objectNumber;
    entry->format = fontFaceFormatOf(entry->face);
    entry->temporary = m_temporaryFonts;
    entry->faceMutex = new QMutex;
    entry->face->generic.data = entry->faceMutex;
    FT_Set_Char_Size(entry->face, 1000, 1000, 72, 72);
    return m_fontFaces.append(std::move(entry));
}

int Document::addFontFaceFromMemory(const char *bytes, int length, const QString &lookupName,
                                    const QString &name, bool bold)
{
    return ::addFontFaceFromMemory(m_fontFaces, bytes, length, lookupName, name, QString(), bold,
                                   m_temporaryFonts);
}

int Document::addFontFaceFromFile(const QString &name, const QString &path)
{
    return ::addFontFaceFromFile(m_fontFaces, name, path, m_temporaryFonts);
}

int Document::fontFaceIndexOf(const QString &lookupName) const
{
    return ::fontFaceIndexOf(m_fontFaces, lookupName);
}

int Document::findFontFace(const QString &secondName, const QString &name, int objectNumber)
{
    QMutexLocker lock(&m_fontFaces.mutex());
    for (int i = 0; i < m_fontFaces.countLocked(); ++i) {
        const font_face_entry_t *e = m_fontFaces.atLocked(i);
        if (e->lookupName == secondName && e->name == name && e->fontId == objectNumber)
            return i;
    }
    return -1;
}

int Document::findFontFaceByName(const QString &lookupName, const QString &name) const
{
    QMutexLocker lock(&m_fontFaces.mutex());
    for (int i = 0; i < m_fontFaces.countLocked(); ++i) {
        const font_face_entry_t *e = m_fontFaces.atLocked(i);
        if (e->lookupName == lookupName && e->name == name)
            return i;
    }
    return -1;
}

QString Document::fontFaceName(int index) const
{
    if (index >= 0 && index < m_fontFaces.count())
        return m_fontFaces.lookupNameAt(index);
    return type3FontName2(index);
}

bool Document::fontFaceIsBold(int index) const
{
    // The style is read from the PDF name ("TimesNewRoman,Bold", "ABCDEF+Arial-BoldMT") and
    // from the face itself: a substitute or embedded face says whether it is bold.
    // "[,-]Bold" in any case, by a plain scan: this runs for every text span of every page
    // read. Only the ASCII letters fold to "bold", so a byte-wise compare is enough.
    const auto boldName = [](const QString &name) {
        const QChar *c = name.constData();
        for (qsizetype i = 0, n = name.size() - 4; i < n; ++i) {
            if ((c[i] == u',' || c[i] == u'-') && (c[i + 1].unicode() | 0x20) == 'b'
                && (c[i + 2].unicode() | 0x20) == 'o' && (c[i + 3].unicode() | 0x20) == 'l'
                && (c[i + 4].unicode() | 0x20) == 'd')
                return true;
        }
        return false;
    };
    if (boldName(m_fontFaces.lookupNameAt(index)) || boldName(m_fontFaces.familyNameAt(index))
        || boldName(m_fontFaces.postscriptNameAt(index)))
        return true;
    const FT_Face face = m_fontFaces.faceAt(index);
    return face && (face->style_flags & FT_STYLE_FLAG_BOLD);
}

QString Document::fontFaceFamilyName(int index) const
{
    return m_fontFaces.familyNameAt(index);
}

QString Document::fontFacePostscriptName(int index) const
{
    return m_fontFaces.postscriptNameAt(index);
}

// ---- Type 3 fonts ----

int Document::addType3Font(const QList<type3_glyph_t> &glyphs, const gfx_matrix_t &fontMatrix,
                           const gfx_rect_t &bbox, const QString &secondName, const QString &name,
                           int objectNumber)
{
    auto font = std::make_unique<type3_font_t>();
    font->glyphs = glyphs;
    font->fontMatrix = fontMatrix;
    font->bbox = bbox;
    font->lookupName = secondName;
    font->name = name;
    font->fontId = objectNumber;
    return appendType3Font(std::move(font));
}

int Document::findType3Font(const QString &secondName, const QString &name, int objectNumber)
{
    QMutexLocker lock(&m_type3Mutex);
    for (size_t i = 0; i < m_type3Fonts.size(); ++i) {
        const type3_font_t &f = *m_type3Fonts[i];
        if (f.lookupName == secondName && f.name == name && f.fontId == objectNumber)
            return int(i);
    }
    return -1;
}

QString Document::type3FontName(int index) const
{
    const type3_font_t *f = type3FontAt(index);
    return f ? f->name : QString();
}

QString Document::type3FontName2(int index) const
{
    const type3_font_t *f = type3FontAt(index);
    return f ? f->lookupName : QString();
}

// ---- inserted shapes ----

void Document::clearNewShapeMarks()
{
    if (DocPage *p = page(m_currentPage))
        p->clearInsertedMarks();
}

void Document::moveNewShapes(const QPoint &offset)
{
    if (DocPage *p = page(m_currentPage))
        p->moveInsertedShapes(offset);
}

void Document::commitNewShapes()
{
    if (DocPage *p = page(m_currentPage))
        p->selectInsertedShapes();
}
