#include "model/PDFPaintEngine.h"

#include "core/DebugLog.h"
#include "graphics/font_face.h"
#include "model/page/DocPage.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTextLayout>

#include <cmath>

namespace {

// Text larger than this (pixels) is not measured: the measuring render would allocate a
// bitmap of that size for every glyph.
constexpr double kMaxTextSize = 10000.0;

int screenDpiX()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int dpi = screen ? qRound(screen->logicalDotsPerInchX()) : 96;
    return dpi > 0 ? dpi : 96;
}

int screenDpiY()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int dpi = screen ? qRound(screen->logicalDotsPerInchY()) : 96;
    return dpi > 0 ? dpi : 96;
}

} // namespace

// ---- device ----

PDFPaintDevice::PDFPaintDevice(QSize size, QRect pageRect, QList<PdfShape> *shapes,
                               FontFaceList *fontFaces, double zoom, const QString &defaultFontName,
                               const SysFontList *systemFonts)
    : m_engine(new PDFPaintEngine(QPaintEngine::AllFeatures, pageRect, shapes, fontFaces, zoom,
                                  defaultFontName, systemFonts))
    , m_size(size)
{
}

PDFPaintDevice::~PDFPaintDevice()
{
    delete m_engine;
}

QPaintEngine *PDFPaintDevice::paintEngine() const
{
    return m_engine;
}

int PDFPaintDevice::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth:
        return m_size.width();
    case PdmHeight:
        return m_size.height();
    case PdmWidthMM:
        return int(m_size.width() * 25.4 / screenDpiX());
    case PdmHeightMM:
        return int(m_size.height() * 25.4 / screenDpiY());
    case PdmNumColors:
        return 0x10000;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmPhysicalDpiX:
        return screenDpiX();
    case PdmDpiY:
    case PdmPhysicalDpiY:
        return screenDpiY();
    case PdmDevicePixelRatio:
        return 1; // the device is never scaled
    case PdmDevicePixelRatioScaled:
        // The base class scales the ratio above into its fixed-point units.
        return QPaintDevice::metric(metric);
    }
    return 0;
}

// ---- engine ----

PDFPaintEngine::PDFPaintEngine(PaintEngineFeatures features, QRect pageRect,
                               QList<PdfShape> *shapes, FontFaceList *fontFaces, double zoom,
                               const QString &defaultFontName, const SysFontList *systemFonts)
    : QPaintEngine(features)
    , m_defaultFontName(defaultFontName)
    , m_systemFonts(systemFonts)
    , m_fontFaces(fontFaces)
    , m_pageRect(pageRect)
    , m_shapes(shapes)
    , m_zoom(zoom > 0 && std::isfinite(zoom) ? zoom : 1.0)
{
}

PDFPaintEngine::~PDFPaintEngine() = default;

bool PDFPaintEngine::begin(QPaintDevice *)
{
    return true;
}

bool PDFPaintEngine::end()
{
    return true;
}

void PDFPaintEngine::updateState(const QPaintEngineState &)
{
    // Pen and brush are read from the painter when an object is made; nothing else is kept.
}

QPaintEngine::Type PDFPaintEngine::type() const
{
    return QPaintEngine::Type(100);
}

void PDFPaintEngine::addPathShape(PdfShape &shape)
{
    shape.m_type = PdfShape::Path;
    const QPainter *p = painter();
    const QPen pen = p ? p->pen() : QPen(Qt::NoPen);
    const QBrush brush = p ? p->brush() : QBrush(Qt::NoBrush);
    const QColor transparent(Qt::transparent);
    shape.m_pen = pen.style() == Qt::NoPen || pen.color() == transparent ? QPen(Qt::NoPen) : pen;
    shape.m_brush = brush.style() == Qt::NoBrush || brush.color() == transparent
        ? QBrush(Qt::NoBrush)
        : brush;
    // The box reaches half the pen width (rounded up) past the control points on every side.
    const QRectF r = shape.m_path.controlPointRect();
    const int w = pen.width();
    const int h = (w + 1) / 2;
    shape.setRect(QRectF(saturatedInt(r.x() - h), saturatedInt(r.y() - h),
                         saturatedInt(r.width() + w + 1), saturatedInt(r.height() + w + 1)));
    if (m_shapes)
        m_shapes->append(shape);
}

void PDFPaintEngine::drawRects(const QRect *rects, int rectCount)
{
    PdfShape shape(PdfShape::None, QColor(), QString(), QRectF(0, 0, 0, 0));
    QPainterPath path;
    for (int i = 0; i < rectCount; ++i) {
        // From corner to corner: a QRect's right and bottom are one inside its extent.
        const QRect &r = rects[i];
        path.addRect(r.left(), r.top(), double(r.right()) - r.left(), double(r.bottom()) - r.top());
    }
    shape.setPath(path);
    addPathShape(shape);
}

void PDFPaintEngine::drawRects(const QRectF *rects, int rectCount)
{
    PdfShape shape(PdfShape::None, QColor(), QString(), QRectF(0, 0, 0, 0));
    QPainterPath path;
    for (int i = 0; i < rectCount; ++i)
        path.addRect(rects[i]);
    shape.setPath(path);
    addPathShape(shape);
}

void PDFPaintEngine::drawLines(const QLine *lines, int lineCount)
{
    PdfShape shape(PdfShape::None, QColor(), QString(), QRectF(0, 0, 0, 0));
    QPainterPath path;
    for (int i = 0; i < lineCount; ++i) {
        path.moveTo(lines[i].p1());
        path.lineTo(lines[i].p2());
    }
    shape.setPath(path);
    addPathShape(shape);
}

void PDFPaintEngine::drawLines(const QLineF *lines, int lineCount)
{
    PdfShape shape(PdfShape::None, QColor(), QString(), QRectF(0, 0, 0, 0));
    QPainterPath path;
    for (int i = 0; i < lineCount; ++i) {
        path.moveTo(lines[i].p1());
        path.lineTo(lines[i].p2());
    }
    shape.setPath(path);
    addPathShape(shape);
}

void PDFPaintEngine::drawEllipse(const QRectF &rect)
{
    PdfShape shape(PdfShape::None, QColor(), QString(), QRectF(0, 0, 0, 0));
    QPainterPath path;
    path.addEllipse(rect);
    shape.setPath(path);
    addPathShape(shape);
}

void PDFPaintEngine::drawEllipse(const QRect &rect)
{
    drawEllipse(QRectF(rect));
}

void PDFPaintEngine::drawPath(const QPainterPath &source)
{
    PdfShape shape(PdfShape::None, QColor(), QString(), QRectF(0, 0, 0, 0));
    QPainterPath path;
    path.setFillRule(source.fillRule());
    const int n = source.elementCount();
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element &e = source.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            path.moveTo(e.x, e.y);
            break;
        case QPainterPath::LineToElement:
            path.lineTo(e.x, e.y);
            break;
        case QPainterPath::CurveToElement:
            // A curve's two further points follow it as curve-data elements.
            if (i + 2 < n) {
                const QPainterPath::Element &c2 = source.elementAt(i + 1);
                const QPainterPath::Element &end = source.elementAt(i + 2);
                path.cubicTo(e.x, e.y, c2.x, c2.y, end.x, end.y);
            }
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    shape.setPath(path);
    addPathShape(shape);
}

void PDFPaintEngine::drawPoints(const QPointF *, int) { }

void PDFPaintEngine::drawPoints(const QPoint *, int) { }

void PDFPaintEngine::drawPolygon(const QPointF *, int, PolygonDrawMode) { }

void PDFPaintEngine::drawPolygon(const QPoint *, int, PolygonDrawMode) { }

void PDFPaintEngine::drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) { }

void PDFPaintEngine::addImageShape(const QRectF &rect, const QImage &image)
{
    // The whole image fills the target rectangle; only the page rectangle clips it.
    PdfShape shape(PdfShape::Image, QColor(Qt::black), QString(), rect);
    QPainterPath clip;
    clip.addRect(
        QRectF(m_pageRect.left(), m_pageRect.top(), m_pageRect.width(), m_pageRect.height()));
    shape.setClipPath(clip);
    shape.setImage(image);
    shape.setZoom(m_zoom, false, false);
    if (m_shapes)
        m_shapes->append(shape);
}

void PDFPaintEngine::drawPixmap(const QRectF &r, const QPixmap &pm, const QRectF &)
{
    addImageShape(r, pm.toImage());
}

void PDFPaintEngine::drawImage(const QRectF &r, const QImage &pm, const QRectF &,
                               Qt::ImageConversionFlags)
{
    addImageShape(r, pm);
}

namespace {

// Whether the face has no glyph for a character of the text other than white space.
bool lacksCharacters(FT_Face face, const QString &text)
{
    FontFaceLocker lock(face);
    for (int i = 0; i < text.size(); ++i) {
        char32_t code = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size()
            && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (!QChar::isSpace(code) && FT_Get_Char_Index(face, code) == 0)
            return true;
    }
    return false;
}

} // namespace

int PDFPaintEngine::faceIndexFor(const QString &family, bool bold, bool italic)
{
    const QString file
        = m_systemFonts ? findSystemFontFile(*m_systemFonts, family, bold, italic) : QString();
    if (file.isEmpty())
        return fontFaceIndexOf(*m_fontFaces, family);
    const int index = fontFaceIndexOfName(*m_fontFaces, file);
    if (index >= 0)
        return index;
    return addFontFaceFromFile(*m_fontFaces, family, file, false);
}

void PDFPaintEngine::drawTextItem(const QPointF &p, const QTextItem &textItem)
{
    const QString text = textItem.text();
    if (text == QLatin1String(" ") || text.isEmpty() || !m_fontFaces)
        return;
    const QFont font = textItem.font();
    const bool italic = font.style() != QFont::StyleNormal;
    const bool bold = font.weight() > QFont::Normal;

    int index = faceIndexFor(font.family(), bold, italic);
    if (index < 0)
        index = faceIndexFor(font.defaultFamily(), bold, italic);
    if (index < 0)
        index = faceIndexFor(QStringLiteral("Helvetica"), bold, italic);
    if (index < 0)
        return;
    FT_Face face = m_fontFaces->faceAt(index);
    if (!face)
        return;
    // Characters the family lacks (CJK beside a Latin family, say) come from Qt's font
    // fallback as a run of their own that still names the family: such a run takes the
    // application's fallback face, which covers them, rather than the family's blank glyphs.
    if (lacksCharacters(face, text)) {
        const int fallback = fallbackFontFaceIndex(
            *m_fontFaces, QCoreApplication::applicationDirPath() + QLatin1Char('/'));
        FT_Face other = fallback >= 0 ? m_fontFaces->faceAt(fallback) : nullptr;
        if (other && !lacksCharacters(other, text)) {
            index = fallback;
            face = other;
        }
    }

    // The size in device units, as Qt lays the text out on this device: a point size is
    // turned into pixels at the device's resolution, so the glyphs fill the advances of the
    // layout below instead of standing at 72/96 of their size with gaps between them.
    double size = -1;
    if (font.pointSizeF() > 0)
        size = font.pointSizeF() * paintDevice()->logicalDpiY() / 72.0 / m_zoom;
    else if (font.pixelSize() > 0)
        size = font.pixelSize() / m_zoom;
    else
        size = QFontInfo(font).pixelSize() / m_zoom;
    if (!(size > 0) || size > kMaxTextSize) {
        debugLog(QStringLiteral("PDFPaintEngine::drawTextItem: text size %1 refused").arg(size));
        return;
    }

    // Glyph origins from Qt's own layout of the item's text on this device. Positions are
    // taken per cluster: a surrogate pair makes one glyph, and a mark or a ligature part
    // that cannot start a cursor position shares its cluster's origin.
    QTextLayout layout(text, font, paintDevice());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return;

    const double originX = m_pageRect.left() + p.x();
    const double originY = m_pageRect.top() + p.y();
    const int stretch = font.stretch();
    const double s = stretch > 0 && stretch != QFont::Unstretched ? stretch / 100.0 : 1.0;

    FT_Matrix measure;
    measure.xx = FT_Fixed(size * 64);
    measure.yy = measure.xx;
    measure.xy = 0;
    measure.yx = 0;
    float matrix[6] = {1, 0, 0, 1, 0, 0};
    QList<glyph_pos_t> glyphs;
    QList<int> glyphIds;
    {
        FontFaceLocker lock(face);
        if (italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC)) {
            measure.xy = 0x6000;
            matrix[2] = std::tan(0.2617993877991494f); // a 15 degree slant, per unit size
        }
        if (bold && !(face->style_flags & FT_STYLE_FLAG_BOLD)) {
            measure.xx = FT_Fixed(size * 64 * 1.3f);
            matrix[0] = 1.3f;
        }
        for (int i = 0; i < text.size();) {
            char32_t code = text.at(i).unicode();
            int units = 1;
            if (text.at(i).isHighSurrogate() && i + 1 < text.size()
                && text.at(i + 1).isLowSurrogate()) {
                code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
                units = 2;
            }
            int cluster = i;
            while (cluster > 0 && !layout.isValidCursorPosition(cluster))
                --cluster;
            const double x = line.cursorToX(cluster);
            const FT_UInt gid = FT_Get_Char_Index(face, code);
            FT_Set_Char_Size(face, 0x10000, 0x10000, 72, 72);
            FT_Set_Transform(face, &measure, nullptr);
            if (FT_Load_Glyph(face, gid, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)
                || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL))
                break;
            glyph_pos_t g;
            g.x = (originX + x) / m_zoom / s;
            g.y = originY / m_zoom;
            g.bitmapTop = face->glyph->bitmap_top;
            g.bitmapRows = int(face->glyph->bitmap.rows);
            glyphs.append(g);
            glyphIds.append(int(gid));
            i += units;
        }
        FT_Set_Transform(face, nullptr, nullptr);
    }

    PdfShape shape(PdfShape::None, QColor(), QString(), QRectF(0, 0, 0, 0));
    shape.m_type = PdfShape::Text;
    const QColor colour = painter() ? painter()->pen().color() : QColor(Qt::black);
    shape.m_fillColor = colour;
    shape.m_strokeColor = colour;
    shape.m_text = text;
    // The corner is the item's start and the extent reaches back to the origin; the bounds
    // pass replaces it before the object is painted.
    const int X = saturatedInt(originX);
    const int Y = saturatedInt(originY);
    shape.setRect(QRectF(X, Y, -X, -Y));
    shape.m_fontIndex = index;
    shape.setTextMatrix(matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]);
    shape.m_strokeWidth = 1.0;
    shape.m_selected = false;
    shape.m_opacity = 255;
    shape.setFontSize(size);
    shape.setFont(face, index);
    shape.m_glyphs = glyphs;
    shape.m_glyphIds = glyphIds;
    shape.m_textRenderMode = 0;
    // Laid out by Qt, which puts glyphs on the nearest pixel: painted the same way, the
    // shapes look like the widget drawn on screen.
    shape.m_glyphSnap = GlyphSnap::Nearest;
    shape.m_bold = false;
    shape.setZoom(m_zoom, false, false);
    if (m_shapes)
        m_shapes->append(shape);
}
