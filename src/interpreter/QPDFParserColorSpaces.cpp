// Colour spaces of content streams, images and shadings: names and family arrays become
// the graphics core's static spaces or Indexed, Separation and DeviceN spaces of their own.
#include "core/DebugLog.h"
#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_function.h"
#include "graphics/gfx_internal.h"
#include "graphics/gfx_pixmap.h"
#include "interpreter/QPDFParser.h"
#include "interpreter/ResolvedObject.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Converter behind an Indexed space: it rounds the single component to a palette index, reads that
// entry's base components and lets the base space turn them into RGB. Black is set first, so a
// space without data or base still yields a defined colour. Its address also serves as the mark by
// which pdf_colorspace_indexed recognises such spaces.
void indexedToRgb(const gfx_colorspace_t *cs, const float *in, float *rgb)
{
    const auto *d = static_cast<const pdf_indexed_t *>(cs->data);
    rgb[0] = rgb[1] = rgb[2] = 0.0f;
    if (!d || !d->base)
        return;
    // Colour values of an Indexed space are palette indices as the content stream gives
    // them; images are expanded through the palette before they are drawn.
    const float v = std::isfinite(in[0]) ? in[0] : 0.0f;
    // The value is held to 0..255 before rounding so that the result fits an int, then held to the
    // last palette entry. With high = 1, an input of 2.6 rounds to 3 and ends up as entry 1.
    const int index = std::clamp(int(std::lround(std::clamp(v, 0.0f, 255.0f))), 0, d->high);
    // Entries lie one after another, one byte per base component: over a three-component base,
    // index 3 reads bytes 9, 10 and 11, and a byte of 255 becomes 1.0.
    const int n = d->base->n;
    float values[32] = {};
    for (int k = 0; k < n && k < 32; ++k)
        values[k] = d->lookup[index * n + k] / 255.0f;
    gfx_color_convert(d->base, values, gfx_colorspace_device_rgb(), rgb);
}

// Releases what loadIndexedColorSpace handed over: one reference to the base space, the palette
// bytes and the record itself. The base must be dropped before the record that holds its pointer
// is freed.
void indexedFree(gfx_colorspace_t *cs)
{
    auto *d = static_cast<pdf_indexed_t *>(cs->data);
    if (!d)
        return;
    gfx_colorspace_drop(d->base);
    std::free(d->lookup);
    std::free(d);
    cs->data = nullptr;
}

// Converter for Separation and DeviceN alike: the cs->n colorants go through the tint function,
// whose outputs are components of the alternate space, and that space gives the RGB. As with
// Indexed, black is the answer when there is no data or no alternate.
void separationToRgb(const gfx_colorspace_t *cs, const float *in, float *rgb)
{
    const auto *d = static_cast<const pdf_separation_t *>(cs->data);
    rgb[0] = rgb[1] = rgb[2] = 0.0f;
    if (!d || !d->alternate)
        return;
    // The buffer starts at zero and n is capped to its size, so a component the function does not
    // write counts as zero and a wide alternate space cannot overrun it.
    float values[pdf_function_max_io] = {};
    const int n = std::min(d->alternate->n, pdf_function_max_io);
    pdf_function_evaluate(d->tint, in, cs->n, values, n);
    gfx_color_convert(d->alternate, values, gfx_colorspace_device_rgb(), rgb);
}

// The space owns one reference to its alternate space and one to its tint function, both taken
// over in loadSeparationColorSpace, and gives them back here.
void separationFree(gfx_colorspace_t *cs)
{
    auto *d = static_cast<pdf_separation_t *>(cs->data);
    if (!d)
        return;
    gfx_colorspace_drop(d->alternate);
    pdf_function_release(d->tint);
    std::free(d);
    cs->data = nullptr;
}

// CalGray: the value raised to the space's gamma is the luminance Y relative to the white
// point, which is shown as the sRGB grey of that luminance. The white point only scales Y
// (its Y is 1 in any sound file) and no black-point offset is applied.
float srgbEncode(float linear)
{
    // The negated test also catches NaN, which compares false with everything, so it comes out as
    // 0 like negative light does.
    if (!(linear > 0.0f))
        return 0.0f;
    if (linear >= 1.0f)
        return 1.0f;
    // The linear piece near black meets the power curve at 0.0031308, where both give about
    // 0.04045; srgbDecode switches at that encoded value, so the two functions undo each other.
    return linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

float srgbDecode(float encoded)
{
    if (!(encoded > 0.0f))
        return 0.0f;
    if (encoded >= 1.0f)
        return 1.0f;
    return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

// Grey value to sRGB grey through luminance. For a gamma of 2.2, an input of 0.5 gives a luminance
// of about 0.218, which srgbEncode turns into about 0.504 for all three channels.
void calGrayToRgb(const gfx_colorspace_t *cs, const float *in, float *rgb)
{
    const float gamma = *static_cast<const float *>(cs->data);
    const float a = std::isfinite(in[0]) ? std::clamp(in[0], 0.0f, 1.0f) : 0.0f;
    rgb[0] = rgb[1] = rgb[2] = srgbEncode(std::pow(a, gamma));
}

void calGrayFromRgb(const gfx_colorspace_t *cs, const float *rgb, float *out)
{
    const float gamma = *static_cast<const float *>(cs->data);
    const float y = srgbDecode(0.3f * rgb[0] + 0.59f * rgb[1] + 0.11f * rgb[2]);
    out[0] = std::pow(y, 1.0f / gamma);
}

void calGrayFree(gfx_colorspace_t *cs)
{
    std::free(cs->data);
    cs->data = nullptr;
}

// CalRGB: the components raised to their gammas are mixed by the space's matrix into CIE
// XYZ relative to the space's white point. XYZ is carried from that white to sRGB's (D65)
// by the Bradford transform, so that the space's white stays white, and shown through the
// sRGB primaries and curve. The three linear steps are one matrix.
struct cal_rgb_t
{
    // Each gamma is above 0 and at most 100 once readCalRgb has run, which lets calRgbFromRgb
    // divide by it.
    float gamma[3];
    float toLinear[9]; // gamma-raised components to linear sRGB, row-major
    float fromLinear[9]; // its inverse (identity when the space's matrix is singular)
};

using Matrix3 = std::array<double, 9>;

// Product a·b of row-major matrices. Applied to a column vector, b acts first and a second, so
// chains of calls read from right to left.
Matrix3 mul3(const Matrix3 &a, const Matrix3 &b)
{
    Matrix3 out {};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
    }
    return out;
}

// The inverse of m, or false when m is singular.
bool invert3(const Matrix3 &m, Matrix3 &out)
{
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6])
        + m[2] * (m[3] * m[7] - m[4] * m[6]);
    // Near-singular matrices are refused along with singular ones, and the negated test refuses a
    // NaN determinant too. out is left untouched in that case.
    if (!(std::abs(det) > 1e-12))
        return false;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // The cofactor of (c, r) over the determinant.
            const int r0 = (c + 1) % 3, r1 = (c + 2) % 3, c0 = (r + 1) % 3, c1 = (r + 2) % 3;
            // Taking the rows and columns cyclically puts the cofactor's sign into the order of
            // the products, so no separate sign is needed. For r = 0, c = 1 the rows are 2, 0 and
            // the columns 1, 2, which gives m[7]·m[2] − m[8]·m[1], already negated.
            out[3 * r + c]
                = (m[3 * r0 + c0] * m[3 * r1 + c1] - m[3 * r0 + c1] * m[3 * r1 + c0]) / det;
        }
    }
    return true;
}

// out must not be the same array as v: out[0] is written while v[0] is still needed for the later
// rows.
void apply3(const float *m, const float *v, float *out)
{
    for (int r = 0; r < 3; ++r)
        out[r] = m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2];
}

// Components are limited to 0..1 before the power, because a negative base with a fractional gamma
// would give NaN. The matrix may still lead outside the sRGB gamut; srgbEncode cuts such channels
// to 0 or 1.
void calRgbToRgb(const gfx_colorspace_t *cs, const float *in, float *rgb)
{
    const auto *d = static_cast<const cal_rgb_t *>(cs->data);
    float abc[3];
    for (int i = 0; i < 3; ++i) {
        const float v = std::isfinite(in[i]) ? std::clamp(in[i], 0.0f, 1.0f) : 0.0f;
        abc[i] = std::pow(v, d->gamma[i]);
    }
    float linear[3];
    apply3(d->toLinear, abc, linear);
    for (int i = 0; i < 3; ++i)
        rgb[i] = srgbEncode(linear[i]);
}

// Runs calRgbToRgb backwards: decode, inverse matrix, inverse gammas. A colour the space cannot
// express may give components below 0 or above 1, so they are clamped before the root is taken.
void calRgbFromRgb(const gfx_colorspace_t *cs, const float *rgb, float *out)
{
    const auto *d = static_cast<const cal_rgb_t *>(cs->data);
    float linear[3];
    for (int i = 0; i < 3; ++i)
        linear[i] = srgbDecode(rgb[i]);
    float abc[3];
    apply3(d->fromLinear, linear, abc);
    for (int i = 0; i < 3; ++i)
        out[i] = std::pow(std::clamp(abc[i], 0.0f, 1.0f), 1.0f / d->gamma[i]);
}

// The space's numbers: gammas (default 1), matrix (default identity) and white point (its Y
// must be 1 and X, Z positive; otherwise D65). Unusable values take their defaults.
void readCalRgb(PdfParser *parser, PdfObject *params, cal_rgb_t &d)
{
    float white[3] = {0.95047f, 1.0f, 1.08883f};
    float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // as listed: XA YA ZA XB YB ZB XC YC ZC
    for (int i = 0; i < 3; ++i)
        d.gamma[i] = 1.0f;
    // Reads an array of exactly count numbers into a buffer of its own and copies it to the target
    // after all have passed. A wrong length, a non-number or an infinite value therefore leaves
    // the whole default in place, never a mix of file values and defaults.
    auto numbers = [&](const char *key, float *to, int count, auto usable) {
        ResolvedObject value(parser, params ? params->GetKey(key) : nullptr);
        if (!PdfObject::IsArray(value.get()) || value.get()->ArraySize() != count)
            return;
        float read[9];
        for (int i = 0; i < count; ++i) {
            ResolvedObject item(parser, value.get()->GetItem(i));
            if (!item.get() || !item.get()->IsNumber())
                return;
            read[i] = float(item.get()->NumberOf());
            if (!std::isfinite(read[i]))
                return;
        }
        if (usable(read))
            std::copy(read, read + count, to);
    };
    // The upper limit matches the one for CalGray. One bad gamma rejects all three: [2.2 0 2.2]
    // leaves 1, 1, 1.
    numbers("Gamma", d.gamma, 3, [](const float *g) {
        return g[0] > 0 && g[0] <= 100 && g[1] > 0 && g[1] <= 100 && g[2] > 0 && g[2] <= 100;
    });
    numbers("Matrix", matrix, 9, [](const float *) { return true; });
    numbers("WhitePoint", white, 3,
            [](const float *w) { return w[0] > 0 && std::abs(w[1] - 1.0f) < 1e-3f && w[2] > 0; });

    // Components to XYZ: row r gives X, Y or Z.
    Matrix3 toXyz {};
    // The file lists the matrix by component, the product needs it by X, Y and Z, so it is
    // transposed here. For r = 0, c = 1 this takes matrix[3], the X that component B contributes.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            toXyz[3 * r + c] = matrix[3 * c + r];
    }
    // Bradford: cone responses of both whites, scaled one onto the other.
    const Matrix3 bradford
        = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
    const Matrix3 bradfordInverse = {0.9869929, -0.1470543, 0.1599627, 0.4323053, 0.5183603,
                                     0.0492912, -0.0085287, 0.0400428, 0.9684867};
    const double d65[3] = {0.95047, 1.0, 1.08883};
    Matrix3 scale {};
    for (int r = 0; r < 3; ++r) {
        const double from = bradford[3 * r] * white[0] + bradford[3 * r + 1] * white[1]
            + bradford[3 * r + 2] * white[2];
        const double to = bradford[3 * r] * d65[0] + bradford[3 * r + 1] * d65[1]
            + bradford[3 * r + 2] * d65[2];
        // 4·r walks the diagonal (0, 4, 8), as each cone response has a factor of its own. For a
        // white of 0.9642, 1, 0.8249 the first response is about 0.996 against 0.941 for D65, a
        // factor of about 0.945. A response too near zero to divide by is left unscaled.
        scale[4 * r] = std::abs(from) > 1e-9 ? to / from : 1.0;
    }
    const Matrix3 xyzToSrgb = {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108,
                               0.0415560, 0.0556434,  -0.2040259, 1.0572252};
    // Read from the right: components to XYZ, to cone responses, scaled to D65, back to XYZ, then
    // to linear sRGB. The order matters, since the scaling is valid in cone space alone.
    const Matrix3 toLinear
        = mul3(xyzToSrgb, mul3(bradfordInverse, mul3(scale, mul3(bradford, toXyz))));
    Matrix3 fromLinear {};
    if (!invert3(toLinear, fromLinear))
        fromLinear = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) {
        d.toLinear[i] = float(toLinear[i]);
        d.fromLinear[i] = float(fromLinear[i]);
    }
}

void calRgbFree(gfx_colorspace_t *cs)
{
    std::free(cs->data);
    cs->data = nullptr;
}

// The family name of a colour-space array's first item, or of a name (a string counts as
// a name).
QString familyName(const PdfObject *object)
{
    return PdfObject::IsNameOrString(object) ? PdfObject::TextOf(object) : QString();
}

} // namespace

// Indexed spaces are told by their converter function rather than by name, which also guarantees
// that data has the type it is cast to. The record still belongs to the space and must not outlive
// it.
const pdf_indexed_t *pdf_colorspace_indexed(const gfx_colorspace_t *cs)
{
    if (!cs || cs->to_rgb != indexedToRgb)
        return nullptr;
    return static_cast<const pdf_indexed_t *>(cs->data);
}

// Turns a pixmap of palette indices into a new one in the palette's base space, which the caller
// owns. Source pixels are two bytes, index and alpha; any other layout, or a space that is not
// Indexed, returns null.
gfx_pixmap_t *gfx_pixmap_expand_indexed(const gfx_pixmap_t *src)
{
    const pdf_indexed_t *d = src ? pdf_colorspace_indexed(src->colorspace) : nullptr;
    if (!d || src->n != 2 || !src->samples)
        return nullptr;
    gfx_pixmap_t *dst = gfx_pixmap_create_for_box(d->base, gfx_pixmap_box(src));
    if (!dst)
        return nullptr;
    const int bn = d->base->n;
    // Widened before the multiplication so that the pixel count of a large image does not overflow
    // an int.
    const long long count = (long long)src->w * src->h;
    const unsigned char *s = src->samples;
    unsigned char *p = dst->samples;
    for (long long i = 0; i < count; ++i, s += 2) {
        // An index past the palette uses the last entry, which keeps the read inside lookup.
        const int index = std::min(int(s[0]), d->high);
        const int alpha = s[1];
        const unsigned char *entry = d->lookup + index * bn;
        // Colours are stored multiplied by their coverage: an entry byte of 200 under alpha 128
        // becomes about 100. The alpha byte follows the colour bytes unchanged.
        for (int k = 0; k < bn; ++k)
            *p++ = static_cast<unsigned char>(gfx_mul255(entry[k], alpha));
        *p++ = static_cast<unsigned char>(alpha);
    }
    // The mask is shared, not copied: the new pixmap takes a reference of its own, so either one
    // can be dropped first.
    dst->mask = gfx_object_keep(src->mask);
    dst->interpolate = src->interpolate;
    dst->src_bpc = src->src_bpc;
    return dst;
}

// Guards recursive loading with two tests: a limit on the nesting and a list of the objects now
// being loaded. Each call that returns true must be matched by leaveResource with the same number;
// after false nothing was recorded and leaveResource must not be called.
bool QPDFParser::enterResource(int objectNumber, const char *caller)
{
    if (m_resourceDepth >= pdf_max_resource_depth) {
        debugLog(QString("QPDFParser::%1: resources nested too deeply").arg(caller));
        return false;
    }
    // A negative number stands for a direct object, which has no identity to compare, so such
    // nesting is stopped by the depth limit alone.
    if (objectNumber >= 0 && m_resourceVisiting.contains(objectNumber)) {
        debugLog(
            QString("QPDFParser::%1: object %2 refers to itself").arg(caller).arg(objectNumber));
        return false;
    }
    ++m_resourceDepth;
    m_resourceVisiting.append(objectNumber);
    return true;
}

void QPDFParser::leaveResource(int objectNumber)
{
    --m_resourceDepth;
    // Removing one occurrence is enough: a real number is in the list once at most, and the
    // entries of direct objects are all -1 and interchangeable.
    m_resourceVisiting.removeOne(objectNumber);
}

// Follows a reference to a stream and puts its data into out, which is emptied first and stays
// empty on failure. True means that a stream was found, not that it held any number of bytes, so
// callers must check the size themselves.
bool QPDFParser::readStreamData(pdf_content_state_t *state, PdfObject *object, QByteArray &out,
                                int *objectNumber)
{
    out.clear();
    if (!object)
        return false;
    ResolvedObject resolved(state ? state->parser : nullptr, object);
    if (!resolved.get() || !resolved.get()->IsStream())
        return false;
    // The number by which the caller referred to the stream is preferred; a stream passed directly
    // reports its own.
    if (objectNumber)
        *objectNumber = object->IsReference() ? object->objectNumber : resolved.get()->objectNumber;
    static_cast<PdfStream *>(resolved.get())->GetData(out);
    return true;
}

// Entry point for any colour space object, and the one the loaders below call again for base and
// alternate spaces. It resolves the reference and keeps the recursion guard around
// parseColorSpace. Returns 0 with a space in out, or -1; a space that names itself as its base is
// refused on the second entry.
int QPDFParser::loadColorSpace(pdf_content_state_t *state, gfx_colorspace_t **out,
                               PdfObject *object)
{
    *out = nullptr;
    const int number = object && object->IsReference() ? object->objectNumber : -1;
    if (!object || !enterResource(number, "loadColorSpace")) {
        debugLog("Error Load ColorSpace");
        return -1;
    }
    int result = -1;
    ResolvedObject resolved(state->parser, object);
    if (resolved.get())
        result = parseColorSpace(state, out, resolved.get());
    // Reached on success and failure alike, so a broken space does not stay marked as being loaded
    // and block later uses of the same object.
    leaveResource(number);
    if (result != 0)
        debugLog("Error Load ColorSpace");
    return result;
}

int QPDFParser::parseColorSpace(pdf_content_state_t *state, gfx_colorspace_t **out,
                                PdfObject *object)
{
    *out = nullptr;
    if (PdfObject::IsNameOrString(object)) {
        const QString name = PdfObject::TextOf(object);
        if (name == "Pattern" || name == "G" || name == "DeviceGray")
            *out = gfx_colorspace_device_gray();
        else if (name == "RGB" || name == "DeviceRGB")
            *out = gfx_colorspace_device_rgb();
        else if (name == "CMYK" || name == "DeviceCMYK")
            *out = gfx_colorspace_device_cmyk();
        if (*out)
            return 0;
        debugLog("unknown colorspace: " + name);
        return -1;
    }
    if (!PdfObject::IsArray(object))
        return -1;
    const QString family = familyName(object->GetItem(0));
    if (family == "Pattern") {
        if (object->ArraySize() < 2) {
            *out = gfx_colorspace_device_gray();
            return 0;
        }
        // The second item is the space in which an uncoloured pattern's colour is given, and it is
        // returned in place of the pattern space: [/Pattern /DeviceRGB] yields device RGB.
        if (loadColorSpace(state, out, object->GetItem(1)) != 0) {
            debugLog("cannot load pattern colorspace");
            return -1;
        }
        return 0;
    }
    if (family == "CalGray")
        return loadCalGrayColorSpace(state, out, object);
    if (family == "CalRGB" && PdfObject::IsArray(object))
        return loadCalRgbColorSpace(state, out, object);
    if (family == "G" || family == "DeviceGray")
        *out = gfx_colorspace_device_gray();
    else if (family == "RGB" || family == "DeviceRGB" || family == "CalRGB")
        *out = gfx_colorspace_device_rgb();
    else if (family == "CMYK" || family == "DeviceCMYK" || family == "CalCMYK")
        *out = gfx_colorspace_device_cmyk();
    else if (family == "Lab")
        *out = gfx_colorspace_lab();
    if (*out)
        return 0;
    if (family == "ICCBased")
        return loadIccBasedColorSpace(state, out, object);
    if (family == "Indexed" || family == "I")
        return loadIndexedColorSpace(state, out, object);
    if (family == "Separation" || family == "DeviceN")
        return loadSeparationColorSpace(state, out, object);
    return -1;
}

int QPDFParser::loadCalGrayColorSpace(pdf_content_state_t *state, gfx_colorspace_t **out,
                                      PdfObject *array)
{
    *out = nullptr;
    // A missing, negative, zero or absurd gamma falls back to 1 (values taken as luminance).
    float gamma = 1.0f;
    ResolvedObject params(state->parser, array->GetItem(1));
    if (params.get() && params.get()->IsDictionary()) {
        ResolvedObject value(state->parser, params.get()->GetKey("Gamma"));
        if (value.get() && value.get()->IsNumber()) {
            const double g = value.get()->NumberOf();
            if (std::isfinite(g) && g > 0.0 && g <= 100.0)
                gamma = float(g);
        }
    }
    // The record is released with std::free in calGrayFree, so it must not be created with new.
    auto *data = static_cast<float *>(gfx_internal::allocZeroed(1, sizeof(float)));
    *data = gamma;
    gfx_colorspace_t *cs = gfx_colorspace_create("CalGray", 1);
    cs->to_rgb = calGrayToRgb;
    cs->from_rgb = calGrayFromRgb;
    cs->free_data = calGrayFree;
    cs->data = data;
    *out = cs;
    return 0;
}

int QPDFParser::loadCalRgbColorSpace(pdf_content_state_t *state, gfx_colorspace_t **out,
                                     PdfObject *array)
{
    ResolvedObject params(state->parser, array->GetItem(1));
    auto *data = static_cast<cal_rgb_t *>(gfx_internal::allocZeroed(1, sizeof(cal_rgb_t)));
    // Without a dictionary the defaults apply: gammas of 1, the identity matrix and D65, which
    // means the components are taken as XYZ directly.
    readCalRgb(state->parser, params.get() && params.get()->IsDictionary() ? params.get() : nullptr,
               *data);
    gfx_colorspace_t *cs = gfx_colorspace_create("CalRGB", 3);
    cs->to_rgb = calRgbToRgb;
    cs->from_rgb = calRgbFromRgb;
    cs->free_data = calRgbFree;
    cs->data = data;
    *out = cs;
    return 0;
}

int QPDFParser::loadIccBasedColorSpace(pdf_content_state_t *state, gfx_colorspace_t **out,
                                       PdfObject *array)
{
    *out = nullptr;
    ResolvedObject profile(state->parser, array->GetItem(1));
    if (!profile.get() || !profile.get()->IsStream())
        return -1;
    // The profile itself is not evaluated: its component count picks the device space with as many
    // components, so colours keep the right number of operands. Any other count, a missing one
    // included, fails.
    switch (static_cast<PdfStream *>(profile.get())->GetKeyInt("N")) {
    case 1:
        *out = gfx_colorspace_device_gray();
        return 0;
    case 3:
        *out = gfx_colorspace_device_rgb();
        return 0;
    case 4:
        *out = gfx_colorspace_device_cmyk();
        return 0;
    default:
        return -1;
    }
}

// Builds the space from [name base high table]. The reference to the base passes to the new space
// as soon as it is stored in data, so from then on dropping the space is what releases it.
int QPDFParser::loadIndexedColorSpace(pdf_content_state_t *state, gfx_colorspace_t **out,
                                      PdfObject *array)
{
    *out = nullptr;
    gfx_colorspace_t *base = nullptr;
    if (loadColorSpace(state, &base, array->GetItem(1)) != 0) {
        debugLog("cannot load base colorspace");
        return -1;
    }
    ResolvedObject highValue(state->parser, array->GetItem(2));
    // high is the last index, not the number of entries, hence the + 1 in the size: 15 over an RGB
    // base means 16 entries of 3 bytes, 48 in all. The limit of 255 keeps an index within one byte
    // of an image sample.
    const int high = std::clamp(highValue.get() ? PdfObject::IntOf(highValue.get()) : 0, 0, 255);
    const int size = (high + 1) * base->n;

    auto *data = static_cast<pdf_indexed_t *>(gfx_internal::allocZeroed(1, sizeof(pdf_indexed_t)));
    data->base = base;
    data->high = high;
    data->lookup = static_cast<unsigned char *>(gfx_internal::allocZeroed(size, 1));
    gfx_colorspace_t *cs = gfx_colorspace_create("Indexed", 1);
    cs->to_rgb = indexedToRgb;
    // Set together with data before the table is read, so that the failure below needs a single
    // drop to release base, palette and record.
    cs->free_data = indexedFree;
    cs->data = data;

    PdfObject *table = array->GetItem(3);
    if (table && table->IsString()) {
        // Only a string of the exact size is taken; any other leaves the palette black.
        const auto *s = static_cast<PdfString *>(table);
        if (s->bytes.size() == size)
            std::memcpy(data->lookup, s->bytes.constData(), size_t(size));
    } else if (table && table->IsReference()) {
        QByteArray bytes;
        // A shorter stream fills the first entries and leaves the rest zero; surplus bytes are
        // ignored. In both cases the space is still usable.
        if (readStreamData(state, table, bytes))
            std::memcpy(data->lookup, bytes.constData(),
                        size_t(std::min<qsizetype>(size, bytes.size())));
    } else {
        gfx_colorspace_drop(cs);
        return -1;
    }
    *out = cs;
    return 0;
}

int QPDFParser::loadSeparationColorSpace(pdf_content_state_t *state, gfx_colorspace_t **out,
                                         PdfObject *array)
{
    *out = nullptr;
    PdfParser *parser = state->parser;
    // A single name means one colorant; an array of names gives as many components as it has
    // items. This count becomes the space's n and so the number of inputs separationToRgb passes
    // to the tint function.
    int n = 1;
    {
        ResolvedObject names(parser, array->GetItem(1));
        if (PdfObject::IsArray(names.get()))
            n = names.length();
    }
    if (n > 32 || n < 1)
        return -1;
    gfx_colorspace_t *alternate = nullptr;
    if (array->ArraySize() < 3 || loadColorSpace(state, &alternate, array->GetItem(2)) != 0)
        return -1;
    pdf_function_t *tint = nullptr;
    // Until the record exists nothing owns the alternate space, so it has to be dropped by hand
    // when the tint function cannot be loaded.
    if (array->ArraySize() < 4 || !loadFunction(state, &tint, array->GetItem(3))) {
        gfx_colorspace_drop(alternate);
        return -1;
    }
    auto *data
        = static_cast<pdf_separation_t *>(gfx_internal::allocZeroed(1, sizeof(pdf_separation_t)));
    data->alternate = alternate;
    data->tint = tint;
    gfx_colorspace_t *cs = gfx_colorspace_create(n == 1 ? "Separation" : "DeviceN", n);
    cs->to_rgb = separationToRgb;
    cs->free_data = separationFree;
    cs->data = data;
    *out = cs;
    return 0;
}
