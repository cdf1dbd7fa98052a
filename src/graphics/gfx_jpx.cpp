/*
 * Decodes a compressed image to interleaved 8-bit samples, picks a colour space from the component
 * count and copies the pixels into a new pixmap, premultiplying last. The caller's pointer stays
 * null until every step has succeeded, and a failure after the pixmap exists drops it first.
 */
#include "graphics/gfx_jpx.h"

#include "core/DebugLog.h"
#include "pdf/PdfDecoders.h"

#include <cstring>

int loadJpxImage(gfx_pixmap_t **out, const unsigned char *data, int length, gfx_colorspace_t *hint)
{
    if (!out)
        return -1;
    *out = nullptr;
    if (!data || length <= 1)
        return -1;

    JpxImage image;
    // fromRawData wraps the caller's bytes without copying them, so they must stay valid
    // throughout the decode.
    if (!decodeJpx(QByteArray::fromRawData(reinterpret_cast<const char *>(data), length), image))
        return -1;

    const int g = image.components;
    gfx_colorspace_t *cs = nullptr;
    if (hint && hint->n == g)
        cs = hint;
    else if (g == 1)
        cs = gfx_colorspace_device_gray();
    else if (g == 3)
        cs = gfx_colorspace_device_rgb();
    else if (g == 4)
        cs = gfx_colorspace_device_cmyk();
    // Two components, for example, get here unless the hint also has two.
    if (!cs) {
        debugLog(QString("loadJpxImage: no colour space for %1 colour components").arg(g));
        return -1;
    }

    gfx_pixmap_t *pix = gfx_pixmap_create(cs, image.width, image.height);
    if (!pix)
        return -1;

    // The decoder gives g (+ 1 with alpha) bytes per pixel; the pixmap always has g + 1.
    const int used = g + (image.hasAlpha ? 1 : 0);
    const qint64 pixels = qint64(image.width) * image.height;
    const unsigned char *src = reinterpret_cast<const unsigned char *>(image.samples.constData());
    unsigned char *dst = pix->samples;
    // Checked before the copy, which reads pixels * used bytes: 10 x 10 RGB with alpha needs 400.
    if (image.samples.size() < pixels * used) {
        debugLog("loadJpxImage: decoded samples are shorter than the image");
        gfx_pixmap_drop(pix);
        return -1;
    }
    for (qint64 i = 0; i < pixels; ++i) {
        std::memcpy(dst, src, size_t(used));
        if (!image.hasAlpha)
            dst[g] = 255;
        src += used;
        dst += g + 1;
    }

    if (image.hasAlpha) {
        // CMYK is converted while its colours are still straight; premultiplying follows on the
        // RGB result.
        if (g == 4) {
            gfx_pixmap_t *rgb
                = gfx_pixmap_create(gfx_colorspace_device_rgb(), image.width, image.height);
            if (!rgb) {
                gfx_pixmap_drop(pix);
                return -1;
            }
            gfx_pixmap_convert(pix, rgb);
            gfx_pixmap_drop(pix);
            pix = rgb;
        }
        gfx_pixmap_premultiply(pix);
    }
    *out = pix;
    return 0;
}
