// scrivet-probe raster: renders a small scene of PDF path operators with the raster back
// end onto a white page, the way the raster mode draws, and optionally writes the same
// scene as a one-page PDF for comparison with other renderers.

#include "ProbeCommands.h"

#include "graphics/gfx_edge.h"
#include "graphics/gfx_paint.h"
#include "graphics/gfx_path.h"
#include "graphics/gfx_pixmap.h"
#include "graphics/gfx_scale.h"
#include "graphics/gfx_shade.h"
#include "graphics/gfx_shading.h"
#include "graphics/gfx_stroke.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct PixmapDeleter
{
    void operator()(gfx_pixmap_t *p) const { gfx_pixmap_drop(p); }
};
using PixmapPtr = std::shared_ptr<gfx_pixmap_t>;

PixmapPtr wrap(gfx_pixmap_t *p)
{
    return PixmapPtr(p, PixmapDeleter());
}

struct Token
{
    enum Kind { Number, Operator, ArrayOpen, ArrayClose, String } kind;
    double number = 0;
    QByteArray text;
};

// Splits the scene into numbers, operators, brackets and (strings); % starts a comment.
bool tokenize(const QByteArray &src, std::vector<Token> &out, QString *error)
{
    int i = 0;
    const int n = int(src.size());
    while (i < n) {
        const char c = src[i];
        if (c == '\0') {
            // A NUL is no delimiter the scene language knows; stop instead of looping on it.
            *error = QString("NUL byte at offset %1").arg(i);
            return false;
        }
        if (c == '%') {
            while (i < n && src[i] != '\n')
                ++i;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '[' || c == ']') {
            out.push_back({c == '[' ? Token::ArrayOpen : Token::ArrayClose, 0, QByteArray(1, c)});
            ++i;
        } else if (c == '(') {
            const int end = int(src.indexOf(')', i));
            if (end < 0) {
                *error = "unterminated string";
                return false;
            }
            out.push_back({Token::String, 0, src.mid(i + 1, end - i - 1)});
            i = end + 1;
        } else {
            int j = i;
            while (j < n && src[j] != '\0' && !std::strchr(" \t\r\n[]()%", src[j]))
                ++j;
            const QByteArray word = src.mid(i, j - i);
            const char first = word[0];
            bool ok = false;
            double v = 0;
            if ((first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.')
                v = word.toDouble(&ok);
            if (ok)
                out.push_back({Token::Number, v, word});
            else
                out.push_back({Token::Operator, 0, word});
            i = j;
        }
    }
    return true;
}

struct GState
{
    gfx_matrix_t ctm = gfx_identity;
    float fill[3] = {0, 0, 0};
    float stroke[3] = {0, 0, 0};
    gfx_stroke_state_t ss = gfx_stroke_state_default();
    gfx_irect_t scissor = gfx_empty_irect;
    PixmapPtr mask; // alpha coverage of the clip, page-sized, or none
};

struct ImageFile
{
    PixmapPtr pix;
    QByteArray raw; // samples as stored in the file, for the PDF form
    bool gray = false;
};

// Reads a binary PPM (P6) or PGM (P5) of 8-bit samples into an opaque pixmap.
bool readNetpbm(const QString &path, ImageFile &img, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = "cannot read " + path;
        return false;
    }
    const QByteArray data = f.readAll();
    int pos = 0;
    std::vector<long> fields;
    QByteArray magic;
    while (fields.size() < 3 && pos < data.size()) {
        while (pos < data.size() && QByteArray(" \t\r\n").contains(data[pos]))
            ++pos;
        if (pos < data.size() && data[pos] == '#') {
            while (pos < data.size() && data[pos] != '\n')
                ++pos;
            continue;
        }
        int end = pos;
        while (end < data.size() && !QByteArray(" \t\r\n").contains(data[end]))
            ++end;
        const QByteArray word = data.mid(pos, end - pos);
        if (magic.isEmpty())
            magic = word;
        else
            fields.push_back(word.toLong());
        pos = end;
    }
    ++pos; // the single white-space byte after the maximum value
    if (magic != "P6" && magic != "P5") {
        // Any other format Qt reads (PNG, JPEG, ...), taken as opaque RGB.
        QImage q(path);
        if (q.isNull() || q.width() > 20000 || q.height() > 20000) {
            *error = "unsupported image " + path;
            return false;
        }
        q = q.convertToFormat(QImage::Format_RGB888);
        img.gray = false;
        img.raw.clear();
        for (int y = 0; y < q.height(); ++y)
            img.raw.append(reinterpret_cast<const char *>(q.constScanLine(y)), q.width() * 3);
        img.pix = wrap(gfx_pixmap_create(gfx_colorspace_device_rgb(), q.width(), q.height()));
        if (!img.pix)
            return false;
        img.pix->interpolate = 0;
        const unsigned char *s = reinterpret_cast<const unsigned char *>(img.raw.constData());
        for (qsizetype i = 0; i < qsizetype(q.width()) * q.height(); ++i) {
            for (int k = 0; k < 3; ++k)
                img.pix->samples[i * 4 + k] = s[i * 3 + k];
            img.pix->samples[i * 4 + 3] = 255;
        }
        return true;
    }
    if (fields.size() < 3 || fields[2] != 255 || fields[0] <= 0 || fields[1] <= 0
        || fields[0] > 20000 || fields[1] > 20000) {
        *error = "unsupported image " + path;
        return false;
    }
    img.gray = magic == "P5";
    const int w = int(fields[0]), h = int(fields[1]);
    const int cn = img.gray ? 1 : 3;
    const qsizetype need = qsizetype(w) * h * cn;
    if (data.size() - pos < need) {
        *error = "short image " + path;
        return false;
    }
    img.raw = data.mid(pos, need);
    img.pix = wrap(gfx_pixmap_create(
        img.gray ? gfx_colorspace_device_gray() : gfx_colorspace_device_rgb(), w, h));
    if (!img.pix)
        return false;
    img.pix->interpolate = 0;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(img.raw.constData());
    for (qsizetype i = 0; i < qsizetype(w) * h; ++i) {
        for (int k = 0; k < cn; ++k)
            img.pix->samples[i * (cn + 1) + k] = s[i * cn + k];
        img.pix->samples[i * (cn + 1) + cn] = 255;
    }
    return true;
}

// Reduces an image drawn smaller than its pixels, as the raster mode does: upright and
// quarter-turned matrices snap to whole device pixels and take the reduced pixmap's
// placement; other matrices scale to the lengths of the unit square's sides.
PixmapPtr scaleImageForMatrix(const gfx_pixmap_t *image, gfx_matrix_t &m, int w, int h, int snap)
{
    if (m.a != 0 && m.b == 0 && m.c == 0 && m.d != 0) {
        PixmapPtr s = wrap(gfx_pixmap_scale_snapped(image, m.e, m.f, m.a, m.d, snap));
        if (s) {
            m.a = float(s->w);
            m.d = float(s->h);
            m.e = float(s->x);
            m.f = float(s->y);
        }
        return s;
    }
    if (m.a == 0 && m.b != 0 && m.c != 0 && m.d == 0) {
        PixmapPtr s = wrap(gfx_pixmap_scale_snapped(image, m.f, m.e, m.b, m.c, snap));
        if (s) {
            m.b = float(s->w);
            m.c = float(s->h);
            m.f = float(s->x);
            m.e = float(s->y);
        }
        return s;
    }
    if (w > 0 && h > 0)
        return wrap(gfx_pixmap_scale(image, 0, 0, float(w), float(h)));
    return nullptr;
}

class SceneRenderer
{
public:
    SceneRenderer(float scale)
        : m_scale(scale)
    {
    }
    ~SceneRenderer()
    {
        gfx_path_free(m_path);
        gfx_edge_list_free(m_list);
    }

    bool run(const std::vector<Token> &tokens, const QString &baseDir, QString *error);
    PixmapPtr page() const { return m_page; }

private:
    bool startPage(float w, float h);
    gfx_matrix_t deviceMatrix() const { return gfx_matrix_concat(m_gs.ctm, m_pageMatrix); }
    // Destination of one drawing operation: the page, or a layer that the clip mask
    // composites onto the page afterwards.
    gfx_pixmap_t *beginDraw(const gfx_irect_t &box);
    void endDraw();
    void fillPath(bool evenOdd);
    void strokePath();
    void clipPath(bool evenOdd);
    void drawImage(const ImageFile &img);
    void drawShading(gfx_shading_t *sh);

    float m_scale;
    gfx_matrix_t m_pageMatrix = gfx_identity;
    PixmapPtr m_page;
    PixmapPtr m_layer;
    GState m_gs;
    std::vector<GState> m_stack;
    gfx_path_t *m_path = gfx_path_create();
    gfx_edge_list_t *m_list = gfx_edge_list_create();
    QByteArray m_content;
    QByteArray m_shadingDict;
    QByteArray m_xobjectDict;
    QList<QByteArray> m_objects;
    float m_pageW = 612, m_pageH = 792;

public:
    QByteArray buildPdf() const;
};

bool SceneRenderer::startPage(float w, float h)
{
    if (!(w > 0 && h > 0 && w * m_scale < 20000 && h * m_scale < 20000))
        return false;
    m_pageW = w;
    m_pageH = h;
    const int pw = int(std::ceil(w * m_scale - 0.001f));
    const int ph = int(std::ceil(h * m_scale - 0.001f));
    m_page = wrap(gfx_pixmap_create(gfx_colorspace_device_rgb(), pw, ph));
    if (!m_page)
        return false;
    gfx_pixmap_clear_with_value(m_page.get(), 255);
    m_pageMatrix = {m_scale, 0, 0, -m_scale, 0, h * m_scale};
    m_gs = GState();
    m_gs.scissor = gfx_pixmap_box(m_page.get());
    return true;
}

gfx_pixmap_t *SceneRenderer::beginDraw(const gfx_irect_t &box)
{
    if (!m_gs.mask)
        return m_page.get();
    m_layer = wrap(gfx_pixmap_create_for_box(gfx_colorspace_device_rgb(), box));
    if (m_layer)
        gfx_pixmap_clear(m_layer.get());
    return m_layer.get();
}

void SceneRenderer::endDraw()
{
    if (m_layer)
        gfx_pixmap_paint_mask(m_page.get(), m_layer.get(), m_gs.mask.get());
    m_layer.reset();
}

void SceneRenderer::fillPath(bool evenOdd)
{
    const gfx_matrix_t m = deviceMatrix();
    const float e = gfx_matrix_expansion(m);
    if (!(e > 0) || !std::isfinite(e))
        return;
    gfx_edge_list_reset(m_list, m_gs.scissor);
    gfx_path_flatten(m_list, m_path, m, 0.3f / e);
    gfx_edge_list_sort(m_list);
    const gfx_irect_t box = gfx_irect_intersect(gfx_edge_list_bounds(m_list), m_gs.scissor);
    if (box.x0 >= box.x1 || box.y0 >= box.y1)
        return;
    const unsigned char colour[4] = {gfx_color_byte(m_gs.fill[0]), gfx_color_byte(m_gs.fill[1]),
                                     gfx_color_byte(m_gs.fill[2]), 255};
    if (gfx_pixmap_t *target = beginDraw(box))
        gfx_edge_list_fill(m_list, evenOdd, box, target, colour);
    endDraw();
}

void SceneRenderer::strokePath()
{
    const gfx_matrix_t m = deviceMatrix();
    float flatness = 0, width = 0;
    if (!gfx_stroke_device_params(m, m_gs.ss.line_width, &flatness, &width))
        return;
    gfx_edge_list_reset(m_list, m_gs.scissor);
    if (m_gs.ss.dash_count > 0)
        gfx_path_stroke_dashed(m_list, m_path, &m_gs.ss, m, flatness, width);
    else
        gfx_path_stroke(m_list, m_path, &m_gs.ss, m, flatness, width);
    gfx_edge_list_sort(m_list);
    const gfx_irect_t box = gfx_irect_intersect(gfx_edge_list_bounds(m_list), m_gs.scissor);
    if (box.x0 >= box.x1 || box.y0 >= box.y1)
        return;
    const unsigned char colour[4] = {gfx_color_byte(m_gs.stroke[0]), gfx_color_byte(m_gs.stroke[1]),
                                     gfx_color_byte(m_gs.stroke[2]), 255};
    if (gfx_pixmap_t *target = beginDraw(box))
        gfx_edge_list_fill(m_list, 0, box, target, colour);
    endDraw();
}

void SceneRenderer::clipPath(bool evenOdd)
{
    // An axis-aligned rectangle (or an empty clip) only narrows the scissor to the pixels
    // it touches, as the raster mode does; other paths clip through a coverage mask.
    {
        const gfx_matrix_t m = deviceMatrix();
        const float e = gfx_matrix_expansion(m);
        gfx_edge_list_reset(m_list, m_gs.scissor);
        if (e > 0 && std::isfinite(e))
            gfx_path_flatten(m_list, m_path, m, 0.3f / e);
        gfx_edge_list_sort(m_list);
        const gfx_irect_t box = gfx_irect_intersect(gfx_edge_list_bounds(m_list), m_gs.scissor);
        if (box.x0 >= box.x1 || box.y0 >= box.y1) {
            m_gs.scissor = gfx_empty_irect;
            return;
        }
        if (gfx_edge_list_is_rect(m_list)) {
            m_gs.scissor = box;
            return;
        }
    }
    PixmapPtr mask = wrap(gfx_pixmap_create_for_box(nullptr, gfx_pixmap_box(m_page.get())));
    if (!mask)
        return;
    gfx_pixmap_clear(mask.get());
    const gfx_matrix_t m = deviceMatrix();
    const float e = gfx_matrix_expansion(m);
    gfx_irect_t box = gfx_empty_irect;
    if (e > 0 && std::isfinite(e)) {
        gfx_edge_list_reset(m_list, m_gs.scissor);
        gfx_path_flatten(m_list, m_path, m, 0.3f / e);
        gfx_edge_list_sort(m_list);
        box = gfx_irect_intersect(gfx_edge_list_bounds(m_list), m_gs.scissor);
        if (box.x0 < box.x1 && box.y0 < box.y1)
            gfx_edge_list_fill(m_list, evenOdd, box, mask.get(), nullptr);
    }
    if (m_gs.mask) {
        const long long size = gfx_pixmap_size(mask.get());
        for (long long i = 0; i < size; ++i)
            mask->samples[i]
                = static_cast<unsigned char>(gfx_mul255(mask->samples[i], m_gs.mask->samples[i]));
    }
    m_gs.mask = mask;
    m_gs.scissor = box.x0 < box.x1 && box.y0 < box.y1 ? box : gfx_empty_irect;
}

void SceneRenderer::drawImage(const ImageFile &img)
{
    gfx_matrix_t m = gfx_matrix_snap_noise(deviceMatrix());
    const gfx_pixmap_t *image = img.pix.get();
    const int dx = int(std::sqrt(m.a * m.a + m.b * m.b));
    const int dy = int(std::sqrt(m.c * m.c + m.d * m.d));
    PixmapPtr reduced;
    if (dx < image->w && dy < image->h) {
        reduced = scaleImageForMatrix(image, m, dx, dy, 1);
        if (!reduced)
            reduced = wrap(gfx_pixmap_scale(image, float(image->x), float(image->y),
                                            float(std::max(dx, 1)), float(std::max(dy, 1))));
        if (reduced)
            image = reduced.get();
    }
    const gfx_irect_t box = gfx_irect_intersect(
        gfx_rect_round_out(gfx_rect_transform(m, gfx_unit_rect)), m_gs.scissor);
    if (box.x0 >= box.x1 || box.y0 >= box.y1)
        return;
    if (gfx_pixmap_t *target = beginDraw(box))
        gfx_pixmap_paint_image_alpha(target, box, nullptr, image, m, 255);
    endDraw();
}

void SceneRenderer::drawShading(gfx_shading_t *sh)
{
    const gfx_irect_t box = m_gs.scissor;
    if (box.x0 >= box.x1 || box.y0 >= box.y1)
        return;
    gfx_matrix_t m = deviceMatrix();
    if (gfx_pixmap_t *target = beginDraw(box))
        gfx_shading_paint(sh, m, target, box);
    endDraw();
}

QByteArray num(double v)
{
    QByteArray s = QByteArray::number(v, 'f', 6);
    while (s.contains('.') && (s.endsWith('0') || s.endsWith('.')))
        s.chop(1);
    return s.isEmpty() || s == "-" ? QByteArray("0") : s;
}

bool SceneRenderer::run(const std::vector<Token> &tokens, const QString &baseDir, QString *error)
{
    std::vector<double> ops;
    std::vector<double> array;
    bool inArray = false;
    QByteArray pendingString;
    QByteArray operandText; // operands as written, for the PDF form
    int pendingClip = 0; // 1 non-zero, 2 even-odd
    int shadings = 0, images = 0;
    const auto need = [&](size_t n, const QByteArray &op) {
        if (ops.size() < n) {
            *error = QString("%1 needs %2 operands").arg(QString::fromLatin1(op)).arg(n);
            return false;
        }
        return true;
    };
    const auto arg = [&](size_t i, size_t n) { return ops[ops.size() - n + i]; };
    const auto endPath = [&] {
        if (pendingClip)
            clipPath(pendingClip == 2);
        pendingClip = 0;
        m_path->count = 0;
    };
    for (const Token &t : tokens) {
        if (t.kind == Token::Number) {
            (inArray ? array : ops).push_back(t.number);
            operandText += t.text + ' ';
            continue;
        }
        if (t.kind == Token::ArrayOpen) {
            inArray = true;
            array.clear();
            operandText += "[ ";
            continue;
        }
        if (t.kind == Token::ArrayClose) {
            inArray = false;
            operandText += "] ";
            continue;
        }
        if (t.kind == Token::String) {
            pendingString = t.text;
            continue;
        }
        QByteArray op = t.text;
        bool passThrough = true;
        if (op == "Do") {
            op = "image"; // (file) Do: an image by file, like the image operator
        } else if (op == "sh") {
            // (file) sh: the file holds the operands and the axial or radial keyword.
            QString path = QString::fromLocal8Bit(pendingString);
            if (QFileInfo(path).isRelative())
                path = baseDir + "/" + path;
            QFile shf(path);
            std::vector<Token> st;
            if (!shf.open(QIODevice::ReadOnly) || !tokenize(shf.readAll(), st, error)) {
                *error = "cannot read shading " + path;
                return false;
            }
            for (const Token &x : st) {
                if (x.kind == Token::Number)
                    ops.push_back(x.number);
                else if (x.kind == Token::Operator)
                    op = x.text;
            }
            if (op != "axial" && op != "radial") {
                *error = "shading file without axial or radial: " + path;
                return false;
            }
        }
        // The page is made by the page operator, or with the default size by the first
        // other operator.
        if (!m_page && op != "page" && !startPage(m_pageW, m_pageH)) {
            *error = "bad page size";
            return false;
        }
        if (op == "page") {
            if (!need(2, op) || !startPage(float(arg(0, 2)), float(arg(1, 2)))) {
                *error = "bad page size";
                return false;
            }
            passThrough = false;
        } else if (op == "m" || op == "l") {
            if (!need(2, op))
                return false;
            (op == "m" ? gfx_path_move_to : gfx_path_line_to)(m_path, float(arg(0, 2)),
                                                              float(arg(1, 2)));
        } else if (op == "c") {
            if (!need(6, op))
                return false;
            gfx_path_curve_to(m_path, float(arg(0, 6)), float(arg(1, 6)), float(arg(2, 6)),
                              float(arg(3, 6)), float(arg(4, 6)), float(arg(5, 6)));
        } else if (op == "v" || op == "y") {
            if (!need(4, op))
                return false;
            (op == "v" ? gfx_path_curve_to_v : gfx_path_curve_to_y)(
                m_path, float(arg(0, 4)), float(arg(1, 4)), float(arg(2, 4)), float(arg(3, 4)));
        } else if (op == "h") {
            gfx_path_close(m_path);
        } else if (op == "re") {
            if (!need(4, op))
                return false;
            const float x = float(arg(0, 4)), y = float(arg(1, 4));
            const float w = float(arg(2, 4)), h = float(arg(3, 4));
            gfx_path_move_to(m_path, x, y);
            gfx_path_line_to(m_path, x + w, y);
            gfx_path_line_to(m_path, x + w, y + h);
            gfx_path_line_to(m_path, x, y + h);
            gfx_path_close(m_path);
        } else if (op == "f" || op == "F" || op == "f*") {
            fillPath(op == "f*");
            endPath();
        } else if (op == "S" || op == "s") {
            if (op == "s")
                gfx_path_close(m_path);
            strokePath();
            endPath();
        } else if (op == "B" || op == "B*") {
            fillPath(op == "B*");
            strokePath();
            endPath();
        } else if (op == "n") {
            endPath();
        } else if (op == "W" || op == "W*") {
            pendingClip = op == "W" ? 1 : 2;
        } else if (op == "rg" || op == "RG") {
            if (!need(3, op))
                return false;
            float *c = op == "rg" ? m_gs.fill : m_gs.stroke;
            for (int i = 0; i < 3; ++i)
                c[i] = std::clamp(float(arg(size_t(i), 3)), 0.0f, 1.0f);
        } else if (op == "g" || op == "G") {
            if (!need(1, op))
                return false;
            float *c = op == "g" ? m_gs.fill : m_gs.stroke;
            c[0] = c[1] = c[2] = std::clamp(float(arg(0, 1)), 0.0f, 1.0f);
        } else if (op == "w") {
            if (!need(1, op))
                return false;
            m_gs.ss.line_width = float(arg(0, 1));
        } else if (op == "J") {
            if (!need(1, op))
                return false;
            m_gs.ss.start_cap = m_gs.ss.dash_cap = m_gs.ss.end_cap = int(arg(0, 1));
        } else if (op == "j") {
            if (!need(1, op))
                return false;
            m_gs.ss.line_join = int(arg(0, 1));
        } else if (op == "M") {
            if (!need(1, op))
                return false;
            m_gs.ss.miter_limit = float(arg(0, 1));
        } else if (op == "d") {
            if (!need(1, op))
                return false;
            m_gs.ss.dash_count = int(std::min<size_t>(array.size(), gfx_max_dash_count));
            for (int i = 0; i < m_gs.ss.dash_count; ++i)
                m_gs.ss.dash_list[i] = float(array[size_t(i)]);
            m_gs.ss.dash_phase = float(arg(0, 1));
        } else if (op == "cm") {
            if (!need(6, op))
                return false;
            const gfx_matrix_t m = {float(arg(0, 6)), float(arg(1, 6)), float(arg(2, 6)),
                                    float(arg(3, 6)), float(arg(4, 6)), float(arg(5, 6))};
            m_gs.ctm = gfx_matrix_concat(m, m_gs.ctm);
        } else if (op == "q") {
            m_stack.push_back(m_gs);
        } else if (op == "Q") {
            if (!m_stack.empty()) {
                m_gs = m_stack.back();
                m_stack.pop_back();
            }
        } else if (op == "axial" || op == "radial") {
            // x0 y0 x1 y1 e0 e1 r0 g0 b0 r1 g1 b1 axial
            // x0 y0 r0 x1 y1 r1 e0 e1 r0 g0 b0 r1 g1 b1 radial
            const bool radial = op == "radial";
            const size_t n = radial ? 14 : 12;
            if (!need(n, op))
                return false;
            const size_t g = radial ? 6 : 4;
            std::unique_ptr<gfx_shading_t, void (*)(gfx_shading_t *)> sh(gfx_shading_create(),
                                                                         gfx_shading_drop);
            sh->colorspace = gfx_colorspace_device_rgb();
            sh->type = radial ? gfx_shading_radial : gfx_shading_axial;
            sh->use_function = 1;
            sh->extend[0] = arg(g, n) != 0;
            sh->extend[1] = arg(g + 1, n) != 0;
            for (int i = 0; i < 256; ++i) {
                const float tt = i / 255.0f;
                for (int k = 0; k < 3; ++k) {
                    const float c0 = float(arg(g + 2 + size_t(k), n));
                    const float c1 = float(arg(g + 5 + size_t(k), n));
                    sh->function[i][k] = c0 + tt * (c1 - c0);
                }
                sh->function[i][3] = 1;
            }
            gfx_vertex_t a = {}, b = {};
            a.x = float(arg(0, n));
            a.y = float(arg(1, n));
            a.c[0] = radial ? float(arg(2, n)) : 0;
            b.x = float(arg(radial ? 3 : 2, n));
            b.y = float(arg(radial ? 4 : 3, n));
            b.c[0] = radial ? float(arg(5, n)) : 0;
            gfx_shading_add_vertex(sh.get(), a);
            gfx_shading_add_vertex(sh.get(), b);
            drawShading(sh.get());

            const QByteArray name = "Sh" + QByteArray::number(++shadings);
            QByteArray coords;
            for (size_t i = 0; i < g; ++i)
                coords += num(arg(i, n)) + ' ';
            QByteArray c0, c1;
            for (size_t k = 0; k < 3; ++k) {
                c0 += num(arg(g + 2 + k, n)) + ' ';
                c1 += num(arg(g + 5 + k, n)) + ' ';
            }
            m_shadingDict += "/" + name + " << /ShadingType " + (radial ? "3" : "2")
                + " /ColorSpace /DeviceRGB /Coords [" + coords.trimmed()
                + "] /Function << /FunctionType 2 /Domain [0 1] /C0 [" + c0.trimmed() + "] /C1 ["
                + c1.trimmed() + "] /N 1 >> /Extend [" + (arg(g, n) != 0 ? "true" : "false") + " "
                + (arg(g + 1, n) != 0 ? "true" : "false") + "] >>\n";
            m_content += "/" + name + " sh\n";
            passThrough = false;
        } else if (op == "image") {
            ImageFile img;
            QString path = QString::fromLocal8Bit(pendingString);
            if (QFileInfo(path).isRelative())
                path = baseDir + "/" + path;
            if (!readNetpbm(path, img, error))
                return false;
            drawImage(img);
            const QByteArray name = "Im" + QByteArray::number(++images);
            const int obj = int(m_objects.size());
            m_objects << ("<< /Type /XObject /Subtype /Image /Width "
                          + QByteArray::number(img.pix->w) + " /Height "
                          + QByteArray::number(img.pix->h) + " /ColorSpace "
                          + (img.gray ? "/DeviceGray" : "/DeviceRGB")
                          + " /BitsPerComponent 8 /Length " + QByteArray::number(img.raw.size())
                          + " >>\nstream\n" + img.raw + "\nendstream");
            m_xobjectDict += "/" + name + " @" + QByteArray::number(obj) + "@\n";
            m_content += "/" + name + " Do\n";
            passThrough = false;
        } else {
            *error = "unknown operator " + QString::fromLatin1(op);
            return false;
        }
        if (passThrough)
            m_content += operandText + op + '\n';
        operandText.clear();
        ops.clear();
        pendingString.clear();
    }
    if (!m_page && !startPage(m_pageW, m_pageH)) {
        *error = "bad page size";
        return false;
    }
    return true;
}

// The one-page PDF of the scene: objects 1 catalog, 2 pages, 3 page, 4 content, then the
// image streams; "@k@" in the resources stands for the k-th extra object.
QByteArray SceneRenderer::buildPdf() const
{
    QList<QByteArray> objs;
    objs << "<< /Type /Catalog /Pages 2 0 R >>";
    objs << "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    QByteArray xobj = m_xobjectDict;
    for (int i = 0; i < m_objects.size(); ++i)
        xobj.replace("@" + QByteArray::number(i) + "@", QByteArray::number(5 + i) + " 0 R");
    objs << ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + num(m_pageW) + " " + num(m_pageH)
             + "] /Contents 4 0 R /Resources << /Shading << " + m_shadingDict + " >> /XObject << "
             + xobj + " >> >> >>");
    objs << ("<< /Length " + QByteArray::number(m_content.size()) + " >>\nstream\n" + m_content
             + "\nendstream");
    for (const QByteArray &o : m_objects)
        objs << o;
    QByteArray out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objs.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objs.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype off : offsets)
        out += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objs.size() + 1)
        + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

} // namespace

int probeRaster(const QStringList &args)
{
    const ProbeArgs a(args);
    if (!a.ok() || a.count() < 1) {
        probeErr("usage: scrivet-probe raster SCENE [--scale S] [--out F.ppm] [--pdf F.pdf]");
        probeErr("SCENE: PDF operators m l c v y h re f F f* S s B B* W W* n g G rg RG w J j M d");
        probeErr("  cm q Q, plus: W H page (page size in points, default 612 792, first);");
        probeErr("  (FILE) image or (FILE) Do: an image (PPM, PGM, PNG, JPEG) in the unit square;");
        probeErr("  x0 y0 x1 y1 e0 e1 r0 g0 b0 r1 g1 b1 axial;");
        probeErr("  x0 y0 r0 x1 y1 r1 e0 e1 r0 g0 b0 r1 g1 b1 radial;");
        probeErr("  (FILE) sh: a file holding one axial or radial line. % starts a comment.");
        probeErr("Renders onto a white page at S pixels per point (default 1) as binary PPM;");
        probeErr("--pdf writes the same scene as a one-page PDF.");
        return 2;
    }
    QFile f(a.at(0));
    if (!f.open(QIODevice::ReadOnly)) {
        probeErr("cannot read " + a.at(0));
        return 1;
    }
    bool ok = false;
    const float scale = a.value("scale", "1").toFloat(&ok);
    if (!ok || !(scale > 0) || scale > 100) {
        probeErr("bad --scale");
        return 2;
    }
    std::vector<Token> tokens;
    QString error;
    if (!tokenize(f.readAll(), tokens, &error)) {
        probeErr(error);
        return 1;
    }
    SceneRenderer r(scale);
    if (!r.run(tokens, QFileInfo(a.at(0)).absolutePath(), &error)) {
        probeErr(error.isEmpty() ? QString("cannot render scene") : error);
        return 1;
    }
    if (a.has("pdf")) {
        QFile out(a.value("pdf"));
        if (!out.open(QIODevice::WriteOnly) || out.write(r.buildPdf()) < 0) {
            probeErr("cannot write " + a.value("pdf"));
            return 1;
        }
    }
    const PixmapPtr page = r.page();
    QByteArray ppm
        = "P6\n" + QByteArray::number(page->w) + " " + QByteArray::number(page->h) + "\n255\n";
    const qsizetype header = ppm.size();
    const qsizetype pixels = qsizetype(page->w) * page->h;
    ppm.resize(header + pixels * 3);
    char *out = ppm.data() + header;
    for (qsizetype i = 0; i < pixels; ++i) {
        out[3 * i] = char(page->samples[4 * i]);
        out[3 * i + 1] = char(page->samples[4 * i + 1]);
        out[3 * i + 2] = char(page->samples[4 * i + 2]);
    }
    if (a.has("out")) {
        QFile out(a.value("out"));
        if (!out.open(QIODevice::WriteOnly) || out.write(ppm) != ppm.size()) {
            probeErr("cannot write " + a.value("out"));
            return 1;
        }
    } else {
        probeOut(ppm);
    }
    return 0;
}

namespace {

// Reads a binary PPM into width, height and RGB bytes.
bool readPpm(const QString &path, int *w, int *h, QByteArray *rgb)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    ImageFile img;
    QString error;
    f.close();
    if (!readNetpbm(path, img, &error) || img.gray)
        return false;
    *w = img.pix->w;
    *h = img.pix->h;
    *rgb = img.raw;
    return true;
}

} // namespace

int probeRasterDiff(const QStringList &args)
{
    const ProbeArgs a(args);
    if (!a.ok() || a.count() < 2) {
        probeErr("usage: scrivet-probe raster-diff A.ppm B.ppm");
        return 2;
    }
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    QByteArray p1, p2;
    if (!readPpm(a.at(0), &w1, &h1, &p1) || !readPpm(a.at(1), &w2, &h2, &p2)) {
        probeErr("cannot read the images");
        return 1;
    }
    // Compare the common area; renderers may round the page size differently.
    const int w = std::min(w1, w2), h = std::min(h1, h2);
    double sq = 0;
    long long differing = 0, far = 0;
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) {
            const int d = std::abs(int(uchar(p1[qsizetype(y) * w1 * 3 + x]))
                                   - int(uchar(p2[qsizetype(y) * w2 * 3 + x])));
            sq += double(d) * d;
            differing += d != 0;
            far += d > 32;
            worst = std::max(worst, d);
        }
    const double samples = double(w) * h * 3;
    const double mse = samples > 0 ? sq / samples : 0;
    const double psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
    probeOutLine(QString("psnr=%1 mse=%2 differing=%3 far=%4 max=%5 size=%6x%7")
                     .arg(psnr, 0, 'f', 2)
                     .arg(mse, 0, 'f', 4)
                     .arg(differing / std::max(samples, 1.0), 0, 'f', 6)
                     .arg(far / std::max(samples, 1.0), 0, 'f', 6)
                     .arg(worst)
                     .arg(w)
                     .arg(h));
    return 0;
}
