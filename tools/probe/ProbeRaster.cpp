// scrivet-probe raster: renders a small scene of PDF path operators with the raster back
// end onto a white page, the way the raster mode draws, and optionally writes the same
// scene as a one-page PDF for comparison with other renderers.

#include "ProbeCommands.h"
#include "ProbeScene.h"

#include "graphics/device/RecordingShapeSink.h"
#include "graphics/device/SplashQPainter.h"
#include "graphics/gfx_blend.h"
#include "graphics/gfx_edge.h"
#include "graphics/gfx_font.h"
#include "graphics/gfx_paint.h"
#include "graphics/gfx_path.h"
#include "graphics/gfx_pixmap.h"
#include "graphics/gfx_scale.h"
#include "graphics/gfx_shade.h"
#include "graphics/gfx_shading.h"
#include "graphics/gfx_stroke.h"
#include "graphics/gfx_text_span.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H

#include <QCoreApplication>
#include <QMap>

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using PixmapPtr = gfx_pixmap_handle;

// Puts a freshly created pixmap under a handle at once. A null pointer gives an empty handle,
// which the callers test.
PixmapPtr wrap(gfx_pixmap_t *p)
{
    return PixmapPtr(p);
}

struct ImageFile
{
    // Each pixel here carries an alpha sample after its colour, while raw has none: a 2 by 1 RGB
    // image takes 8 bytes here and 6 in raw.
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
    // The header's fields are used as width, height and largest sample value, in that order, and
    // samplesAt is where the samples begin.
    const NetpbmHeader header = readNetpbmHeader(data);
    const QByteArray &magic = header.magic;
    const std::vector<long> &fields = header.fields;
    const qsizetype pos = header.samplesAt;
    if (magic != "P6" && magic != "P5") {
        // Any other format Qt reads (PNG, JPEG, ...), taken as opaque RGB.
        QImage q(path);
        // The same limit of 20000 a side holds for both kinds of input and keeps the later size
        // arithmetic in range.
        if (q.isNull() || q.width() > 20000 || q.height() > 20000) {
            *error = "unsupported image " + path;
            return false;
        }
        q = q.convertToFormat(QImage::Format_RGB888);
        img.gray = false;
        img.raw.clear();
        // QImage pads its rows to four bytes, so they are copied one by one without the padding: a
        // row 5 pixels wide uses 15 of its 16 bytes.
        for (int y = 0; y < q.height(); ++y)
            img.raw.append(reinterpret_cast<const char *>(q.constScanLine(y)), q.width() * 3);
        img.pix = wrap(gfx_pixmap_create(gfx_colorspace_device_rgb(), q.width(), q.height()));
        if (!img.pix)
            return false;
        img.pix->interpolate = 0;
        const unsigned char *s = reinterpret_cast<const unsigned char *>(img.raw.constData());
        // Widens three bytes to four. The target is indexed as one run of w * 4 bytes per row,
        // without gaps between rows.
        for (qsizetype i = 0; i < qsizetype(q.width()) * q.height(); ++i) {
            for (int k = 0; k < 3; ++k)
                img.pix->samples[i * 4 + k] = s[i * 3 + k];
            img.pix->samples[i * 4 + 3] = 255;
        }
        return true;
    }
    // A largest value of 255 means one byte per sample. Zero or negative sides are refused before
    // they are narrowed to int.
    if (fields.size() < 3 || fields[2] != 255 || fields[0] <= 0 || fields[1] <= 0
        || fields[0] > 20000 || fields[1] > 20000) {
        *error = "unsupported image " + path;
        return false;
    }
    img.gray = magic == "P5";
    const int w = int(fields[0]), h = int(fields[1]);
    const int cn = img.gray ? 1 : 3;
    // Computed in qsizetype, so the product at the largest sides, 1.2 billion bytes for RGB, isn't
    // formed in int.
    const qsizetype need = qsizetype(w) * h * cn;
    // Bytes after the samples are tolerated and left out of raw, but a shortage fails before
    // anything is read past the end.
    if (data.size() - pos < need) {
        *error = "short image " + path;
        return false;
    }
    img.raw = data.mid(pos, need);
    img.pix = wrap(gfx_pixmap_create(
        img.gray ? gfx_colorspace_device_gray() : gfx_colorspace_device_rgb(), w, h));
    // A failed allocation returns false without an error text, and the commands then print a
    // general message of their own.
    if (!img.pix)
        return false;
    img.pix->interpolate = 0;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(img.raw.constData());
    // With cn colour samples a pixel takes cn + 1 bytes: pixel 3 has its gray at 6 and alpha at 7,
    // or its RGB at 12 to 14 and alpha at 15.
    for (qsizetype i = 0; i < qsizetype(w) * h; ++i) {
        for (int k = 0; k < cn; ++k)
            img.pix->samples[i * (cn + 1) + k] = s[i * cn + k];
        img.pix->samples[i * (cn + 1) + cn] = 255;
    }
    return true;
}

// Writes a number without an exponent, which PDF syntax doesn't allow, and trims what is not
// needed: 0.5 becomes 0.500000 and then 0.5. For 100 the trimming stops once the point is gone, so
// the zeros of the whole part stay.
QByteArray num(double v)
{
    QByteArray s = QByteArray::number(v, 'f', 6);
    while (s.contains('.') && (s.endsWith('0') || s.endsWith('.')))
        s.chop(1);
    return s.isEmpty() || s == "-" ? QByteArray("0") : s;
}

// A TrueType or OpenType font file named by a scene, with the PDF form's resource name.
struct SceneFont
{
    // Works from its own allocated copy of the file, which loadFont() hands over to it, and not
    // from bytes below.
    gfx_font_handle font;
    QByteArray bytes;
    QByteArray resource; // F1, F2, ...
    float widths[256] = {}; // advance of each Latin-1 code, thousandths of an em
    // Glyph index for each code; 0, the missing glyph, where the face has no mapping.
    int glyphs[256] = {};
};

// Lets showText() hold its span in a unique_ptr, so the span is freed on whichever path the method
// leaves.
struct SpanDeleter
{
    void operator()(gfx_text_span_t *s) const { gfx_text_span_free(s); }
};

// Runs a scene's operators through the page draw device, as the content interpreter does
// for a page, and writes the same scene as PDF operators for the one-page PDF form.
class SceneRunner
{
public:
    // The sink is borrowed and has to outlive the runner. The raster command passes null with
    // rasterOnly set, and the shapes command passes a recorder with it clear.
    SceneRunner(float scale, bool rasterOnly, int rotation, ShapeSink *sink)
        : m_scale(scale)
        , m_rasterOnly(rasterOnly)
        , m_rotation(rotation)
        , m_sink(sink)
    {
    }
    ~SceneRunner()
    {
        gfx_path_free(m_path);
        gfx_pixmap_drop(m_page);
    }

    bool run(const std::vector<Token> &tokens, const QString &baseDir, QString *error);
    // Borrowed: the pixmap is freed with the runner, and the pointer is null until a page has been
    // started.
    gfx_pixmap_t *page() const { return m_page; }
    float pageWidth() const { return m_pageW; }
    float pageHeight() const { return m_pageH; }
    QByteArray buildPdf() const;

private:
    // Copied whole by q and by the start of a group or soft mask, so restoring is one assignment.
    // Device levels are not undone by that assignment and have to be closed first.
    struct State
    {
        // Maps scene units to device pixels, as it starts from the page scale.
        gfx_matrix_t ctm = gfx_identity;
        float fill[3] = {0, 0, 0};
        float stroke[3] = {0, 0, 0};
        gfx_stroke_state_t ss = gfx_stroke_state_default();
        float fillAlpha = 1;
        float strokeAlpha = 1;
        // Index into gfx_blend_mode_names, where 0 is Normal.
        int blend = 0;
        int pops = 0; // device levels (clips, soft masks) opened at this level
    };
    // An open group or soft mask: the state to restore and the PDF content around it.
    struct Nest
    {
        // Tells which end operator may close this entry.
        bool smask = false;
        State saved;
        // Size of m_stack at the start; a Q inside can't go below it.
        size_t stackDepth = 0;
        QByteArray outerContent;
        // Kept in scene units for the form's /BBox; the device gets a transformed area instead.
        gfx_rect_t bbox = gfx_empty_rect;
        bool isolated = false, knockout = false, luminosity = false;
    };

    bool startPage(float w, float h);
    void closeLevels(State &st);
    void paint(const std::function<void()> &op);
    void fill(bool evenOdd);
    void strokeCurrent();
    void clip(bool evenOdd);
    gfx_rect_t deviceArea(float x0, float y0, float x1, float y1) const;
    SceneFont *loadFont(const QString &path, QString *error);
    void showText(const QByteArray &text);
    QByteArray addObject(const QByteArray &body);
    QByteArray extGState(const QByteArray &entries);

    float m_scale;
    bool m_rasterOnly;
    int m_rotation;
    ShapeSink *m_sink;
    SplashQPainter m_dev;
    gfx_pixmap_t *m_page = nullptr;
    // Set by startPage(). From then on a page operator is an error.
    bool m_started = false;
    State m_gs;
    std::vector<State> m_stack;
    std::vector<Nest> m_nests;
    // One path object serves the whole scene: endPath() sets its count back to 0 instead of
    // freeing it.
    gfx_path_t *m_path = gfx_path_create();
    // text
    bool m_inText = false;
    // Set when the current text object has opened its clip level, so that later strings join that
    // level.
    bool m_textClipOpen = false;
    SceneFont *m_font = nullptr;
    float m_fontSize = 1;
    int m_render = 0;
    // m_tm moves on with each string shown, while m_tlm stays at the start of the line, where the
    // next Td counts from.
    gfx_matrix_t m_tm = gfx_identity, m_tlm = gfx_identity;
    // Owns the fonts. Each is allocated separately, so m_font and the pointers in m_fontsByPath
    // stay valid when the vector grows.
    std::vector<std::unique_ptr<SceneFont>> m_fonts;
    QMap<QString, SceneFont *> m_fontsByPath;
    // PDF form
    QByteArray m_content;
    // Entries of the resource dictionaries as PDF text. The page and its forms share them through
    // one resources object.
    QByteArray m_shadingDict, m_xobjectDict, m_gsDict, m_fontDict;
    // Bodies of the extra objects. Their index is the number inside the placeholder that
    // addObject() returns.
    QList<QByteArray> m_objects;
    int m_gsCount = 0, m_forms = 0;
    float m_pageW = 612, m_pageH = 792;
};

// Sets up the pixmap, then the device, then a fresh graphics state. Sizes are in points, and a
// failure leaves m_started false.
bool SceneRunner::startPage(float w, float h)
{
    // Written as a negated condition so that NaN fails as well. A 612 by 792 page passes at scale
    // 10, but at 26 its height would be 20592 pixels and is refused.
    if (!(w > 0 && h > 0 && w * m_scale < 20000 && h * m_scale < 20000))
        return false;
    m_pageW = w;
    m_pageH = h;
    gfx_pixmap_drop(m_page);
    m_page = SplashQPainter::createPagePixmap(w * m_scale, h * m_scale);
    if (!m_page)
        return false;
    m_dev.setDocument(m_sink);
    m_dev.setRasterOnly(m_rasterOnly);
    // The loader's page size: a page turned by 270 degrees comes with its sides exchanged.
    float pw = w * m_scale, ph = h * m_scale;
    if (m_rotation == 270)
        std::swap(pw, ph);
    // The pixmap keeps the scene's own sides even when the announced page rectangle has them
    // exchanged.
    m_dev.beginPage(m_page, {0, 0, pw, ph}, m_rotation);
    m_dev.resetTextClips(0);
    m_gs = State();
    // The base matrix holds just the scale and doesn't flip the y axis, so coordinates reach the
    // device running upwards as in PDF.
    m_gs.ctm = gfx_matrix_scale(m_scale, m_scale);
    m_stack.clear();
    m_started = true;
    return true;
}

// Pops the device once per counted level and leaves the count at 0, so a second call on the same
// state does nothing. Callers run it before they overwrite the state, as the count would be lost
// otherwise.
void SceneRunner::closeLevels(State &st)
{
    for (; st.pops > 0; --st.pops)
        m_dev.popClip();
}

// Sorts the corners, so they may be given in either order, and maps the box to device pixels. At a
// plain scale of 2 the corners 10 40 and 30 20 become the area 20 40 to 60 80.
gfx_rect_t SceneRunner::deviceArea(float x0, float y0, float x1, float y1) const
{
    return gfx_rect_transform(
        m_gs.ctm, {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)});
}

// A blend mode other than Normal paints each object through a group of its own, so that
// the object blends with what lies under it.
void SceneRunner::paint(const std::function<void()> &op)
{
    if (m_gs.blend == 0) {
        op();
        return;
    }
    // The extent of the object isn't known here, so the group covers the whole page.
    gfx_rect_t area = {0, 0, m_pageW * m_scale, m_pageH * m_scale};
    // Isolated, not knockout, and with alpha 1: the object applies its own alpha inside, and a
    // second one on the group would count it twice.
    m_dev.beginGroup(area, 1, 0, m_gs.blend, 1);
    op();
    m_dev.endGroup();
}

// Leaves the path in place, so B can stroke the same path afterwards; endPath() clears it.
void SceneRunner::fill(bool evenOdd)
{
    paint([&] {
        // The device works on a copy, which keeps the state's matrix as it was.
        gfx_matrix_t ctm = m_gs.ctm;
        m_dev.fillPath(m_path, evenOdd, ctm, gfx_colorspace_device_rgb(), m_gs.fill,
                       m_gs.fillAlpha);
    });
}

void SceneRunner::strokeCurrent()
{
    paint([&] {
        gfx_matrix_t ctm = m_gs.ctm;
        m_dev.strokePath(m_path, &m_gs.ss, ctm, gfx_colorspace_device_rgb(), m_gs.stroke,
                         m_gs.strokeAlpha);
    });
}

// Opens one device level and counts it in the current state, so that the matching Q closes it.
void SceneRunner::clip(bool evenOdd)
{
    gfx_matrix_t ctm = m_gs.ctm;
    m_dev.clipPath(m_path, evenOdd, ctm);
    ++m_gs.pops;
}

// Stores an object body and returns a placeholder for its reference. buildPdf() later turns index
// k into object 6 + k, so @0@ ends up as 6 0 R.
QByteArray SceneRunner::addObject(const QByteArray &body)
{
    const int obj = int(m_objects.size());
    m_objects << body;
    return "@" + QByteArray::number(obj) + "@";
}

// Adds a named dictionary to the resources and returns the operator line that selects it; the
// caller still has to append that line to the content. Each call takes a new name: GS1, GS2 and so
// on.
QByteArray SceneRunner::extGState(const QByteArray &entries)
{
    const QByteArray name = "GS" + QByteArray::number(++m_gsCount);
    m_gsDict += "/" + name + " << " + entries + " >>\n";
    return "/" + name + " gs\n";
}

// Returns the font for a resolved path, loading it the first time and taking it from the map after
// that, so its program is embedded once. The result is owned by m_fonts; null means failure.
SceneFont *SceneRunner::loadFont(const QString &name, QString *error)
{
    if (SceneFont *f = m_fontsByPath.value(name))
        return f;
    QFile file(name);
    // The size limit also keeps the later conversions of the length to int in range.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024 * 1024) {
        *error = "cannot read font " + name;
        return nullptr;
    }
    auto sf = std::make_unique<SceneFont>();
    sf->bytes = file.readAll();
    unsigned char *data = static_cast<unsigned char *>(malloc(size_t(sf->bytes.size())));
    if (!data)
        return nullptr;
    memcpy(data, sf->bytes.constData(), size_t(sf->bytes.size()));
    gfx_font_t *font = nullptr;
    // Until this call succeeds the buffer belongs to this method, which frees it on failure.
    // Afterwards the font holds the pointer in its data field.
    if (gfx_font_create_from_memory(&font, data, int(sf->bytes.size()), 0) != 0 || !font) {
        free(data);
        *error = "not a font: " + name;
        return nullptr;
    }
    font->data = data;
    font->data_length = int(sf->bytes.size());
    // Numbered from the count before the font is added, so the first one is F1.
    sf->resource = "F" + QByteArray::number(int(m_fonts.size()) + 1);
    const QByteArray base = QFileInfo(name).completeBaseName().toLatin1();
    qstrncpy(font->name, base.constData(), sizeof(font->name));
    font->object_number = int(m_fonts.size()) + 1;
    FT_Face face = font->face;
    // The fallback keeps the division below from meeting zero when the face gives no usable em
    // size.
    const double upem = face && face->units_per_EM > 0 ? face->units_per_EM : 1000;
    // Latin-1 codes equal the first 256 Unicode code points, so a code is looked up as it is.
    // Unscaled advances are in font units: 1024 in an em of 2048 becomes 500. A glyph that fails
    // to load keeps width 0.
    for (int c = 0; c < 256; ++c) {
        const FT_UInt gid = face ? FT_Get_Char_Index(face, FT_ULong(c)) : 0;
        sf->glyphs[c] = int(gid);
        if (face && FT_Load_Glyph(face, gid, FT_LOAD_NO_SCALE) == 0)
            sf->widths[c] = float(face->glyph->metrics.horiAdvance * 1000.0 / upem);
    }
    sf->font.reset(font);
    // The move empties sf, which is why the code below goes through m_fonts.back().
    m_fonts.push_back(std::move(sf));
    m_fontsByPath.insert(name, m_fonts.back().get());

    // The PDF form embeds the program as a TrueType font with the WinAnsi encoding.
    SceneFont *f = m_fonts.back().get();
    // The program is stored without a filter, so /Length and the unpacked size /Length1 are the
    // same number.
    const QByteArray file2 = addObject("<< /Length " + QByteArray::number(f->bytes.size())
                                       + " /Length1 " + QByteArray::number(f->bytes.size())
                                       + " >>\nstream\n" + f->bytes + "\nendstream");
    // Codes 32 to 255 give 224 widths, which has to agree with /FirstChar and /LastChar below.
    QByteArray widths;
    for (int c = 32; c < 256; ++c)
        widths += num(f->widths[c]) + ' ';
    // Built after the font program's object because it holds that object's reference.
    const QByteArray desc = addObject(
        "<< /Type /FontDescriptor /FontName /" + base
        + " /Flags 32 /FontBBox [-1000 -1000 2000 "
          "2000] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 "
        + file2 + " >>");
    m_fontDict += "/" + f->resource + " << /Type /Font /Subtype /TrueType /BaseFont /" + base
        + " /FirstChar 32 /LastChar 255 /Widths [" + widths.trimmed()
        + "] /Encoding /WinAnsiEncoding /FontDescriptor " + desc + " >>\n";
    return f;
}

// Places each byte of the string as one glyph, moves the text matrix past them, then paints the
// span, clips with it or both, as the render mode asks. Without a font it does nothing.
void SceneRunner::showText(const QByteArray &text)
{
    if (!m_font)
        return;
    const float s = m_fontSize;
    // The span's matrix joins font size and text matrix but has no translation, since each glyph
    // is added with its own position.
    const gfx_matrix_t trm = {s * m_tm.a, s * m_tm.b, s * m_tm.c, s * m_tm.d, 0, 0};
    std::unique_ptr<gfx_text_span_t, SpanDeleter> span(
        gfx_text_span_create(m_font->font.get(), trm, 0));
    if (!span)
        return;
    float tx = 0;
    // The pen runs along the baseline in text units and is mapped through the text matrix for each
    // glyph. A width of 500 at size 12 advances it by 6. The cast to uchar keeps codes above 127
    // from becoming negative indexes.
    for (char ch : text) {
        const int c = uchar(ch);
        const gfx_point_t p = gfx_point_transform(m_tm, tx, 0);
        gfx_text_span_add_glyph(span.get(), m_font->glyphs[c], c, p.x, p.y, m_font->widths[c]);
        tx += m_font->widths[c] / 1000.0f * s;
    }
    // Moves the text matrix by the whole advance, so that the next string continues where this one
    // ended. The line matrix stays.
    m_tm = gfx_matrix_concat(gfx_matrix_translate(tx, 0), m_tm);
    gfx_matrix_t ctm = m_gs.ctm;
    gfx_rect_t bounds = gfx_text_span_bounds(span.get(), ctm);
    // The low two bits give the painting part: modes 4, 5 and 6 paint like 0, 1 and 2 and also
    // clip. Mode 7 gives 3 here and paints nothing.
    const int mode = m_render & 3;
    if (m_render < 7 && mode != 3) {
        paint([&] {
            gfx_matrix_t c = m_gs.ctm;
            gfx_rect_t b = bounds;
            m_dev.fillText(b, span.get(), c, gfx_colorspace_device_rgb(),
                           gfx_colorspace_device_rgb(), m_gs.fill, m_gs.stroke, m_gs.fillAlpha,
                           m_gs.strokeAlpha, &m_gs.ss, mode);
        });
    } else if (m_render == 3) {
        // Invisible text still goes to the device, but without the blend group that paint() may
        // open.
        m_dev.fillText(bounds, span.get(), ctm, gfx_colorspace_device_rgb(),
                       gfx_colorspace_device_rgb(), m_gs.fill, m_gs.stroke, m_gs.fillAlpha,
                       m_gs.strokeAlpha, &m_gs.ss, 3);
    }
    // Modes 4 to 7 add the text to the clip. The first string passes 1 and opens a level; later
    // ones in the same text object pass 2 and join it. Two strings in mode 7 therefore count as
    // one level to pop.
    if (m_render >= 4) {
        m_dev.clipText(span.get(), m_gs.ctm, m_textClipOpen ? 2 : 1);
        if (!m_textClipOpen)
            ++m_gs.pops;
        m_textClipOpen = true;
    }
}

// Walks the tokens once. Operands collect until an operator comes, which then draws through the
// device and adds its PDF form to m_content. On failure it returns false at once, and error may
// still be empty then.
bool SceneRunner::run(const std::vector<Token> &tokens, const QString &baseDir, QString *error)
{
    std::vector<double> ops;
    std::vector<double> array;
    bool inArray = false;
    QByteArray pendingString;
    QByteArray operandText; // operands as written, for the PDF form
    int pendingClip = 0; // 1 non-zero, 2 even-odd
    int shadings = 0, images = 0;
    // Extra operands are accepted, as just a shortage is an error.
    const auto need = [&](size_t n, const QByteArray &op) {
        if (ops.size() < n) {
            *error = QString("%1 needs %2 operands").arg(QString::fromLatin1(op)).arg(n);
            return false;
        }
        return true;
    };
    // Counts from the end of the operands: with 9 1 2 waiting and n of 2, argument 0 is 1. Calling
    // it without need() first could wrap the unsigned index.
    const auto arg = [&](size_t i, size_t n) { return ops[ops.size() - n + i]; };
    // Ends the current path. A clip set by W or W* is applied here, after the painting, and before
    // the count is cleared, because clip() still reads the path.
    const auto endPath = [&] {
        if (pendingClip)
            clip(pendingClip == 2);
        pendingClip = 0;
        m_path->count = 0;
    };
    // Absolute names are used as they are; others are tried in the scene's directory first and
    // then in the extra ones. If none exists, the path in the scene's directory is returned, so
    // the error names that one.
    const auto resolve = [&](const QByteArray &name, const QStringList &more) {
        QString path = QString::fromLocal8Bit(name);
        if (!QFileInfo(path).isRelative())
            return path;
        QStringList dirs = {baseDir};
        dirs << more;
        for (const QString &d : dirs)
            if (QFileInfo::exists(d + "/" + path))
                return d + "/" + path;
        return baseDir + "/" + path;
    };
    const QString exeDir = QCoreApplication::applicationDirPath();
    for (const Token &t : tokens) {
        // Numbers between brackets go to the array and the rest to the operands, so that d finds
        // its dash lengths and its phase apart. The text is kept in both cases.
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
            // Strings stay out of operandText, since the operators that use one write their own
            // PDF form.
            pendingString = t.text;
            continue;
        }
        QByteArray op = t.text;
        // Stays true for operators that PDF knows in the same form; these are copied with their
        // operands at the end of the loop.
        bool passThrough = true;
        if (op == "Do") {
            op = "image"; // (file) Do: an image by file, like the image operator
        } else if (op == "sh") {
            // (file) sh: the file holds the operands and the axial or radial keyword.
            const QString path = resolve(pendingString, {});
            QFile shf(path);
            std::vector<Token> st;
            if (!shf.open(QIODevice::ReadOnly) || !tokenize(shf.readAll(), st, error)) {
                *error = "cannot read shading " + path;
                return false;
            }
            // The file's numbers are added to the operands and its last operator replaces op, so
            // the shading branch below handles it like an inline one.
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
        if (!m_started && op != "page" && !startPage(m_pageW, m_pageH)) {
            *error = "bad page size";
            return false;
        }
        if (op == "page") {
            // The order of the tests matters: need() has to pass before arg() reads, and
            // startPage() runs only if no page exists yet.
            if (!need(2, op) || m_started || !startPage(float(arg(0, 2)), float(arg(1, 2)))) {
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
            // Both forms leave out one control point: v takes the current point as the first, y
            // takes the end point as the second.
            if (!need(4, op))
                return false;
            (op == "v" ? gfx_path_curve_to_v : gfx_path_curve_to_y)(
                m_path, float(arg(0, 4)), float(arg(1, 4)), float(arg(2, 4)), float(arg(3, 4)));
        } else if (op == "h") {
            gfx_path_close(m_path);
        } else if (op == "re") {
            if (!need(4, op))
                return false;
            // A rectangle is four corners and a close: 10 20 30 40 re visits (10,20), (40,20),
            // (40,60) and (10,60). Negative sides just reverse the direction.
            const float x = float(arg(0, 4)), y = float(arg(1, 4));
            const float w = float(arg(2, 4)), h = float(arg(3, 4));
            gfx_path_move_to(m_path, x, y);
            gfx_path_line_to(m_path, x + w, y);
            gfx_path_line_to(m_path, x + w, y + h);
            gfx_path_line_to(m_path, x, y + h);
            gfx_path_close(m_path);
        } else if (op == "f" || op == "F" || op == "f*") {
            fill(op == "f*");
            endPath();
        } else if (op == "S" || op == "s") {
            if (op == "s")
                gfx_path_close(m_path);
            strokeCurrent();
            endPath();
        } else if (op == "B" || op == "B*") {
            // The fill comes first so that the stroke lies over it along the inner half of the
            // line. Both use the same path, which endPath() then clears.
            fill(op == "B*");
            strokeCurrent();
            endPath();
        } else if (op == "n") {
            // Paints nothing, yet still applies a clip that is waiting, as in W n.
            endPath();
        } else if (op == "W" || op == "W*") {
            // Only noted here, as the clip must not affect the operator that paints this same
            // path.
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
            // PDF has one cap style, so the start, end and dash caps are set together.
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
            // Entries beyond the fixed size of the list are dropped, which keeps the copy inside
            // it.
            m_gs.ss.dash_count = int(std::min<size_t>(array.size(), gfx_max_dash_count));
            for (int i = 0; i < m_gs.ss.dash_count; ++i)
                m_gs.ss.dash_list[i] = float(array[size_t(i)]);
            m_gs.ss.dash_phase = float(arg(0, 1));
        } else if (op == "cm") {
            if (!need(6, op))
                return false;
            const gfx_matrix_t m = {float(arg(0, 6)), float(arg(1, 6)), float(arg(2, 6)),
                                    float(arg(3, 6)), float(arg(4, 6)), float(arg(5, 6))};
            // The new matrix applies first and the old one after it: at page scale 2, 1 0 0 1 10 0
            // cm moves the origin to pixel 20.
            m_gs.ctm = gfx_matrix_concat(m, m_gs.ctm);
        } else if (op == "q") {
            // The saved copy keeps the count of levels opened so far and the new level starts at
            // 0, so Q closes just what was opened after q.
            State saved = m_gs;
            m_stack.push_back(saved);
            m_gs.pops = 0;
        } else if (op == "Q") {
            // Q closes the clips and soft masks opened at its level.
            if (m_stack.size() > (m_nests.empty() ? 0 : m_nests.back().stackDepth)) {
                // The count is in the current state, so the levels are closed before that state is
                // replaced. A Q with nothing to restore at this depth is ignored.
                closeLevels(m_gs);
                m_gs = m_stack.back();
                m_stack.pop_back();
            }
        } else if (op == "ca" || op == "CA") {
            if (!need(1, op))
                return false;
            const float a = std::clamp(float(arg(0, 1)), 0.0f, 1.0f);
            (op == "ca" ? m_gs.fillAlpha : m_gs.strokeAlpha) = a;
            // PDF has no content operator for alpha, so it goes through a graphics state
            // dictionary. Blend modes and soft masks below do the same.
            m_content += extGState("/" + op + " " + num(a));
            passThrough = false;
        } else if (op == "BM") {
            // The lookup gives 0 for Normal, so a 0 for another name is taken as unknown.
            const int mode = gfx_blend_mode_lookup(pendingString.constData());
            if (mode == 0 && pendingString != "Normal") {
                *error = "unknown blend mode " + QString::fromLatin1(pendingString);
                return false;
            }
            m_gs.blend = mode;
            m_content += extGState("/BM /" + QByteArray(gfx_blend_mode_names[mode]));
            passThrough = false;
        } else if (op == "group" || op == "smask") {
            // A group has two flags after its box, isolated and knockout; a soft mask has one,
            // luminosity.
            const size_t n = op == "group" ? 6 : 5;
            if (!need(n, op))
                return false;
            Nest nest;
            nest.smask = op == "smask";
            nest.bbox
                = {float(std::min(arg(0, n), arg(2, n))), float(std::min(arg(1, n), arg(3, n))),
                   float(std::max(arg(0, n), arg(2, n))), float(std::max(arg(1, n), arg(3, n)))};
            gfx_rect_t area = deviceArea(nest.bbox.x0, nest.bbox.y0, nest.bbox.x1, nest.bbox.y1);
            if (nest.smask) {
                nest.luminosity = arg(4, n) != 0;
                m_dev.beginMask(area, nest.luminosity ? 1 : 0, nullptr, nullptr);
            } else {
                nest.isolated = arg(4, n) != 0;
                nest.knockout = arg(5, n) != 0;
                // The finished group is composited with the blend mode and fill alpha in force
                // outside it, so they are passed before being reset below.
                m_dev.beginGroup(area, nest.isolated, nest.knockout, m_gs.blend, m_gs.fillAlpha);
            }
            // Saved after the device level is begun and before the reset, so that the end operator
            // brings back the outer alpha, blend mode and level count.
            nest.saved = m_gs;
            nest.stackDepth = m_stack.size();
            // The outer content is set aside so that m_content collects the inner operators alone,
            // ready to become a form's stream.
            nest.outerContent = m_content;
            m_content.clear();
            // The group's content starts with alpha 1, Normal blending and no clips of its own.
            m_gs.fillAlpha = m_gs.strokeAlpha = 1;
            m_gs.blend = 0;
            m_gs.pops = 0;
            m_nests.push_back(nest);
            passThrough = false;
        } else if (op == "endgroup" || op == "endsmask") {
            // The end has to match the innermost start, so a group and a soft mask can't overlap
            // crosswise.
            if (m_nests.empty() || m_nests.back().smask != (op == "endsmask")) {
                *error = QString::fromLatin1(op) + " without its start";
                return false;
            }
            // Copied, because the element is gone after pop_back().
            Nest nest = m_nests.back();
            m_nests.pop_back();
            // Unwinds every q left open inside. Device levels must close innermost first, so this
            // and the closeLevels() after it come before endGroup() or endMask().
            while (m_stack.size() > nest.stackDepth) {
                closeLevels(m_gs);
                m_gs = m_stack.back();
                m_stack.pop_back();
            }
            closeLevels(m_gs);
            m_gs = nest.saved;
            const QByteArray bbox = "[" + num(nest.bbox.x0) + " " + num(nest.bbox.y0) + " "
                + num(nest.bbox.x1) + " " + num(nest.bbox.y1) + "]";
            const QByteArray form = nest.smask
                ? QByteArray("/Group << /S /Transparency /CS /DeviceRGB >>")
                : "/Group << /S /Transparency /I " + QByteArray(nest.isolated ? "true" : "false")
                    + " /K " + (nest.knockout ? "true" : "false") + " >>";
            // m_content still holds the inner operators here, and its size is the stream length.
            // The resources placeholder lets the form use the same dictionaries as the page.
            const QByteArray ref
                = addObject("<< /Type /XObject /Subtype /Form /BBox " + bbox + " " + form
                            + " /Resources @R@ /Length " + QByteArray::number(m_content.size())
                            + " >>\nstream\n" + m_content + "\nendstream");
            m_content = nest.outerContent;
            if (nest.smask) {
                // The finished mask stays on the device as a level like a clip. It is counted in
                // the outer state, restored above, so the Q of that level removes it.
                m_dev.endMask();
                ++m_gs.pops;
                m_content += extGState(QByteArray("/SMask << /Type /Mask /S /")
                                       + (nest.luminosity ? "Luminosity" : "Alpha") + " /G " + ref
                                       + " >>");
            } else {
                // In the PDF form the group becomes a form XObject that is drawn where the group
                // stood.
                m_dev.endGroup();
                const QByteArray name = "Fm" + QByteArray::number(++m_forms);
                m_xobjectDict += "/" + name + " " + ref + "\n";
                m_content += "/" + name + " Do\n";
            }
            passThrough = false;
        } else if (op == "BT") {
            m_inText = true;
            m_textClipOpen = false;
            m_tm = m_tlm = gfx_identity;
        } else if (op == "ET") {
            m_inText = false;
            // Ends the gathering of text into the clip. The level itself stays counted in pops, so
            // it goes on clipping until its q level or group closes.
            if (m_textClipOpen)
                m_dev.endTextClip();
            m_textClipOpen = false;
        } else if (op == "Tf") {
            if (!need(1, op))
                return false;
            // A relative font name is tried beside the scene, then in fonts/droid and fonts under
            // the program's directory.
            m_font = loadFont(resolve(pendingString, {exeDir + "/fonts/droid", exeDir + "/fonts"}),
                              error);
            if (!m_font)
                return false;
            m_fontSize = float(arg(0, 1));
            // This field is whole, so 10.5 is stored as 10; showText() scales with the exact
            // m_fontSize.
            m_font->font->size = int(m_fontSize);
            m_content += "/" + m_font->resource + " " + num(m_fontSize) + " Tf\n";
            passThrough = false;
        } else if (op == "Td") {
            if (!need(2, op))
                return false;
            // Moves from the start of the line and not from the end of the last string: after 10
            // 100 Td and some text, 0 -12 Td leads to (10, 88).
            m_tlm = gfx_matrix_concat(gfx_matrix_translate(float(arg(0, 2)), float(arg(1, 2))),
                                      m_tlm);
            m_tm = m_tlm;
        } else if (op == "Tm") {
            if (!need(6, op))
                return false;
            m_tm = m_tlm = {float(arg(0, 6)), float(arg(1, 6)), float(arg(2, 6)),
                            float(arg(3, 6)), float(arg(4, 6)), float(arg(5, 6))};
        } else if (op == "Tr") {
            if (!need(1, op))
                return false;
            m_render = std::clamp(int(arg(0, 1)), 0, 7);
        } else if (op == "Tj") {
            if (!m_inText || !m_font) {
                *error = "Tj outside BT or without Tf";
                return false;
            }
            showText(pendingString);
            m_content += "(" + pendingString + ") Tj\n";
            passThrough = false;
        } else if (op == "annot") {
            if (!need(2, op))
                return false;
            // These settings reach the device alone. The PDF form shows the same drawing without
            // them, and endannot puts -1 back as the number.
            m_dev.setAnnotationMode(true);
            m_dev.setAnnotationNumber(int(arg(0, 2)));
            m_dev.setHighlight(arg(1, 2) != 0 ? 1 : 0);
            passThrough = false;
        } else if (op == "endannot") {
            m_dev.setAnnotationMode(false);
            m_dev.setAnnotationNumber(-1);
            m_dev.setHighlight(0);
            passThrough = false;
        } else if (op == "axial" || op == "radial") {
            // x0 y0 x1 y1 e0 e1 r0 g0 b0 r1 g1 b1 axial
            // x0 y0 r0 x1 y1 r1 e0 e1 r0 g0 b0 r1 g1 b1 radial
            const bool radial = op == "radial";
            const size_t n = radial ? 14 : 12;
            if (!need(n, op))
                return false;
            // Number of coordinates, and so the index where the two extend flags begin. For axial
            // that is 4: flags at 4 and 5, first colour at 6 to 8, second at 9 to 11.
            const size_t g = radial ? 6 : 4;
            gfx_shading_handle sh(gfx_shading_create());
            sh->colorspace = gfx_colorspace_device_rgb();
            sh->type = radial ? gfx_shading_radial : gfx_shading_axial;
            sh->use_function = 1;
            sh->extend[0] = arg(g, n) != 0;
            sh->extend[1] = arg(g + 1, n) != 0;
            // Fills the table with a straight blend from the first colour to the second. Entry 0
            // is exactly the first; from 0 to 1, entry 51 is 0.2.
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
            // The radii of a radial shading travel in the first colour slot of each vertex; an
            // axial one leaves it at 0.
            a.c[0] = radial ? float(arg(2, n)) : 0;
            b.x = float(arg(radial ? 3 : 2, n));
            b.y = float(arg(radial ? 4 : 3, n));
            b.c[0] = radial ? float(arg(5, n)) : 0;
            // The start has to be added before the end, as the table runs from the first vertex to
            // the second.
            gfx_shading_add_vertex(sh.get(), a);
            gfx_shading_add_vertex(sh.get(), b);
            paint([&] {
                gfx_matrix_t ctm = m_gs.ctm;
                m_dev.fillShading(sh.get(), ctm, m_gs.fillAlpha);
            });

            const QByteArray name = "Sh" + QByteArray::number(++shadings);
            // A type 2 function with exponent 1 is the same straight blend as the table above, so
            // both forms describe one shading.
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
            const QString path = resolve(pendingString, {});
            if (!readNetpbm(path, img, error))
                return false;
            paint([&] {
                gfx_matrix_t m = m_gs.ctm;
                m_dev.fillImage(img.pix.get(), m, m_gs.fillAlpha);
            });
            const QByteArray name = "Im" + QByteArray::number(++images);
            // Uses the raw samples, which have no alpha, with one or three bytes per pixel to
            // match the colour space named here.
            const QByteArray ref = addObject(
                "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(img.pix->w)
                + " /Height " + QByteArray::number(img.pix->h) + " /ColorSpace "
                + (img.gray ? "/DeviceGray" : "/DeviceRGB") + " /BitsPerComponent 8 /Length "
                + QByteArray::number(img.raw.size()) + " >>\nstream\n" + img.raw + "\nendstream");
            m_xobjectDict += "/" + name + " " + ref + "\n";
            m_content += "/" + name + " Do\n";
            passThrough = false;
        } else {
            *error = "unknown operator " + QString::fromLatin1(op);
            return false;
        }
        if (passThrough)
            m_content += operandText + op + '\n';
        // Cleared after each operator, including those that wrote their own form, so that unused
        // operands don't reach the next one.
        operandText.clear();
        ops.clear();
        pendingString.clear();
    }
    // A scene without operators still gives a blank page of the default size.
    if (!m_started && !startPage(m_pageW, m_pageH)) {
        *error = "bad page size";
        return false;
    }
    if (!m_nests.empty()) {
        *error = "group or smask without its end";
        return false;
    }
    // The end of the content closes every level still open, as the interpreter does.
    while (!m_stack.empty()) {
        // Each pass closes the current state's levels before the saved state with its own count
        // takes its place. The state at the bottom has no entry on the stack and is closed after
        // the loop.
        closeLevels(m_gs);
        m_gs = m_stack.back();
        m_stack.pop_back();
    }
    closeLevels(m_gs);
    // Comes last, when no level is open on the device any more.
    m_dev.freeRasterState();
    return true;
}

// The one-page PDF of the scene: objects 1 catalog, 2 pages, 3 page, 4 content, 5 the
// resources, then the extra objects; "@k@" stands for the k-th extra object and "@R@" for
// the resources.
QByteArray SceneRunner::buildPdf() const
{
    // Object numbers follow from the position in this list, so the first five entries must keep
    // their order; the references in the text below are written for it.
    QList<QByteArray> objs;
    objs << "<< /Type /Catalog /Pages 2 0 R >>";
    objs << "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objs << ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + num(m_pageW) + " " + num(m_pageH)
             + "] /Contents 4 0 R /Resources 5 0 R /Group << /S /Transparency /CS /DeviceRGB "
               ">> >>");
    objs << ("<< /Length " + QByteArray::number(m_content.size()) + " >>\nstream\n" + m_content
             + "\nendstream");
    // The entries gathered during run() may hold placeholders, so this object goes through the
    // replacement below as well.
    objs << ("<< /Shading << " + m_shadingDict + " >> /XObject << " + m_xobjectDict
             + " >> /ExtGState << " + m_gsDict + " >> /Font << " + m_fontDict + " >> >>");
    for (const QByteArray &o : m_objects)
        objs << o;
    for (QByteArray &o : objs) {
        // Stream data stays as it is: only the dictionary before "stream" holds references.
        const qsizetype streamAt = o.indexOf("\nstream\n");
        QByteArray head = streamAt < 0 ? o : o.left(streamAt);
        // The closing @ keeps index 1 from matching within the placeholder of index 11.
        for (int i = m_objects.size() - 1; i >= 0; --i)
            head.replace("@" + QByteArray::number(i) + "@", QByteArray::number(6 + i) + " 0 R");
        head.replace("@R@", "5 0 R");
        o = streamAt < 0 ? head : head + o.mid(streamAt);
    }
    // The bytes above 127 in the second line mark the file as binary, as PDF recommends.
    QByteArray out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objs.size(); ++i) {
        // The offset is taken before the object is appended. The header is 15 bytes long, so
        // object 1 starts at 15.
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // The count includes the free entry 0. PDF wants entries of exactly 20 bytes, hence the ten
    // padded digits, as in 0000000015, and the space before the newline.
    out += "xref\n0 " + QByteArray::number(objs.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype off : offsets)
        out += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objs.size() + 1)
        + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

} // namespace

namespace {

// Reports its own errors, so callers just return. With numberText false the tokens may lack the
// numbers' text, which the PDF form needs.
bool readScene(const QString &path, std::vector<Token> &tokens, bool numberText = true)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        probeErr("cannot read " + path);
        return false;
    }
    QString error;
    if (!tokenize(f.readAll(), tokens, &error, numberText)) {
        probeErr(error);
        return false;
    }
    return true;
}

// Alpha comes first, in eight upper-case hex digits: opaque red gives #FFFF0000, with the quotes
// included.
QString colourJson(const QColor &c)
{
    return "\"" + QString("#%1").arg(c.rgba(), 8, 16, QChar('0')).toUpper().replace("0X", "#")
        + "\"";
}

// The plain decimal form that num() makes for PDF is valid JSON too.
QString numJson(double v)
{
    return QString::fromLatin1(num(v));
}

// Gives two corners and not a size: a box at 10 20 that is 30 wide and 40 high prints as
// [10,20,40,60].
QString rectJson(const QRectF &r)
{
    return "[" + numJson(r.left()) + "," + numJson(r.top()) + "," + numJson(r.right()) + ","
        + numJson(r.bottom()) + "]";
}

// The inked box of a recorded text shape in page units: each glyph's outline box under the
// text matrix and size, at its position. Null when the face cannot be opened.
class TextInk
{
public:
    // Copies the recorded faces, so the recorder's list need not stay unchanged. Fonts are opened
    // when first needed.
    explicit TextInk(const std::vector<RecordingShapeSink::FontRecord> &faces)
        : m_faces(faces)
    {
    }
    ~TextInk()
    {
        for (gfx_font_t *f : m_fonts)
            gfx_font_drop(f);
    }
    QRectF box(const RecordingShapeSink::Record &r)
    {
        gfx_font_t *font = fontAt(r.fontIndex);
        if (!font || !font->face)
            return QRectF();
        FT_Face face = font->face;
        const double upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;
        const gfx_matrix_t &t = r.textMatrix;
        const double size = r.fontSize;
        // The box starts inside out, so the first corner sets all four sides. If no glyph has ink
        // it stays that way and the test after the loop sees it.
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (int i = 0; i < r.glyphIds.size() && i < r.positions.size(); ++i) {
            // Skips glyphs that fail to load, are not outlines or have no points, such as a space.
            // They don't widen the box.
            if (FT_Load_Glyph(face, FT_UInt(r.glyphIds[i]), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP)
                || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE
                || face->glyph->outline.n_points == 0)
                continue;
            FT_BBox b;
            FT_Outline_Get_BBox(&face->glyph->outline, &b);
            // Font units divided by the em size, which the font size then scales.
            const double xs[2] = {b.xMin / upem, b.xMax / upem};
            const double ys[2] = {b.yMin / upem, b.yMax / upem};
            for (double x : xs)
                for (double y : ys) {
                    // All four corners are mapped, since a rotated or slanted matrix can make any
                    // of them the outermost.
                    const double px = r.positions[i].x + size * (x * t.a + y * t.c);
                    // Glyphs measure upwards and page units run downwards, hence the subtraction.
                    // With size 10, an identity matrix and a position at y 100, a glyph reaching
                    // 0.7 em up ends at y 93.
                    const double py = r.positions[i].y - size * (x * t.b + y * t.d);
                    x0 = std::min(x0, px);
                    x1 = std::max(x1, px);
                    y0 = std::min(y0, py);
                    y1 = std::max(y1, py);
                }
        }
        if (x0 > x1)
            return QRectF();
        QRectF out(QPointF(x0, y0), QPointF(x1, y1));
        // Modes 1 and 2 draw outlines, and half of the pen lies outside them.
        if (r.renderMode == 1 || r.renderMode == 2)
            out.adjust(-r.strokeWidth / 2, -r.strokeWidth / 2, r.strokeWidth / 2,
                       r.strokeWidth / 2);
        return out;
    }

private:
    gfx_font_t *fontAt(int index)
    {
        if (index < 0 || index >= int(m_faces.size()))
            return nullptr;
        // Asks whether the index is present, and not whether the pointer is set, so a face that
        // couldn't be opened is stored as null and isn't tried again.
        if (m_fonts.contains(index))
            return m_fonts.value(index);
        const QByteArray &program = m_faces[size_t(index)].program;
        gfx_font_t *font = nullptr;
        // The font keeps this buffer once it is created, so it gets an allocated copy and not the
        // bytes of the record. On failure the copy is freed here.
        unsigned char *data = static_cast<unsigned char *>(malloc(size_t(program.size())));
        if (data) {
            memcpy(data, program.constData(), size_t(program.size()));
            if (gfx_font_create_from_memory(&font, data, int(program.size()), 0) == 0 && font) {
                font->data = data;
                font->data_length = int(program.size());
            } else {
                free(data);
                font = nullptr;
            }
        }
        m_fonts.insert(index, font);
        return font;
    }

    std::vector<RecordingShapeSink::FontRecord> m_faces;
    QMap<int, gfx_font_t *> m_fonts;
};

// One recorded shape as a JSON object: its box in page units (a stroke's box grown by half
// the pen width), colours, clip box, and the image or text details.
QString shapeJson(const RecordingShapeSink::Record &r, TextInk &ink)
{
    // Indexed directly by the record's call value, so the order has to follow that enumeration.
    static const char *const names[]
        = {"addPathShape", "addImageShape",     "addPDFImageData",
           "addTextShape", "addType3TextShape", "addClipImageTextShape"};
    QRectF box;
    // Stays the bare JSON word null when the shape has no such colour; colourJson() adds quotes of
    // its own.
    QString fill = "null", pen = "null";
    double penWidth = 0;
    switch (r.call) {
    case RecordingShapeSink::PathShape:
        box = r.path.boundingRect();
        if (r.brush.style() != Qt::NoBrush)
            fill = colourJson(r.brush.color());
        if (r.pen.style() != Qt::NoPen) {
            pen = colourJson(r.pen.color());
            penWidth = r.pen.widthF();
            box.adjust(-penWidth / 2, -penWidth / 2, penWidth / 2, penWidth / 2);
        }
        break;
    case RecordingShapeSink::TextShape:
    case RecordingShapeSink::Type3TextShape:
        // The ink is measured from the outlines. If nothing can be measured, the recorded box
        // stands in.
        box = ink.box(r);
        if (!box.isValid())
            box = QRectF(r.box);
        fill = colourJson(r.fillColour);
        pen = colourJson(r.strokeColour);
        penWidth = r.strokeWidth;
        break;
    case RecordingShapeSink::ClipImageTextShape:
        box = ink.box(r);
        // Just the part of the image under the glyphs shows, so the two boxes are intersected.
        // Without measurable ink the image's whole rectangle is reported.
        box = !box.isValid() ? r.rect : box.intersected(r.rect);
        break;
    default:
        box = r.rect;
        // A mask has no colours of its own and is painted in one, which is reported as the fill.
        if (r.isMask)
            fill = colourJson(r.colour);
        break;
    }
    QString out
        = QString("{\"call\":\"%1\",\"bbox\":%2,\"fill\":%3,\"pen\":%4,\"penWidth\":%5,"
                  "\"annot\":%6,\"clip\":%7")
              .arg(names[r.call], rectJson(box), fill, pen, numJson(penWidth))
              .arg(r.annotNumber)
              .arg(r.clipPath.isEmpty() ? QString("null") : rectJson(r.clipPath.boundingRect()));
    if (!r.image.isNull()) {
        // The highest alpha tells an image with something to see from a fully transparent one,
        // which gives 0. The row loop stops once 255 is reached, as no pixel can exceed it.
        int maxAlpha = 0;
        const QImage argb = r.image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height() && maxAlpha < 255; ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
            for (int x = 0; x < argb.width(); ++x)
                maxAlpha = std::max(maxAlpha, qAlpha(line[x]));
        }
        out += QString(",\"size\":[%1,%2],\"mask\":%3,\"maxAlpha\":%4")
                   .arg(r.image.width())
                   .arg(r.image.height())
                   .arg(r.isMask ? "true" : "false")
                   .arg(maxAlpha);
    }
    if (r.call == RecordingShapeSink::TextShape || r.call == RecordingShapeSink::Type3TextShape
        || r.call == RecordingShapeSink::ClipImageTextShape) {
        const gfx_matrix_t &m = r.textMatrix;
        out += QString(",\"text\":%1,\"size\":%2,\"matrix\":[%3,%4,%5,%6,%7,%8],\"mode\":%9")
                   .arg(jsonString(r.text), numJson(r.fontSize), numJson(m.a), numJson(m.b),
                        numJson(m.c), numJson(m.d), numJson(m.e), numJson(m.f))
                   .arg(r.renderMode);
    }
    return out + "}";
}

} // namespace

#if defined(__x86_64__)
namespace {

// Packs the RGBA pixels of a row into RGB four at a time with one byte shuffle, up to where
// the 16-byte stores (12 bytes of pixels each) still end inside the row; returns the pixels
// packed. Processors without the shuffle take the word-packing loop alone.
__attribute__((target("ssse3"))) int packRgbaRowShuffled(const unsigned char *in,
                                                         unsigned char *out, int w)
{
    // Picks the three colour bytes of each pixel and skips every fourth, the alpha. The entries of
    // -1 write zeros into the last four bytes, which later output overwrites.
    const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    // Each step advances 12 bytes but stores 16, so six pixels must remain. For w of 10 it runs at
    // x 0 and 4; the second store covers bytes 12 to 27 of 30, and 8 pixels are returned.
    for (; x + 6 <= w; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 4 * size_t(x)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * size_t(x)),
                         _mm_shuffle_epi8(v, order));
    }
    return x;
}

} // namespace
#endif

int probeRaster(const QStringList &args)
{
    const ProbeArgs a(args);
    if (!a.ok() || a.count() < 1) {
        probeErr("usage: scrivet-probe raster SCENE [--scale S] [--out F.ppm] [--pdf F.pdf]");
        probeErr("SCENE: PDF operators m l c v y h re f F f* S s B B* W W* n g G rg RG w J j M d");
        probeErr("  cm q Q ca CA, (Mode) BM, BT (FONT.ttf) S Tf Td Tm Tr (text) Tj ET, plus:");
        probeErr("  W H page (page size in points, default 612 792, first);");
        probeErr("  (FILE) image or (FILE) Do: an image (PPM, PGM, PNG, JPEG) in the unit square;");
        probeErr("  x0 y0 x1 y1 e0 e1 r0 g0 b0 r1 g1 b1 axial;");
        probeErr("  x0 y0 r0 x1 y1 r1 e0 e1 r0 g0 b0 r1 g1 b1 radial;");
        probeErr("  (FILE) sh: a file holding one axial or radial line;");
        probeErr("  x0 y0 x1 y1 I K group ... endgroup: a transparency group;");
        probeErr("  x0 y0 x1 y1 L smask ... endsmask: a soft mask (luminosity when L) until Q;");
        probeErr("  N H annot ... endannot: annotation N (H: highlight). % starts a comment.");
        probeErr("Renders through the draw device onto a white page at S pixels per point");
        probeErr("(default 1) as binary PPM; --pdf writes the same scene as a one-page PDF.");
        return 2;
    }
    bool ok = false;
    // The negated comparison below refuses NaN together with zero and negative scales.
    const float scale = a.value("scale", "1").toFloat(&ok);
    if (!ok || !(scale > 0) || scale > 100) {
        probeErr("bad --scale");
        return 2;
    }
    std::vector<Token> tokens;
    // The numbers' text is needed only to write the scene as PDF.
    if (!readScene(a.at(0), tokens, a.has("pdf")))
        return 1;
    QString error;
    // Raster only, unturned and without a sink: this run is for the pixmap.
    SceneRunner r(scale, true, 0, nullptr);
    if (!r.run(tokens, QFileInfo(a.at(0)).absolutePath(), &error)) {
        // An allocation that fails leaves the text empty, hence the general message.
        probeErr(error.isEmpty() ? QString("cannot render scene") : error);
        return 1;
    }
    // Written before the raster output, so the PDF can exist even if the image then can't be
    // written.
    if (a.has("pdf")) {
        QFile out(a.value("pdf"));
        if (!out.open(QIODevice::WriteOnly) || out.write(r.buildPdf()) < 0) {
            probeErr("cannot write " + a.value("pdf"));
            return 1;
        }
    }
    // The pixmap belongs to the runner, which must stay alive until the rows are written.
    const gfx_pixmap_t *page = r.page();
    const unsigned char *samples = page->samples;
    const int w = page->w;
    // Called with a row number and the room for that row's RGB bytes. Input rows follow each other
    // without gaps, w * 4 bytes apart.
    const bool written = probeWritePpm(a.value("out"), w, page->h, [&](int y, unsigned char *out) {
        const unsigned char *in = samples + size_t(y) * size_t(w) * 4;
        // Four pixels at a time packed into three words (samples are R, G, B, A in memory,
        // read as little-endian words); the rest pixel by pixel.
        static_assert(std::endian::native == std::endian::little);
        int x = 0;
#if defined(__x86_64__)
        // Static, so the processor is asked once and not for every row.
        static const bool shuffle = __builtin_cpu_supports("ssse3");
        if (shuffle) {
            x = packRgbaRowShuffled(in, out, w);
            in += 4 * size_t(x);
            out += 3 * size_t(x);
        }
#endif
        // Continues where the shuffle stopped, which can leave up to five pixels: one round here
        // and one below.
        for (; x + 4 <= w; x += 4, in += 16, out += 12) {
            uint32_t p[4];
            // Copying in and out puts no alignment demands on the row pointers, and an output row
            // at three bytes per pixel need not start on a word.
            std::memcpy(p, in, 16);
            // In memory the words read R0 G0 B0 R1, then G1 B1 R2 G2, then B2 R3 G3 B3. The masks
            // and shifts drop each alpha.
            const uint32_t words[3]
                = {(p[0] & 0xffffffu) | (p[1] << 24), ((p[1] >> 8) & 0xffffu) | (p[2] << 16),
                   ((p[2] >> 16) & 0xffu) | (p[3] << 8)};
            std::memcpy(out, words, 12);
        }
        for (; x < w; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    });
    if (!written)
        return 1;
    return 0;
}

int probeSceneShapes(const QStringList &args)
{
    const ProbeArgs a(args);
    if (!a.ok() || a.count() < 1) {
        probeErr("usage: scrivet-probe scene-shapes SCENE [--rotate R]");
        probeErr("Runs the scene (see raster) through the draw device in edit mode and prints");
        probeErr("the shapes it adds, in page units, as JSON.");
        return 2;
    }
    bool ok = false;
    const int rotation = a.value("rotate", "0").toInt(&ok);
    if (!ok || (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270)) {
        probeErr("bad --rotate (0, 90, 180 or 270)");
        return 2;
    }
    std::vector<Token> tokens;
    if (!readScene(a.at(0), tokens))
        return 1;
    QString error;
    // Declared before the runner, which holds a pointer to it, and so destroyed after it.
    RecordingShapeSink sink;
    // Scale 1 makes device units equal to points, so the recorded shapes need no conversion.
    SceneRunner r(1, false, rotation, &sink);
    if (!r.run(tokens, QFileInfo(a.at(0)).absolutePath(), &error)) {
        probeErr(error.isEmpty() ? QString("cannot run scene") : error);
        return 1;
    }
    // A quarter turn exchanges the sides: a 612 by 792 scene at 90 degrees is reported as a page
    // of 792 by 612.
    const bool turned = rotation == 90 || rotation == 270;
    const float w = turned ? r.pageHeight() : r.pageWidth();
    const float h = turned ? r.pageWidth() : r.pageHeight();
    QStringList shapes;
    // Made after the run, because it copies the list of faces that the run records.
    TextInk ink(sink.faces());
    for (const RecordingShapeSink::Record &rec : sink.records())
        shapes << shapeJson(rec, ink);
    probeOutLine(QString("{\"page\":[%1,%2],\"shapes\":[%3]}")
                     .arg(numJson(w), numJson(h), shapes.join(",")));
    return 0;
}

// Returns packed RGB rows without alpha. A binary PGM is refused, while a gray image in another
// format passes, since Qt has converted it to RGB. On failure the outputs stay untouched and the
// error text is dropped.
ProbeImageRead readImageRgb(const QString &path, int *w, int *h, QByteArray *rgb)
{
    ImageFile img;
    QString error;
    if (!readNetpbm(path, img, &error) || img.gray)
        return ProbeImageRead::Failed;
    *w = img.pix->w;
    *h = img.pix->h;
    *rgb = img.raw;
    return ProbeImageRead::Ok;
}
