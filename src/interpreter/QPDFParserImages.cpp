// Image XObjects and inline images into pixmaps: sample unpacking, Decode arrays, Indexed
// palettes, colour keys, soft and explicit masks, JPEG 2000 and JBIG2 data.
#include "core/DebugLog.h"
#include "graphics/device/SplashQPainter.h"
#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_jpx.h"
#include "graphics/gfx_pixmap.h"
#include "graphics/gfx_scale.h"
#include "graphics/gfx_unpack.h"
#include "interpreter/QPDFParser.h"
#include "interpreter/ResolvedObject.h"
#include "interpreter/pdf_colour.h"
#include "pdf/PdfDecoders.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfObjectGraph.h"
#include "pdf/PdfParser.h"
#include "pdf/StreamDevice.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr int maxImageSide = 65536;

PdfObject *imageKey(const PdfObject *stream, const char *key, const char *abbreviation)
{
    return PdfObject::Lookup(stream, key) ? PdfObject::Lookup(stream, key)
                                          : PdfObject::Lookup(stream, abbreviation);
}

bool filterIs(PdfParser *parser, PdfObject *stream, const char *name)
{
    ResolvedObject filter(parser, imageKey(stream, "Filter", "F"));
    if (PdfObject::IsNameOf(filter.get(), name))
        return true;
    const int count = PdfObject::ArrayLength(filter.get());
    for (int i = 0; i < count; ++i) {
        if (PdfObject::IsNameOf(filter.get()->GetItem(i), name))
            return true;
    }
    return false;
}

// The ColorTransform entry (-1 when absent) of an image whose only filter is DCTDecode; -2
// when it has no filter or others.
int plainDctTransform(PdfParser *parser, PdfObject *stream)
{
    ResolvedObject filter(parser, imageKey(stream, "Filter", "F"));
    PdfObject *name = filter.get();
    if (PdfObject::ArrayLength(name) == 1)
        name = name->GetItem(0);
    if (!PdfObject::IsNameOf(name, "DCTDecode") && !PdfObject::IsNameOf(name, "DCT"))
        return -2;
    ResolvedObject params(parser, imageKey(stream, "DecodeParms", "DP"));
    PdfObject *p = params.get();
    if (PdfObject::ArrayLength(p) == 1)
        p = p->GetItem(0);
    if (!p || !p->IsDictionary())
        return -1;
    ResolvedObject transform(parser, PdfObject::Lookup(p, "ColorTransform"));
    return transform.get() && transform.get()->IsNumber() ? PdfObject::IntOf(transform.get()) : -1;
}

} // namespace

std::unique_ptr<PdfObject> imageDefaultColorSpace(PdfParser *parser, PdfObject *resources,
                                                  PdfObject *image)
{
    if (!parser || !resources || !image)
        return nullptr;
    ResolvedObject declared(parser, imageKey(image, "ColorSpace", "CS"));
    const PdfObject *name = declared.get();
    if (!name || !name->IsName())
        return nullptr;
    const QString text = PdfObject::TextOf(name);
    const char *key = nullptr;
    int components = 0;
    if (text == QLatin1String("DeviceGray") || text == QLatin1String("G"))
        key = "DefaultGray", components = 1;
    else if (text == QLatin1String("DeviceRGB") || text == QLatin1String("RGB"))
        key = "DefaultRGB", components = 3;
    else if (text == QLatin1String("DeviceCMYK") || text == QLatin1String("CMYK"))
        key = "DefaultCMYK", components = 4;
    if (!key)
        return nullptr;
    ResolvedObject spaces(parser, PdfObject::Lookup(resources, "ColorSpace"));
    PdfObject *entry = spaces.get() ? PdfObject::Lookup(spaces.get(), key) : nullptr;
    ResolvedObject space(parser, entry, true);
    // A default space is used only when its components match the device space it stands
    // for; an ICC profile says how many it has.
    if (!PdfObject::IsArray(space.get()) || PdfObject::ArrayLength(space.get()) < 1)
        return nullptr;
    if (PdfObject::IsNameOf(space.get()->GetItem(0), "ICCBased")) {
        ResolvedObject profile(parser, space.get()->GetItem(1), true);
        ResolvedObject n(parser, profile.get() ? PdfObject::Lookup(profile.get(), "N") : nullptr);
        if (!n.get() || !n.get()->IsNumber() || PdfObject::IntOf(n.get()) != components)
            return nullptr;
    }
    return std::unique_ptr<PdfObject>(PdfObject::Clone(entry));
}

namespace {

// The full name an inline image's abbreviated filter or colour-space name stands for.
QString expandedInlineName(const QString &name)
{
    static const char *const names[][2] = {
        {"G", "DeviceGray"},       {"RGB", "DeviceRGB"},      {"CMYK", "DeviceCMYK"},
        {"I", "Indexed"},          {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"},
        {"LZW", "LZWDecode"},      {"Fl", "FlateDecode"},     {"RL", "RunLengthDecode"},
        {"CCF", "CCITTFaxDecode"}, {"DCT", "DCTDecode"},
    };
    for (const auto &pair : names)
        if (name == QLatin1String(pair[0]))
            return QString::fromLatin1(pair[1]);
    return name;
}

// A copy of a filter or colour-space value with its abbreviated names written out (an array's
// items as well, so that [/I /RGB 1 <..>] becomes [/Indexed /DeviceRGB 1 <..>]).
PdfObject *expandedInlineValue(const PdfObject *value)
{
    if (value && value->IsName())
        return new PdfName(expandedInlineName(PdfObject::TextOf(value)));
    if (PdfObject::IsArray(value)) {
        auto *array = new PdfArray;
        for (const PdfObject *item : static_cast<const PdfArray *>(value)->items)
            array->Append(item && item->IsName()
                              ? new PdfName(expandedInlineName(PdfObject::TextOf(item)))
                              : PdfObject::Clone(item));
        return array;
    }
    return PdfObject::Clone(value);
}

// The dictionary of an image XObject that shows what an inline image shows with the same
// data: full key names and values, a colour space named in the resources taken from them
// (a device space the resources map to a default space becomes that space). Null when a
// named colour space is not in the resources.
PdfDictionary *inlineImageXObjectDict(PdfParser *parser, PdfObject *resources,
                                      PdfObject *inlineDict)
{
    static const char *const keys[][2] = {
        {"BPC", "BitsPerComponent"}, {"CS", "ColorSpace"}, {"D", "Decode"},
        {"DP", "DecodeParms"},       {"F", "Filter"},      {"H", "Height"},
        {"IM", "ImageMask"},         {"I", "Interpolate"}, {"W", "Width"},
    };
    if (!inlineDict || !inlineDict->IsDictionary())
        return nullptr;
    auto dict = std::make_unique<PdfDictionary>();
    const auto &entries = static_cast<const PdfDictionary *>(inlineDict)->entries;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        QString key = it.key();
        for (const auto &pair : keys)
            if (key == QLatin1String(pair[0]))
                key = QString::fromLatin1(pair[1]);
        if (key == QLatin1String("Length") || key == QLatin1String("L"))
            continue;
        const bool expand = key == QLatin1String("Filter") || key == QLatin1String("ColorSpace");
        delete dict->entries.take(key);
        dict->entries.insert(
            key, expand ? expandedInlineValue(it.value()) : PdfObject::Clone(it.value()));
    }
    dict->SetKey(QStringLiteral("Type"), new PdfName(QStringLiteral("XObject")));
    dict->SetKey(QStringLiteral("Subtype"), new PdfName(QStringLiteral("Image")));
    PdfObject *cs = dict->entries.value(QStringLiteral("ColorSpace"));
    if (cs && cs->IsName()) {
        const QString name = PdfObject::TextOf(cs);
        std::unique_ptr<PdfObject> chosen = imageDefaultColorSpace(parser, resources, dict.get());
        const bool device = name == QLatin1String("DeviceGray")
            || name == QLatin1String("DeviceRGB") || name == QLatin1String("DeviceCMYK")
            || name == QLatin1String("Pattern");
        if (!chosen && !device) {
            // A space named in the resources is written as the resources give it.
            ResolvedObject spaces(parser,
                                  resources ? PdfObject::Lookup(resources, "ColorSpace") : nullptr);
            PdfObject *entry = spaces.get() ? PdfObject::Lookup(spaces.get(), name) : nullptr;
            if (!entry)
                return nullptr;
            chosen.reset(PdfObject::Clone(entry));
        }
        if (chosen)
            dict->SetKey(QStringLiteral("ColorSpace"), chosen.release());
    }
    return dict.release();
}

} // namespace

qint64 inlineImageDataLength(const PdfObject *dict)
{
    const PdfObject *filter = imageKey(dict, "Filter", "F");
    if (filter && !(PdfObject::IsArray(filter) && PdfObject::ArrayLength(filter) == 0))
        return -1;
    auto number = [&](const char *key, const char *abbreviation) {
        const PdfObject *v = imageKey(dict, key, abbreviation);
        return v && v->IsNumber() ? qint64(PdfObject::IntOf(v)) : qint64(0);
    };
    const qint64 width = number("Width", "W");
    const qint64 height = number("Height", "H");
    const PdfObject *maskFlag = imageKey(dict, "ImageMask", "IM");
    const bool mask
        = maskFlag && maskFlag->IsBoolean() && static_cast<const PdfBoolean *>(maskFlag)->value;
    const qint64 bpc = mask ? 1 : number("BitsPerComponent", "BPC");
    int components = 1;
    if (!mask) {
        const PdfObject *cs = imageKey(dict, "ColorSpace", "CS");
        if (PdfObject::IsArray(cs) && PdfObject::ArrayLength(cs) > 0)
            cs = const_cast<PdfObject *>(cs)->GetItem(0);
        if (PdfObject::IsNameOf(cs, "G") || PdfObject::IsNameOf(cs, "DeviceGray")
            || PdfObject::IsNameOf(cs, "I") || PdfObject::IsNameOf(cs, "Indexed"))
            components = 1;
        else if (PdfObject::IsNameOf(cs, "RGB") || PdfObject::IsNameOf(cs, "DeviceRGB"))
            components = 3;
        else if (PdfObject::IsNameOf(cs, "CMYK") || PdfObject::IsNameOf(cs, "DeviceCMYK"))
            components = 4;
        else
            return -1;
    }
    // Sizes past what a content stream can hold are left to the scan for EI.
    constexpr qint64 kLimit = qint64(1) << 30;
    if (width <= 0 || height <= 0 || width > kLimit || height > kLimit
        || !(bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8 || bpc == 16))
        return -1;
    const qint64 rowBytes = (width * components * bpc + 7) / 8;
    return rowBytes > kLimit / height ? -1 : rowBytes * height;
}

namespace {

const char *colorName(const gfx_colorspace_t *cs)
{
    if (!cs)
        return "-";
    const char *name = cs->name;
    if (!std::strcmp(name, "DeviceGray"))
        return "gray";
    if (!std::strcmp(name, "DeviceRGB"))
        return "rgb";
    if (!std::strcmp(name, "DeviceCMYK"))
        return "cmyk";
    if (!std::strcmp(name, "Lab"))
        return "lab";
    if (!std::strcmp(name, "Indexed"))
        return "index";
    if (!std::strcmp(name, "Separation"))
        return "sep";
    if (!std::strcmp(name, "DeviceN"))
        return "devn";
    return "-";
}

} // namespace

bool QPDFParser::isJpxImage(pdf_content_state_t *state, PdfObject *stream)
{
    return filterIs(state->parser, stream, "JPXDecode");
}

bool QPDFParser::isJbig2Image(pdf_content_state_t *state, PdfObject *stream)
{
    return filterIs(state->parser, stream, "JBIG2Decode");
}

int QPDFParser::loadImageXObject(pdf_content_state_t *state, gfx_pixmap_t **out, PdfObject *stream)
{
    return loadImage(state, out, nullptr, stream, 0, 0);
}

int QPDFParser::loadInlineImageStream(pdf_content_state_t *state, gfx_pixmap_t **out,
                                      PdfObject *resources, PdfObject *stream)
{
    return loadImage(state, out, resources, stream, 0, 1);
}

int QPDFParser::loadJpxImageStream(pdf_content_state_t *state, gfx_pixmap_t **out,
                                   PdfObject *stream)
{
    *out = nullptr;
    QByteArray data;
    if (!readStreamData(state, stream, data))
        return -1;
    gfx_colorspace_t *cs = nullptr;
    PdfObject *csObject = PdfObject::Lookup(stream, "ColorSpace");
    if (csObject && loadColorSpace(state, &cs, csObject) != 0)
        cs = nullptr;
    gfx_pixmap_t *pix = nullptr;
    const int result = loadJpxImage(&pix, reinterpret_cast<const unsigned char *>(data.constData()),
                                    int(std::min<qsizetype>(data.size(), INT32_MAX)), cs);
    gfx_colorspace_drop(cs);
    if (result != 0 || !pix)
        return -1;
    PdfObject *mask = PdfObject::Lookup(stream, "SMask");
    if (!mask)
        mask = PdfObject::Lookup(stream, "Mask");
    ResolvedObject maskStream(state->parser, mask, true);
    if (maskStream.get() && maskStream.get()->IsStream()) {
        gfx_pixmap_t *maskPix = nullptr;
        if (loadImageAt(state, &maskPix, nullptr, maskStream.get(), 1, 0) != 0) {
            gfx_pixmap_drop(pix);
            return -1;
        }
        gfx_pixmap_drop(pix->mask);
        pix->mask = maskPix;
    }
    *out = pix;
    return 0;
}

int QPDFParser::loadImage(pdf_content_state_t *state, gfx_pixmap_t **out, PdfObject *resources,
                          PdfObject *stream, int softMask, int isInline)
{
    const int result = loadImageAt(state, out, resources, stream, softMask, isInline);
    // An image whose data cannot be decoded is not drawn, but the content still shows it:
    // it is listed without pixels.
    const bool undecoded
        = stream && stream->IsStream() && static_cast<PdfStream *>(stream)->undecoded;
    if (!softMask && (result == 0 || undecoded))
        reportImage(state, result == 0 ? *out : nullptr, resources, stream, isInline);
    return result;
}

void QPDFParser::reportImage(pdf_content_state_t *state, const gfx_pixmap_t *pixmap,
                             PdfObject *resources, PdfObject *stream, int isInline)
{
    if (!onImage || !stream)
        return;
    PdfParser *parser = state->parser;
    auto flag = [&](PdfObject *object, const char *key, const char *abbreviation) {
        ResolvedObject v(parser, imageKey(object, key, abbreviation));
        return v.get() && v.get()->IsBoolean() && static_cast<PdfBoolean *>(v.get())->value;
    };
    auto number = [&](PdfObject *object, const char *key, const char *abbreviation) {
        ResolvedObject v(parser, imageKey(object, key, abbreviation));
        return v.get() && v.get()->IsNumber() ? PdfObject::IntOf(v.get()) : 0;
    };
    pdf_image_info_t info {};
    const bool stencil = flag(stream, "ImageMask", "IM");
    const bool jpx = isJpxImage(state, stream);
    info.type = stencil ? "stencil" : "image";
    info.width = number(stream, "Width", "W");
    info.height = number(stream, "Height", "H");
    const gfx_colorspace_t *cs = pixmap ? pixmap->colorspace : nullptr;
    // An Indexed image has been expanded; the row names the space the file gave.
    gfx_colorspace_t *declared = nullptr;
    if (!stencil && !jpx && loadImageColorSpace(state, resources, stream, &declared) == 0)
        cs = declared;
    info.color = stencil ? "-" : colorName(cs);
    info.components = stencil ? 1 : cs ? cs->n : 1;
    info.bpc = number(stream, "BitsPerComponent", "BPC");
    if (jpx)
        info.bpc = pixmap ? pixmap->src_bpc : 0;
    if (stencil)
        info.bpc = 1;
    if (isJbig2Image(state, stream))
        info.bpc = 1;
    info.interpolate = flag(stream, "Interpolate", "I") ? 1 : 0;
    info.objectNumber = isInline ? -1 : stream->objectNumber;
    onImage(info, pixmap);
    gfx_colorspace_drop(declared);

    const gfx_pixmap_t *mask = pixmap ? pixmap->mask : nullptr;
    if (!mask || isInline)
        return;
    PdfObject *maskObject = PdfObject::Lookup(stream, "SMask");
    const bool soft = maskObject != nullptr;
    if (!maskObject)
        maskObject = PdfObject::Lookup(stream, "Mask");
    ResolvedObject maskStream(parser, maskObject, true);
    if (!maskStream.get() || !maskStream.get()->IsStream())
        return;
    pdf_image_info_t m {};
    m.type = soft ? "smask" : "mask";
    m.width = number(maskStream.get(), "Width", "W");
    m.height = number(maskStream.get(), "Height", "H");
    m.color = soft ? "gray" : "-";
    m.components = 1;
    m.bpc = soft ? number(maskStream.get(), "BitsPerComponent", "BPC") : 1;
    m.interpolate = flag(maskStream.get(), "Interpolate", "I") ? 1 : 0;
    m.objectNumber
        = maskObject->IsReference() ? maskObject->objectNumber : maskStream.get()->objectNumber;
    onImage(m, mask);
}

ImageCache::Need QPDFParser::imageReduction(int w, int h) const
{
    // Only a draw on the device may take fewer samples: a trace and the image observer see
    // what the file holds.
    if (!(m_imageWantW > 0) || !(m_imageWantH > 0) || !m_device || !m_pageOpen || m_trace
        || onImage)
        return {};
    return {gfx_reduction_factor(w, m_imageWantW), gfx_reduction_factor(h, m_imageWantH)};
}

int QPDFParser::loadImageAt(pdf_content_state_t *state, gfx_pixmap_t **out, PdfObject *resources,
                            PdfObject *stream, int softMask, int isInline)
{
    *out = nullptr;
    PdfParser *parser = state->parser;
    if (!stream || !stream->IsStream()) {
        debugLog("QPDFParser::loadImage: the image is not a stream");
        return -1;
    }
    auto size = [&](PdfObject *object, int &w, int &h) {
        ResolvedObject width(parser, imageKey(object, "Width", "W"));
        ResolvedObject height(parser, imageKey(object, "Height", "H"));
        w = width.get() && width.get()->IsNumber() ? PdfObject::IntOf(width.get()) : 0;
        h = height.get() && height.get()->IsNumber() ? PdfObject::IntOf(height.get()) : 0;
    };
    int w = 0, h = 0;
    size(stream, w, h);
    // JPEG 2000 data are decoded whole.
    const ImageCache::Need need
        = isJpxImage(state, stream) ? ImageCache::Need() : imageReduction(w, h);
    ImageCache::Need maskNeed;
    if (!softMask && !isInline) {
        PdfObject *maskObject = PdfObject::Lookup(stream, "SMask");
        if (!maskObject)
            maskObject = PdfObject::Lookup(stream, "Mask");
        ResolvedObject mask(parser, maskObject, true);
        if (mask.get() && mask.get()->IsStream()) {
            int mw = 0, mh = 0;
            size(mask.get(), mw, mh);
            maskNeed = isJpxImage(state, mask.get()) ? ImageCache::Need() : imageReduction(mw, mh);
        }
    }
    const bool cached = !isInline && parser && stream->objectNumber > 0;
    const ImageCache::Object object {stream->objectNumber, std::max(0, stream->generation)};
    if (cached) {
        *out = m_imageCache.find(parser->Serial(), object, softMask, need, maskNeed);
        if (*out)
            return 0;
        // An object that failed before fails again without a second decode or log line. The
        // image list asks for each image as the file holds it, and is not answered from here.
        if (!onImage && m_imageCache.failed(parser->Serial(), object, softMask, need, maskNeed))
            return -2;
    }
    const int result
        = decodeImage(state, out, resources, stream, softMask, isInline, need.fx, need.fy);
    if (cached && result == 0)
        m_imageCache.insert(parser->Serial(), object, softMask, need, maskNeed, *out);
    else if (cached)
        m_imageCache.insertFailure(parser->Serial(), object, softMask, need, maskNeed);
    return result;
}

int QPDFParser::decodeImage(pdf_content_state_t *state, gfx_pixmap_t **out, PdfObject *resources,
                            PdfObject *stream, int softMask, int isInline, int fx, int fy)
{
    *out = nullptr;
    PdfParser *parser = state->parser;
    if (!stream || !stream->IsStream()) {
        debugLog("QPDFParser::loadImage: the image is not a stream");
        return -1;
    }
    const bool jbig2 = isJbig2Image(state, stream);
    // A stream resolved without its data (the cache had no entry for it) reads them now. An
    // image reduced while it is decoded from plain Flate data is inflated a band at a time,
    // so that not even its packed samples are held whole.
    auto *imageStream = static_cast<PdfStream *>(stream);
    const bool mayStream = parser && !imageStream->data && (fx > 1 || fy > 1) && !jbig2
        && !isJpxImage(state, stream);
    const bool streamed = mayStream && parser->IsPlainFlate(imageStream);
    // Plain JPEG data that may be reduced at least twice each way are scaled down by the JPEG
    // decoder itself while it decodes the blocks, and read a band of rows at a time.
    const int dctTransform
        = mayStream && !streamed && std::min(fx, fy) >= 2 ? plainDctTransform(parser, stream) : -2;
    bool dctStreamed = dctTransform != -2;
    if (parser)
        parser->LoadStreamData(imageStream, !streamed && !dctStreamed);
    if (isJpxImage(state, stream)) {
        gfx_pixmap_t *pix = nullptr;
        if (loadJpxImageStream(state, &pix, stream) != 0) {
            debugLog("error load jpx image");
            return -1;
        }
        if (!softMask) {
            *out = pix;
            return 0;
        }
        gfx_pixmap_t *mask = pix->n == 2 ? gfx_pixmap_extract_mask(pix, 1) : nullptr;
        gfx_pixmap_drop(pix);
        if (!mask) {
            debugLog("softmask is mot grayscale");
            return -1;
        }
        *out = mask;
        return 0;
    }

    auto number = [&](const char *key, const char *abbreviation) {
        ResolvedObject v(parser, imageKey(stream, key, abbreviation));
        return v.get() && v.get()->IsNumber() ? PdfObject::IntOf(v.get()) : 0;
    };
    auto flag = [&](const char *key, const char *abbreviation) {
        ResolvedObject v(parser, imageKey(stream, key, abbreviation));
        return v.get() && v.get()->IsBoolean() && static_cast<PdfBoolean *>(v.get())->value;
    };
    int w = number("Width", "W");
    int h = number("Height", "H");
    int bpc = number("BitsPerComponent", "BPC");
    const bool imageMask = flag("ImageMask", "IM");
    const bool interpolate = flag("Interpolate", "I");
    if (imageMask)
        bpc = 1;
    if (w <= 0) {
        debugLog("error load image w=0");
        return -1;
    }
    if (h <= 0) {
        debugLog("error load image h=0");
        return -1;
    }
    if (bpc == 0) {
        debugLog("error load image bpc=0");
        bpc = 1;
    }
    if (bpc > 16 || bpc < 0) {
        debugLog("error load image bpc>16");
        return -1;
    }
    if (w > maxImageSide) {
        debugLog("error load image w>max");
        return -1;
    }
    if (h > maxImageSide) {
        debugLog("error load image h>max");
        return -1;
    }
    // A filter of the chain failed (or is unknown): the bytes are not samples, and drawing
    // them would paint noise where the image cannot be shown.
    if (static_cast<PdfStream *>(stream)->undecoded) {
        debugLog("QPDFParser::loadImage: the image data cannot be decoded");
        return -1;
    }

    gfx_colorspace_t *cs = nullptr;
    if (!imageMask && !softMask) {
        if (loadImageColorSpace(state, resources, stream, &cs) != 0) {
            debugLog("error load image ColorSpace");
            return -1;
        }
    }
    const bool indexed = cs && !std::strcmp(cs->name, "Indexed");
    const int nc = cs ? cs->n : 1;

    float decode[64];
    {
        PdfObject *d = imageKey(stream, "Decode", "D");
        const float max = indexed ? float((1 << bpc) - 1) : 1.0f;
        for (int k = 0; k < nc && k < 32; ++k) {
            if (PdfObject::IsArray(d)) {
                decode[2 * k] = float(PdfObject::ArrayNumber(d, 2 * k));
                decode[2 * k + 1] = float(PdfObject::ArrayNumber(d, 2 * k + 1));
            } else {
                decode[2 * k] = 0.0f;
                decode[2 * k + 1] = max;
            }
        }
    }

    // A mask is never followed from a mask, so masks nest one level at most.
    gfx_pixmap_t *mask = nullptr;
    int colorKey[64];
    bool haveColorKey = false;
    if (!softMask) {
        PdfObject *maskObject = PdfObject::Lookup(stream, "SMask");
        if (!maskObject)
            maskObject = PdfObject::Lookup(stream, "Mask");
        ResolvedObject maskValue(parser, maskObject, true);
        if (maskValue.get() && maskValue.get()->IsStream() && !isInline) {
            if (loadImageAt(state, &mask, resources, maskValue.get(), 1, 0) != 0) {
                debugLog("error load image Mask");
                gfx_colorspace_drop(cs);
                return -1;
            }
        } else if (PdfObject::IsArray(maskValue.get())) {
            haveColorKey = true;
            for (int k = 0; k < 2 * nc && k < 64; ++k) {
                PdfObject *item = maskValue.get()->GetItem(k);
                colorKey[k] = item ? PdfObject::IntOf(item) : 0;
            }
        }
    }

    // A stencil's samples are inverted so that its painted 0 bits become opaque; one whose
    // Decode array is [1 0] paints its 1 bits, which are then taken as they are, neither
    // inverted nor decoded (two passes over every sample that would undo each other).
    const bool stencilAsIs = imageMask && !jbig2 && decode[0] == 1.0f && decode[1] == 0.0f;
    if (stencilAsIs) {
        decode[0] = 0.0f;
        decode[1] = 1.0f;
    }
    gfx_colorspace_t *pixSpace = jbig2 && imageMask ? nullptr : cs;
    QByteArray data;
    imageStream->GetData(data);
    std::unique_ptr<DctReader> dct;
    if (dctStreamed) {
        // The decoder's sides are the image's divided by the scale, rounded up; what is left
        // of the reduction is done by the box reducer. JPEG data whose own size or components
        // differ from the image's are decoded whole, as the filters give them.
        const int least = std::min(fx, fy);
        const int scale = least >= 8 ? 8 : least >= 4 ? 4 : 2;
        dct = std::make_unique<DctReader>(data, dctTransform, scale);
        const JpegInfo info = dct->info();
        if (dct->ok() && info.width == w && info.height == h && info.components == nc && bpc == 8
            && !indexed && !imageMask) {
            w = dct->outputWidth();
            h = dct->outputHeight();
            fx = std::max(1, fx / scale);
            fy = std::max(1, fy / scale);
        } else {
            dct.reset();
            dctStreamed = false;
            parser->GetStreamBytes(imageStream);
            if (imageStream->undecoded) {
                debugLog("QPDFParser::loadImage: the image data cannot be decoded");
                gfx_colorspace_drop(cs);
                gfx_pixmap_drop(mask);
                return -1;
            }
            imageStream->GetData(data);
        }
    }
    if (dct)
        data.clear();
    const long long length = data.size();
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    const long long rowLength = jbig2 ? w : ((long long)w * nc * bpc + 7) / 8;
    std::unique_ptr<FlateReader> inflater(streamed ? new FlateReader(data) : nullptr);
    QByteArray band;

    // Rows y0 .. y0 + rows - 1 as a pixmap of their own, with the Decode array, the colour
    // key and the palette applied; null when it cannot be allocated. Inflated data are read
    // in order: the rows must follow on from the previous call's.
    auto decodeRows = [&](int y0, int rows) -> gfx_pixmap_t * {
        gfx_pixmap_t *pix = gfx_pixmap_create(pixSpace, w, rows);
        if (!pix)
            return nullptr;
        const unsigned char *from = nullptr;
        long long available = 0;
        if (inflater || dct) {
            band.resize(qsizetype(rowLength * rows));
            auto *into = reinterpret_cast<unsigned char *>(band.data());
            available = inflater ? inflater->read(into, rowLength * rows)
                                 : dct->read(into, rowLength * rows);
            from = reinterpret_cast<const unsigned char *>(band.constData());
        } else {
            const long long offset = std::min(length, (long long)y0 * rowLength);
            from = bytes + offset;
            available = length - offset;
        }
        if (jbig2) {
            // The JBIG2 stage gives one byte per pixel, 255 for black. Black is sample value
            // 0, so a stencil paints it and a gray image shows it dark.
            const long long count = (long long)w * rows;
            const int stride = pix->n;
            for (long long i = 0; i < count; ++i) {
                const int black = i < available ? from[i] : 0;
                unsigned char *p = pix->samples + i * stride;
                if (stride == 1) {
                    p[0] = static_cast<unsigned char>(imageMask ? black : 255 - black);
                } else {
                    std::memset(p, 255 - black, size_t(stride - 1));
                    p[stride - 1] = 255;
                }
            }
        } else if (imageMask && stencilAsIs) {
            // Rows past the end of the data come out opaque, as they do when inverted and
            // decoded.
            const long long wanted = rowLength * rows;
            QByteArray padded;
            if (available < wanted) {
                padded = QByteArray(qsizetype(wanted), char(0xff));
                if (available > 0)
                    std::memcpy(padded.data(), from, size_t(available));
                from = reinterpret_cast<const unsigned char *>(padded.constData());
            }
            gfx_pixmap_unpack_samples(pix, from, wanted, 1, 1, rowLength, 0);
        } else if (imageMask) {
            // Inverted, so that the painted 0 bits become opaque.
            QByteArray inverted(reinterpret_cast<const char *>(from),
                                qsizetype(std::min(available, rowLength * rows)));
            for (char &c : inverted)
                c = char(~c);
            gfx_pixmap_unpack_samples(pix,
                                      reinterpret_cast<const unsigned char *>(inverted.constData()),
                                      inverted.size(), 1, 1, rowLength, 0);
        } else {
            gfx_pixmap_unpack_samples(pix, from, available, nc, bpc, rowLength, indexed ? 1 : 0);
        }
        if (haveColorKey) {
            // The key ranges are on the scale of the file's samples; the unpacked samples are
            // spread over 0..255 (palette indices stay as they are).
            int ranges[64];
            for (int k = 0; k < 2 * nc && k < 64; ++k) {
                long long v = colorKey[k];
                if (!indexed && bpc < 8)
                    v = v * (255 / ((1 << bpc) - 1));
                else if (!indexed && bpc == 16)
                    v >>= 8;
                ranges[k] = int(std::clamp(v, -1LL, 256LL));
            }
            gfx_pixmap_mask_color_key(pix, nc, ranges);
        }
        if (!indexed) {
            gfx_pixmap_decode(pix, decode);
            return pix;
        }
        gfx_pixmap_decode_indexed(pix, decode, (1 << bpc) - 1);
        gfx_pixmap_t *expanded = gfx_pixmap_expand_indexed(pix);
        gfx_pixmap_drop(pix);
        return expanded;
    };

    gfx_pixmap_t *pix = nullptr;
    if (fx <= 1 && fy <= 1) {
        pix = decodeRows(0, h);
    } else {
        // Reduced while the rows are unpacked: a band of rows at a time is held at full size.
        // A palette image comes out in the palette's base space.
        const pdf_indexed_t *palette = indexed ? pdf_colorspace_indexed(cs) : nullptr;
        gfx_colorspace_t *outSpace = palette ? palette->base : pixSpace;
        gfx_box_reducer reducer;
        bool ok = (!indexed || palette)
            && reducer.begin(outSpace, w, h, outSpace ? outSpace->n + 1 : 1, fx, fy);
        const int bandRows = reducer.bandRows();
        // Whole bands past the end of the data all come out the same: the first one is
        // decoded and fed again for the rest, so that the rows a file declares without
        // holding them cost no unpacking.
        gfx_pixmap_t *emptyBand = nullptr;
        for (int y = 0; ok && y < h; y += bandRows) {
            const int count = std::min(bandRows, h - y);
            const bool pastData = !inflater && !dct && !jbig2 && (long long)y * rowLength >= length;
            gfx_pixmap_t *rows = pastData && emptyBand && count == emptyBand->h
                ? gfx_object_keep(emptyBand)
                : decodeRows(y, count);
            ok = rows && rows->n == (outSpace ? outSpace->n + 1 : 1);
            if (ok)
                reducer.addBand(rows->samples, rows->h);
            if (ok && pastData && !emptyBand)
                emptyBand = gfx_object_keep(rows);
            gfx_pixmap_drop(rows);
        }
        gfx_pixmap_drop(emptyBand);
        pix = ok ? reducer.take() : nullptr;
    }
    gfx_colorspace_drop(cs);
    if (!pix) {
        debugLog(indexed ? "QPDFParser::loadImage: the palette cannot be applied"
                         : "QPDFParser::loadImage: the image is too large");
        gfx_pixmap_drop(mask);
        return -1;
    }
    gfx_pixmap_drop(pix->mask);
    pix->mask = mask;
    pix->interpolate = interpolate ? 1 : 0;
    pix->src_bpc = bpc;
    *out = pix;
    return 0;
}

// The image's colour space: /ColorSpace, else the inline abbreviation /CS; a name is looked
// up in the resources first. When a dictionary holds both keys and the first names no space
// this reader knows, the other is tried (inline images written with both spellings).
int QPDFParser::loadImageColorSpace(pdf_content_state_t *state, PdfObject *resources,
                                    PdfObject *stream, gfx_colorspace_t **out)
{
    *out = nullptr;
    PdfParser *parser = state->parser;
    ResolvedObject dict(parser, resources ? PdfObject::Lookup(resources, "ColorSpace") : nullptr);
    for (const char *key : {"ColorSpace", "CS"}) {
        PdfObject *csObject = PdfObject::Lookup(stream, key);
        if (!csObject)
            continue;
        PdfObject *chosen = csObject;
        ResolvedObject named(parser, csObject);
        if (named.get() && named.get()->IsName() && dict.get()) {
            PdfObject *entry = PdfObject::Lookup(dict.get(), PdfObject::TextOf(named.get()));
            if (entry)
                chosen = entry;
        }
        if (loadColorSpace(state, out, chosen) == 0)
            return 0;
        *out = nullptr;
    }
    return -1;
}

int QPDFParser::parseInlineImage(pdf_content_state_t *state, PdfObject *resources,
                                 pdf_content_reader_t *reader, gfx_pixmap_t **out,
                                 std::shared_ptr<const pdf_object_graph_t> *source)
{
    *out = nullptr;
    if (source)
        source->reset();
    const int p0 = reader->position;
    int id = -1;
    for (int i = p0; i + 1 < reader->length; ++i) {
        if (reader->data[i] == 'I' && reader->data[i + 1] == 'D') {
            id = i;
            break;
        }
    }
    if (id < 0)
        return -1;
    // The dictionary alone is parsed: a parser over the rest of the content would copy it
    // for every image of a content stream that holds many.
    const int dictEnd = std::min(reader->length, id + 3);
    PdfParser dictParser(reader->data + p0, dictEnd - p0);
    std::unique_ptr<PdfObject> dict(dictParser.ParseInlineImageDict());
    const qint64 expected = dict && dict->IsDictionary() ? inlineImageDataLength(dict.get()) : -1;
    reader->position = id + 2;
    // ASCII85 data end with "~>", before which the letters EI may well stand.
    PdfObject *filter
        = dict && dict->IsDictionary() ? imageKey(dict.get(), "Filter", "F") : nullptr;
    if (PdfObject::IsArray(filter) && PdfObject::ArrayLength(filter) > 0)
        filter = filter->GetItem(0);
    const bool ascii85
        = PdfObject::IsNameOf(filter, "A85") || PdfObject::IsNameOf(filter, "ASCII85Decode");
    QByteArray data;
    if (reader->readInlineImageData(data, expected, ascii85 ? QByteArray("~>") : QByteArray()) <= 0)
        return -1;
    // A scanned end leaves the line break before EI with the data.
    if (expected < 0 && data.endsWith('\n'))
        data.chop(1);
    if (data.isEmpty())
        return -1;
    if (!dict || !dict->IsDictionary()) {
        debugLog("QPDFParser::parseInlineImage: the image dictionary cannot be read");
        return 1;
    }
    if (source) {
        // The data as the content holds them, for a save that writes the image as read.
        PdfDictionary *xobject = inlineImageXObjectDict(state->parser, resources, dict.get());
        if (xobject)
            *source = pdfCopyDirectStreamGraph(state->parser, xobject, data);
    }
    PdfStream stream;
    stream.dict = static_cast<PdfDictionary *>(dict.release());
    stream.SetData(new StreamDevice(data));
    if (state->parser)
        state->parser->GetStreamBytes(&stream);
    if (loadInlineImageStream(state, out, resources, &stream) == 0)
        return 0;
    // The source of an image that cannot be drawn goes back only when its data cannot be
    // decoded and it is no stencil (an image the reader refuses for its entries is left).
    if (source && (!stream.undecoded || isStencilImage(state, &stream)))
        source->reset();
    return 1;
}

void QPDFParser::showImage(pdf_content_state_t *state, gfx_pixmap_t *pixmap,
                           const std::shared_ptr<const pdf_object_graph_t> &source)
{
    if (!pixmap)
        return;
    const gfx_matrix_t ctm = pdf_current_gstate(state).ctm;
    const gfx_rect_t bbox = gfx_rect_transform(ctm, gfx_unit_rect);
    const int blendMode = pdf_current_gstate(state).blendMode;
    int opened = 0;
    // Faded by the fill opacity alone, the image would become a picture with the opacity in
    // its pixels, which is not the file's image: a plain group around it (isolated, normal
    // blending, opaque, which draws as without it) keeps what Do painted, so that a save
    // paints the file's image again under the same opacity.
    const pdf_graphics_state_t &now = pdf_current_gstate(state);
    const bool faded = m_doSource && blendMode == 0 && !now.softMask
        && now.fillMaterial.alpha < 1.0f && m_device && m_pageOpen && !m_trace;
    if (faded)
        deviceBeginGroup(bbox, 1, 0, 0, 1.0f);
    const auto closeFaded = qScopeGuard([this, faded] {
        if (faded)
            deviceEndGroup();
    });
    // Building shapes, an image with its own mask becomes one image shape whose alpha is the
    // mask, at the image's own resolution. Through the clip below it would become the pixels
    // of the clip's buffer at the page's resolution, and a save would write that copy.
    if (pixmap->mask && pixmap->colorspace && blendMode == 0 && !m_trace && m_device && m_pageOpen
        && m_device->imageBecomesShape()) {
        deviceFillImage(pixmap, ctm, pdf_current_gstate(state).fillMaterial.alpha);
        return;
    }
    if (pixmap->mask) {
        // The image's own mask clips; the state's soft mask is not applied as well.
        if (blendMode != 0)
            deviceBeginGroup(bbox, 0, 0, blendMode, 1.0f);
        deviceClipImageMask(pixmap->mask, &bbox, ctm);
    } else {
        opened = beginPaintGroup(state, bbox);
    }
    pdf_graphics_state_t &gs = pdf_current_gstate(state);
    pdf_paint_t &fill = gs.fillMaterial;
    if (pixmap->colorspace) {
        deviceFillImage(pixmap, ctm, fill.alpha);
    } else if (fill.kind == pdf_paint_color) {
        deviceFillImageMask(pixmap, ctm, fill.colorspace, fill.color, fill.alpha);
    } else if (fill.kind == pdf_paint_pattern && fill.pattern) {
        // The stencil's pixels become a picture as the clip ends: it keeps the stencil's
        // object and the tiling pattern, so that a save paints the one with the other.
        pdf_pattern_t *pattern = pdf_pattern_keep(fill.pattern);
        deviceClipImageMask(pixmap, &bbox, ctm);
        pdfShowPattern(state, pattern, bbox, 0);
        std::shared_ptr<pdf_shading_source_t> kept;
        if (source && !m_trace) {
            const gfx_matrix_t ptm = gfx_matrix_concat(pattern->matrix, state->baseMatrix);
            if (auto tiling = tilingSource(state, pattern, ptm, 0)) {
                kept = std::make_shared<pdf_shading_source_t>(*tiling);
                kept->stencil = source;
                const float m[6] = {ctm.a, ctm.b, ctm.c, ctm.d, ctm.e, ctm.f};
                std::copy(m, m + 6, kept->stencilMatrix);
            }
        }
        if (kept)
            m_device->setShadingSource(kept);
        devicePopClip();
        if (kept)
            m_device->setShadingSource(nullptr);
        pdf_pattern_release(pattern);
    } else if (fill.kind == pdf_paint_shading && fill.shading) {
        deviceClipImageMask(pixmap, &bbox, ctm);
        deviceFillShading(fill.shading, state->baseMatrix, fill.alpha);
        devicePopClip();
    }
    if (pixmap->mask) {
        devicePopClip();
        if (blendMode != 0)
            deviceEndGroup();
    } else {
        endPaintGroup(state, opened);
    }
}

void QPDFParser::setImageWant(pdf_content_state_t *state)
{
    // The device pixels the image covers along its sides. Drawing into pixels, four times
    // that is kept, so that the device's own resampling still has the samples it filters
    // and draws what it drew from the whole image; building shapes, enough for the view's
    // largest zoom on a dense screen.
    const gfx_matrix_t &ctm = pdf_current_gstate(state).ctm;
    const double keep = m_device && m_device->rasterOnly() ? 4.0 : 16.0;
    m_imageWantW = std::hypot(double(ctm.a), double(ctm.b)) * keep;
    m_imageWantH = std::hypot(double(ctm.c), double(ctm.d)) * keep;
}

bool QPDFParser::isStencilImage(pdf_content_state_t *state, PdfObject *image)
{
    const ResolvedObject stencil(state->parser, imageKey(image, "ImageMask", "IM"));
    return stencil.get() && stencil.get()->IsBoolean()
        && static_cast<const PdfBoolean *>(stencil.get())->value;
}

void QPDFParser::keepUndecodedImage(pdf_content_state_t *state,
                                    const std::shared_ptr<const pdf_object_graph_t> &kept)
{
    // Nothing is drawn of the image, as other readers draw nothing. Building shapes, it
    // becomes an empty picture that keeps the image, so that a save writes it as the file
    // held it instead of losing it. A stencil paints the fill colour, which the writer does
    // not set for it, and a blend mode would need a group: the callers leave stencils out,
    // and a blend mode is left here.
    if (!kept || !m_device || pdf_current_gstate(state).blendMode != 0
        || !m_device->imageBecomesShape())
        return;
    gfx_pixmap_t *empty = gfx_pixmap_create(gfx_colorspace_device_gray(), 1, 1);
    if (!empty)
        return;
    empty->mask = gfx_pixmap_create(nullptr, 1, 1);
    if (empty->mask) {
        empty->samples[0] = 0;
        empty->samples[1] = 255;
        empty->mask->samples[0] = 0;
        flushText(state);
        m_device->setImageSource(kept);
        showImage(state, empty, kept);
        m_device->setImageSource(nullptr);
    }
    gfx_pixmap_drop(empty);
}

void QPDFParser::runImageXObject(pdf_content_state_t *state, PdfObject *resources,
                                 PdfObject *stream)
{
    setImageWant(state);
    gfx_pixmap_t *pixmap = nullptr;
    const int loaded = loadImageXObject(state, &pixmap, stream);
    m_imageWantW = m_imageWantH = 0;
    const bool wantsSource = m_device && m_pageOpen && !m_trace && m_device->wantsImageSources();
    if (loaded != 0) {
        // -2: the object failed before and said so then.
        if (loaded != -2)
            debugLog("QPDFParser::runImageXObject: the image cannot be drawn");
        if (wantsSource && !isStencilImage(state, stream))
            keepUndecodedImage(state, imageSource(state->parser, stream, resources));
        return;
    }
    flushText(state);
    std::shared_ptr<const pdf_object_graph_t> source;
    if (wantsSource)
        source = imageSource(state->parser, stream, resources);
    if (source)
        m_device->setImageSource(source);
    showImage(state, pixmap, source);
    if (source)
        m_device->setImageSource(nullptr);
    gfx_pixmap_drop(pixmap);
}

std::shared_ptr<const pdf_object_graph_t>
QPDFParser::imageSource(PdfParser *parser, PdfObject *stream, PdfObject *resources)
{
    if (!parser || !stream || stream->objectNumber <= 0)
        return nullptr;
    // An image in a device space that the resources map to a default space is copied with
    // that space in place of the device space: the written page has no such resources.
    const std::unique_ptr<PdfObject> defaultSpace
        = imageDefaultColorSpace(parser, resources, stream);
    quint64 key = pdfObjectKey(stream->objectNumber, stream->generation);
    if (defaultSpace && defaultSpace->IsReference())
        key ^= quint64(quint32(defaultSpace->objectNumber)) << 40 | quint64(1) << 63;
    else if (defaultSpace)
        return pdfCopyImageObjectGraph(parser, stream->objectNumber, stream->generation,
                                       defaultSpace.get());
    QMutexLocker lock(&m_imageSourcesMutex);
    if (m_imageSourcesParser != parser->Serial()) {
        m_imageSources.clear();
        m_imageSourcesParser = parser->Serial();
    }
    if (auto kept = m_imageSources.value(key).lock())
        return kept;
    auto copy = pdfCopyImageObjectGraph(parser, stream->objectNumber, stream->generation,
                                        defaultSpace.get());
    // Drop entries whose copies are gone, so the table does not grow with the file.
    for (auto it = m_imageSources.begin(); it != m_imageSources.end();)
        it = it.value().expired() ? m_imageSources.erase(it) : std::next(it);
    if (copy)
        m_imageSources.insert(key, copy);
    return copy;
}

int QPDFParser::run_cmd_BI(pdf_content_state_t *state, PdfObject *resources,
                           pdf_content_reader_t *reader)
{
    // An inline image is reduced to the size it is drawn at like any other: its declared
    // size is untrusted, and a few bytes may declare a few hundred megabytes of samples.
    setImageWant(state);
    gfx_pixmap_t *pixmap = nullptr;
    std::shared_ptr<const pdf_object_graph_t> source;
    const bool wantsSource = m_device && m_pageOpen && !m_trace && m_device->wantsImageSources();
    const int result
        = parseInlineImage(state, resources, reader, &pixmap, wantsSource ? &source : nullptr);
    m_imageWantW = m_imageWantH = 0;
    if (result < 0)
        return -1;
    if (result > 0) {
        // The image's data are delimited: the run goes on after EI. A source that came
        // back with data that cannot be decoded is kept for the save.
        debugLog("QPDFParser::run_cmd_BI: inline image skipped");
        keepUndecodedImage(state, source);
        return 0;
    }
    flushText(state);
    if (source)
        m_device->setImageSource(source);
    showImage(state, pixmap, source);
    if (source)
        m_device->setImageSource(nullptr);
    gfx_pixmap_drop(pixmap);
    return 0;
}
