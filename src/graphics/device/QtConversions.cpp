/*
 * Converts the graphics library's pixmaps, paths and stroke states to QImage, QPainterPath and
 * QPen. Pixmaps are told apart by samples per pixel, with alpha as the last sample, and a soft
 * mask is read through MaskSampler, which fits a mask of another size to the picture. Grey and
 * colour pictures become ARGB32 with straight colours, or can become Format_Mono when they are
 * one-bit and opaque. Images read from pictures carry a text mark that isReadPicture looks for.
 * For strokes, the path functions also report what a QPainterPath cannot show: ends that meet
 * without a close, and subpaths that are a single point.
 */
#include "graphics/device/QtConversions.h"

#include "graphics/gfx_path.h"
#include "graphics/gfx_pixmap.h"
#include "graphics/gfx_scale.h"
#include "graphics/gfx_stroke.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The mask's byte for pixel (x, y) of an image of w x h pixels: read directly when the
// sizes agree, else from the nearest mask pixel, so a mask of any size never over-reads.
class MaskSampler
{
public:
    MaskSampler(const gfx_pixmap_t *mask, int w, int h)
        : m_mask(mask)
    {
        // A missing or empty mask leaves the sampler invalid with empty tables, so at() may be
        // called only after valid() has returned true.
        if (!mask || mask->w <= 0 || mask->h <= 0) {
            m_mask = nullptr;
            return;
        }
        m_cols.resize(size_t(std::max(w, 0)));
        m_rows.resize(size_t(std::max(h, 0)));
        // The division rounds down, so the index stays below the mask's size: a mask 2 wide under
        // an image 4 wide gives columns 0, 0, 1, 1, and one 4 wide under an image 2 wide gives 0,
        // 2. The product is formed in long long so that large sizes cannot overflow.
        for (int x = 0; x < w; ++x)
            m_cols[size_t(x)] = int((long long)x * mask->w / w);
        for (int y = 0; y < h; ++y)
            m_rows[size_t(y)] = int((long long)y * mask->h / h);
    }
    bool valid() const { return m_mask != nullptr; }
    int at(int x, int y) const
    {
        const long long i = (long long)m_rows[size_t(y)] * m_mask->w + m_cols[size_t(x)];
        // The last of the pixel's n samples is taken, so a one-sample mask and a mask with colours
        // before its alpha both work. Rows are read as packed, with no padding between them.
        return m_mask->samples[i * m_mask->n + m_mask->n - 1];
    }
    // The mask's value at (x, y) times a constant alpha (0..255): an image with its own soft
    // mask drawn at an alpha below 1 is that much more transparent everywhere.
    int at(int x, int y, int alpha) const { return (at(x, y) * alpha + 127) / 255; }

private:
    // Borrowed: the pixmap has to outlive the sampler. Null stands for no usable mask.
    const gfx_pixmap_t *m_mask;
    std::vector<int> m_cols;
    std::vector<int> m_rows;
};

QImage monoImage(int w, int h)
{
    QImage img(w, h, QImage::Format_Mono);
    if (img.isNull())
        return img;
    img.setColorCount(2);
    img.setColor(0, QColor(Qt::white).rgba());
    img.setColor(1, QColor(Qt::black).rgba());
    // QImage leaves new pixels uninitialised, and setMonoBit can only turn bits on, so the image
    // has to start all white.
    img.fill(0);
    return img;
}

inline void setMonoBit(QImage &img, int x, int y)
{
    uchar *line = img.scanLine(y);
    // Format_Mono keeps the leftmost pixel in the highest bit: x = 10 is byte 1, mask 0x20.
    line[x >> 3] |= uchar(0x80 >> (x & 7));
}

// Straight colour of a premultiplied sample.
inline int unpremultiply(int c, int a)
{
    if (a <= 0)
        return 0;
    if (a >= 255)
        return c;
    // Adding half of the alpha rounds to nearest: c = 64 at a = 128 gives (16320 + 64) / 128 =
    // 128. The cap catches samples larger than their alpha, which would otherwise leave the byte
    // range.
    return std::min(255, (c * 255 + a / 2) / a);
}

// Decides whether pixmapToImage must convert first. Its loops understand one sample (alpha only),
// two (grey and alpha) and four (RGB and alpha); other counts are converted, as is grey that came
// from four bits per component.
bool needsRgb(const gfx_pixmap_t *p)
{
    if (p->n != 1 && p->n != 2 && p->n != 4)
        return true;
    if (p->n == 1)
        return false;
    if (p->n == 2 && p->src_bpc == 4)
        return true;
    // Every space but the two device spaces whose samples Qt can take as they are (Lab,
    // CalRGB, ICC and the rest have three components that are not RGB).
    const gfx_colorspace_t *cs = p->colorspace;
    // Colour spaces are compared by pointer, so an equivalent space held in another object still
    // goes through the conversion.
    return !(cs == gfx_colorspace_device_gray() || cs == gfx_colorspace_device_rgb());
}

} // namespace

// Scales the image for drawing under m and, for an axis-aligned matrix, rewrites m to the
// whole-pixel box the scaler chose, so matrix and pixmap must be used together afterwards. When
// scaling fails the result is null and m is unchanged.
gfx_pixmap_t *scaleImageForMatrix(const gfx_pixmap_t *image, gfx_matrix_t &m, int w, int h,
                                  int snap)
{
    if (m.a != 0 && m.b == 0 && m.c == 0 && m.d != 0) {
        gfx_pixmap_t *s = gfx_pixmap_scale_snapped(image, m.e, m.f, m.a, m.d, snap);
        if (!s)
            return nullptr;
        m.a = float(s->w);
        m.d = float(s->h);
        m.e = float(s->x);
        m.f = float(s->y);
        return s;
    }
    // A quarter turn: the image's x axis runs along the device's y axis, so the offsets and
    // extents go in swapped and the result's width and x come back into b and f. The pixmap itself
    // is not turned; m still does that.
    if (m.a == 0 && m.b != 0 && m.c != 0 && m.d == 0) {
        gfx_pixmap_t *s = gfx_pixmap_scale_snapped(image, m.f, m.e, m.b, m.c, snap);
        if (!s)
            return nullptr;
        m.b = float(s->w);
        m.c = float(s->h);
        m.f = float(s->x);
        m.e = float(s->y);
        return s;
    }
    // With skew or a free rotation the image is only resized to w x h at the origin, and m keeps
    // the whole placement.
    if (w > 0 && h > 0)
        return gfx_pixmap_scale(image, 0, 0, float(w), float(h));
    return nullptr;
}

QImage pixmapToImage(const gfx_pixmap_t *p, bool *visible, int alpha)
{
    bool seen = false;
    // Cleared before the first early return, so a caller never reads a stale value after a
    // failure.
    if (visible)
        *visible = false;
    if (!p || p->w <= 0 || p->h <= 0)
        return QImage();
    alpha = std::clamp(alpha, 0, 255);

    gfx_pixmap_t *converted = nullptr;
    const gfx_pixmap_t *w = p;
    if (needsRgb(p)) {
        converted = gfx_pixmap_create(gfx_colorspace_device_rgb(), p->w, p->h);
        if (!converted)
            return QImage();
        converted->x = p->x;
        converted->y = p->y;
        // The depth is carried over because the choice of a one-bit result below is made from
        // src_bpc of the pixmap actually read.
        converted->src_bpc = p->src_bpc;
        gfx_pixmap_convert(p, converted);
        w = converted;
    }

    const int width = w->w;
    const int height = w->h;
    const int n = w->n;
    const MaskSampler mask(w->mask, width, height);
    QImage img;
    // A one-bit picture becomes a black and white image only where every pixel is opaque:
    // pixels a colour key or data that end early leave transparent must stay so.
    const auto opaque = [w, n]() {
        const long long count = (long long)w->w * w->h;
        for (long long i = 0; i < count; ++i) {
            if (w->samples[i * n + n - 1] != 255)
                return false;
        }
        return true;
    };

    if (n == 2) {
        seen = true;
        if (!mask.valid() && w->src_bpc == 1 && alpha == 255 && opaque()) {
            img = monoImage(width, height);
            for (int y = 0; y < height && !img.isNull(); ++y) {
                const unsigned char *s = w->samples + (long long)y * width * 2;
                for (int x = 0; x < width; ++x)
                    if (s[x * 2] == 0)
                        setMonoBit(img, x, y);
            }
        } else {
            img = QImage(width, height, QImage::Format_ARGB32);
            for (int y = 0; y < height && !img.isNull(); ++y) {
                const unsigned char *s = w->samples + (long long)y * width * 2;
                QRgb *d = reinterpret_cast<QRgb *>(img.scanLine(y));
                for (int x = 0; x < width; ++x) {
                    const int g = unpremultiply(s[x * 2], s[x * 2 + 1]);
                    // A soft mask replaces the pixel's own alpha and is multiplied by the constant
                    // alpha. Without one the smaller of the two alphas wins: at a constant 128, a
                    // pixel of 200 becomes 128 and one of 64 stays 64.
                    const int k
                        = mask.valid() ? mask.at(x, y, alpha) : std::min(alpha, int(s[x * 2 + 1]));
                    d[x] = qRgba(g, g, g, k);
                }
            }
        }
    } else if (n == 1) {
        seen = true;
        // One sample per pixel is coverage, not grey, so here a nonzero sample is set to black,
        // the opposite of the test in the two-sample branch.
        if (!mask.valid() && alpha >= 255) {
            img = monoImage(width, height);
            for (int y = 0; y < height && !img.isNull(); ++y) {
                const unsigned char *s = w->samples + (long long)y * width;
                for (int x = 0; x < width; ++x)
                    if (s[x])
                        setMonoBit(img, x, y);
            }
        } else {
            QImage argb(width, height, QImage::Format_ARGB32);
            for (int y = 0; y < height && !argb.isNull(); ++y) {
                const unsigned char *s = w->samples + (long long)y * width;
                QRgb *d = reinterpret_cast<QRgb *>(argb.scanLine(y));
                for (int x = 0; x < width; ++x) {
                    const int k = alpha < 255 ? alpha : (mask.valid() ? mask.at(x, y) : 255);
                    d[x] = qRgba(s[x], s[x], s[x], k);
                }
            }
            if (!argb.isNull())
                img = argb.convertToFormat(QImage::Format_Mono);
        }
    } else if (!mask.valid() && w->src_bpc == 1 && opaque()) {
        img = monoImage(width, height);
        for (int y = 0; y < height && !img.isNull(); ++y) {
            const unsigned char *s = w->samples + (long long)y * width * 4;
            for (int x = 0; x < width; ++x)
                if (s[x * 4] == 0)
                    setMonoBit(img, x, y);
        }
    } else {
        img = QImage(width, height, QImage::Format_ARGB32);
        if (mask.valid())
            seen = true;
        for (int y = 0; y < height && !img.isNull(); ++y) {
            const unsigned char *s = w->samples + (long long)y * width * 4;
            QRgb *d = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const int a = s[x * 4 + 3];
                int k;
                if (mask.valid()) {
                    k = mask.at(x, y, alpha);
                } else {
                    k = std::min(alpha, a);
                    // Judged by the pixel's own alpha before the constant one is applied, so a
                    // picture drawn at alpha 0 still counts as seen if it has any pixel that is
                    // not transparent.
                    if (a != 0)
                        seen = true;
                }
                // Format_ARGB32 holds straight colours, so the premultiplied samples are divided
                // by the pixel's own alpha a, even where the stored alpha k comes from the mask.
                d[x] = qRgba(unpremultiply(s[x * 4], a), unpremultiply(s[x * 4 + 1], a),
                             unpremultiply(s[x * 4 + 2], a), k);
            }
        }
    }

    // Released only now, since w, the sample pointers and possibly the mask sampler refer to it
    // until the last pixel is written.
    if (converted)
        gfx_pixmap_drop(converted);
    // An image that could not be allocated is reported as not visible, even where seen was set
    // before the allocation.
    if (visible)
        *visible = seen && !img.isNull();
    markReadPicture(img);
    return img;
}

void markReadPicture(QImage &image)
{
    if (!image.isNull())
        image.setText(QString::fromLatin1(kReadPictureKey), QStringLiteral("1"));
}

bool isReadPicture(const QImage &image)
{
    // Looking up an absent key gives an empty string, so any non-empty value works as the mark.
    return !image.text(QString::fromLatin1(kReadPictureKey)).isEmpty();
}

// Keeps the detail of a mask finer than its picture: the picture is enlarged instead of the mask
// being thinned out. If the mask is no larger in either direction, pixmapToImage does the whole
// job.
QImage maskedPixmapToImage(const gfx_pixmap_t *p, int alpha)
{
    const gfx_pixmap_t *mask = p ? p->mask : nullptr;
    if (!mask || mask->w <= 0 || mask->h <= 0 || (mask->w <= p->w && mask->h <= p->h))
        return pixmapToImage(p, nullptr, alpha);
    // The colours alone, repeated to the mask's size; then the mask's samples as the alpha.
    gfx_pixmap_t plain = *p;
    // A shallow copy: clearing the mask here leaves the caller's pixmap intact, while the samples
    // are still shared with it and must not be released through the copy.
    plain.mask = nullptr;
    QImage colours = pixmapToImage(&plain, nullptr, 255);
    if (colours.isNull())
        return colours;
    // Each direction takes the larger size: a 100 x 50 picture with an 80 x 200 mask gives 100 x
    // 200, and the sampler then spreads the mask's 80 columns over 100.
    const int width = std::max(p->w, mask->w);
    const int height = std::max(p->h, mask->h);
    QImage img = colours.convertToFormat(QImage::Format_ARGB32)
                     .scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (img.isNull())
        return img;
    const MaskSampler sampler(mask, width, height);
    alpha = std::clamp(alpha, 0, 255);
    for (int y = 0; y < height; ++y) {
        QRgb *d = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < width; ++x)
            d[x] = qRgba(qRed(d[x]), qGreen(d[x]), qBlue(d[x]), sampler.at(x, y, alpha));
    }
    markReadPicture(img);
    return img;
}

// Makes a two-entry image from a stencil: index 0 is the colour at the given alpha, index 1 is
// fully transparent. Any nonzero sample paints at full strength, so partial coverage is not kept.
// The result is not marked as a read picture.
QImage maskPixmapToImage(const gfx_pixmap_t *m, int alpha, const QColor &colour)
{
    if (!m || m->w <= 0 || m->h <= 0)
        return QImage();
    QImage img(m->w, m->h, QImage::Format_Mono);
    if (img.isNull())
        return img;
    QColor c = colour;
    c.setAlpha(std::clamp(alpha, 0, 255));
    img.setColorCount(2);
    img.setColor(0, c.rgba());
    img.setColor(1, qRgba(0, 0, 0, 0));
    img.fill(0);
    for (int y = 0; y < m->h; ++y) {
        const unsigned char *s = m->samples + (long long)y * m->w * m->n;
        for (int x = 0; x < m->w; ++x)
            if (s[x * m->n + m->n - 1] == 0)
                setMonoBit(img, x, y);
    }
    return img;
}

// Accepts just a move-to and four line-tos that return to the start with sides along the axes, in
// either direction. (0,0) (10,0) (10,5) (0,5) (0,0) gives a 10 x 5 rectangle. A rectangle of no
// width or height passes too, and *rect is written only on success.
bool axisRectangle(const QPainterPath &p, QRectF *rect)
{
    if (p.elementCount() != 5 || !p.elementAt(0).isMoveTo())
        return false;
    for (int i = 1; i < 5; ++i) {
        if (!p.elementAt(i).isLineTo())
            return false;
    }
    const QPointF a = p.elementAt(0), b = p.elementAt(1), c = p.elementAt(2), d = p.elementAt(3),
                  e = p.elementAt(4);
    const bool horizontalFirst
        = a.y() == b.y() && b.x() == c.x() && c.y() == d.y() && d.x() == a.x();
    const bool verticalFirst = a.x() == b.x() && b.y() == c.y() && c.x() == d.x() && d.y() == a.y();
    if (e != a || !(horizontalFirst || verticalFirst))
        return false;
    *rect = QRectF(a, c).normalized();
    return true;
}

// Converts the path with its points transformed by m. A path that does not begin with a move-to
// gives an empty result. openEnds, if given, receives the numbers of the subpaths whose last point
// meets the first without a close: coordinates alone cannot tell these from closed ones, yet their
// ends need caps and not a join.
QPainterPath pathToPainterPath(const gfx_path_t *path, const gfx_matrix_t &m,
                               QList<qint32> *openEnds)
{
    QPainterPath out;
    if (openEnds)
        openEnds->clear();
    if (!path || path->count <= 0 || path->cells[0].k != gfx_path_cmd_move_to)
        return out;
    auto pt = [&m](float x, float y) {
        return QPointF(double(m.a) * x + double(m.c) * y + m.e,
                       double(m.b) * x + double(m.d) * y + m.f);
    };
    // The subpath being built: its number among the move-to elements of `out`, where its
    // move-to element is, and whether a close ended it.
    int subpath = -1;
    int subpathStart = -1;
    bool closed = false;
    const auto endSubpath = [&] {
        // A subpath of a lone move-to is passed over, since its first and last elements are the
        // same one. (0,0) (10,0) (10,10) (0,0) with no close command is recorded; the same points
        // followed by a close are not.
        if (!openEnds || subpath < 0 || closed || out.elementCount() - 1 <= subpathStart)
            return;
        const QPainterPath::Element first = out.elementAt(subpathStart);
        const QPainterPath::Element last = out.elementAt(out.elementCount() - 1);
        if (QPointF(first.x, first.y) == QPointF(last.x, last.y))
            openEnds->append(subpath);
    };
    // Qt starts a subpath at every move-to element it keeps: one that follows a lone move-to
    // replaces it, and a segment after a close brings a move-to of its own.
    const auto track = [&](int before) {
        // Needs the element count from before the call. A line after a close adds two elements,
        // the first a move-to at index before, so a new subpath is counted; a move-to that
        // replaces another adds none, and the number stays.
        const int n = out.elementCount();
        if (n > before && out.elementAt(before).isMoveTo()) {
            endSubpath();
            ++subpath;
            subpathStart = before;
            closed = false;
        }
    };
    const gfx_path_cell_t *c = path->cells;
    int i = 0;
    const int n = path->count;
    // A command cell is followed by its coordinates in cells of their own: two for a move or line,
    // six for a curve. The bounds tests keep a truncated last command from reading past the end;
    // such a cell is stepped over like an unknown one.
    while (i < n) {
        const int k = c[i].k;
        const int before = out.elementCount();
        if (k == gfx_path_cmd_move_to && i + 2 < n) {
            out.moveTo(pt(c[i + 1].v, c[i + 2].v));
            track(before);
            closed = false; // a move-to that replaced a lone one starts afresh
            i += 3;
        } else if (k == gfx_path_cmd_line_to && i + 2 < n) {
            out.lineTo(pt(c[i + 1].v, c[i + 2].v));
            track(before);
            i += 3;
        } else if (k == gfx_path_cmd_curve_to && i + 6 < n) {
            out.cubicTo(pt(c[i + 1].v, c[i + 2].v), pt(c[i + 3].v, c[i + 4].v),
                        pt(c[i + 5].v, c[i + 6].v));
            track(before);
            i += 7;
        } else if (k == gfx_path_cmd_close) {
            out.closeSubpath();
            closed = true;
            i += 1;
        } else {
            i += 1;
        }
    }
    // The last subpath has no following move-to to end it.
    endSubpath();
    return out;
}

// Finds the subpaths that have a segment or a close but never leave their first point, and returns
// those points transformed by m. A move to (5,5) with a line to (5,5) or a close gives one point;
// the move alone gives none. QPainterPath drops a line to the current point, so such dots cannot
// be recovered from the converted path.
QList<QPointF> pointSubpaths(const gfx_path_t *path, const gfx_matrix_t &m)
{
    QList<QPointF> points;
    if (!path)
        return points;
    const gfx_path_cell_t *c = path->cells;
    const int n = path->count;
    float x0 = 0, y0 = 0;
    bool open = false; // a subpath has started
    bool moved = false; // it left its first point
    bool marked = false; // it has a segment or a close
    const auto end = [&] {
        if (open && marked && !moved)
            points.append(QPointF(double(m.a) * x0 + double(m.c) * y0 + m.e,
                                  double(m.b) * x0 + double(m.d) * y0 + m.f));
    };
    int i = 0;
    while (i < n) {
        const int k = c[i].k;
        if (k == gfx_path_cmd_move_to && i + 2 < n) {
            end();
            x0 = c[i + 1].v;
            y0 = c[i + 2].v;
            open = true;
            moved = marked = false;
            i += 3;
        } else if (k == gfx_path_cmd_line_to && i + 2 < n) {
            // Compared exactly and before the transform, so a tiny segment still counts as leaving
            // the point, whatever the scale.
            moved = moved || c[i + 1].v != x0 || c[i + 2].v != y0;
            marked = true;
            i += 3;
        } else if (k == gfx_path_cmd_curve_to && i + 6 < n) {
            for (int j = 1; j < 7; j += 2)
                moved = moved || c[i + j].v != x0 || c[i + j + 1].v != y0;
            marked = true;
            i += 7;
        } else if (k == gfx_path_cmd_close) {
            // A close does not end the subpath here; only the next move-to or the end of the path
            // does.
            marked = true;
            i += 1;
        } else {
            i += 1;
        }
    }
    end();
    return points;
}

// Makes every pixel transparent and sets its colour samples to value. A pixmap with one sample per
// pixel has only alpha, so value has no effect on it.
void gfx_pixmap_clear_transparent(gfx_pixmap_t *pix, int value)
{
    if (!pix)
        return;
    const long long count = (long long)pix->w * pix->h;
    unsigned char *s = pix->samples;
    const int n = pix->n;
    for (long long i = 0; i < count; ++i, s += n) {
        if (n > 1)
            std::memset(s, value, size_t(n - 1));
        s[n - 1] = 0;
    }
}

// Turns dash lengths into Qt's pattern, which is measured in pen widths: 6 and 3 at width 2 become
// 3 and 1.5. A width of 0 counts as 1. An empty result means a solid line; it is returned for an
// empty or all-zero list and for a negative or non-finite length.
QVector<qreal> penDashPattern(const QVector<qreal> &lengths, double width, double pathLength,
                              Qt::PenCapStyle cap)
{
    // More dash periods than this along one stroke is drawn solid.
    constexpr double maxDashPeriods = 10000;
    double period = 0;
    for (qreal d : lengths) {
        // Written as a negated comparison so that NaN is rejected along with negative lengths.
        if (!(d >= 0) || !std::isfinite(d))
            return {};
        period += d;
    }
    if (!(period > 0) || !std::isfinite(period) || pathLength / period >= maxDashPeriods)
        return {};
    const double unit = width > 0 ? width : 1.0;
    QVector<qreal> pattern;
    pattern.reserve(lengths.size() * 2);
    // Qt expects dash and gap in pairs, so an odd list is written twice: 1, 2, 3 becomes 1, 2, 3,
    // 1, 2, 3, where dashes and gaps swap roles in the second half.
    for (int repeat = 0; repeat < (lengths.size() % 2 ? 2 : 1); ++repeat) {
        for (qreal d : lengths)
            pattern.append(d / unit);
    }
    // A dash of no length with round or square caps is a dot. The tiny length keeps it in the
    // stroke; gaps, at the odd indexes, stay as they are.
    if (cap != Qt::FlatCap) {
        for (int i = 0; i < pattern.size(); i += 2) {
            if (pattern[i] == 0)
                pattern[i] = 1e-3;
        }
    }
    return pattern;
}

// Builds the pen for a stroke whose lengths are scaled by factor; pathLength must be in the same
// scaled units, as it is compared with the dash period.
QPen strokePen(const gfx_stroke_state_t &stroke, double factor, double pathLength)
{
    QPen pen;
    pen.setWidth(0);
    const double width = double(stroke.line_width) * factor;
    // Thinner lines keep width 0, which Qt draws as a one-pixel hairline at any scale.
    if (width > 0.01)
        pen.setWidthF(width);
    pen.setStyle(Qt::SolidLine);
    static constexpr Qt::PenJoinStyle joins[] = {Qt::SvgMiterJoin, Qt::RoundJoin, Qt::BevelJoin};
    // An index outside the table leaves QPen's default join; the caps below are handled the same
    // way.
    if (stroke.line_join >= 0 && stroke.line_join < int(std::size(joins)))
        pen.setJoinStyle(joins[stroke.line_join]);
    if (stroke.line_join == 0)
        pen.setMiterLimit(double(stroke.miter_limit) * factor);
    static constexpr Qt::PenCapStyle caps[]
        = {Qt::FlatCap, Qt::RoundCap, Qt::SquareCap, Qt::RoundCap};
    // QPen has one cap style for line ends and dashes alike, so a dashed stroke takes its dash cap
    // for both.
    const int cap = stroke.dash_count > 0 ? stroke.dash_cap : stroke.start_cap;
    if (cap >= 0 && cap < int(std::size(caps)))
        pen.setCapStyle(caps[cap]);
    if (stroke.dash_count > 0) {
        QVector<qreal> lengths;
        const int count = std::min(int(stroke.dash_count), int(std::size(stroke.dash_list)));
        for (int i = 0; i < count; ++i)
            lengths.append(double(stroke.dash_list[i]) * factor);
        // Has to follow the choice of cap, because penDashPattern treats zero-length dashes
        // differently for a flat cap.
        const QVector<qreal> pattern
            = penDashPattern(lengths, width > 0.01 ? width : 0, pathLength, pen.capStyle());
        if (!pattern.isEmpty()) {
            // Setting a pattern also switches the pen from solid to a custom dash style. The
            // offset uses the same unit as the pattern: a scaled phase of 3 at width 2 is 1.5.
            pen.setDashPattern(pattern);
            const double phase = double(stroke.dash_phase) * factor;
            pen.setDashOffset(std::isfinite(phase) ? phase / (width > 0.01 ? width : 1.0) : 0);
        }
    }
    return pen;
}
