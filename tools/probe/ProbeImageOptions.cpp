/*
 * Turns the image switches of a command line into the image fields of the document properties. The
 * defaults are written first and each option then overwrites its own field, so when a later value
 * is refused the fields set before it keep their new values.
 */
#include "ProbeImageOptions.h"

bool probeImageOptions(const ProbeArgs &args, doc_properties_t &properties, QString *error)
{
    properties.colorImageCompression = 0;
    properties.jpegQuality = 80;
    properties.lossless = args.has("lossless");
    properties.monochromeCompression = 3;
    const QString colour = args.value("color-images", "jpeg");
    if (colour == "jpeg")
        properties.colorImageCompression = 0;
    else if (colour == "jpeg2000")
        properties.colorImageCompression = 1;
    else if (colour == "zip")
        properties.colorImageCompression = 2;
    else {
        *error = QString("--color-images takes jpeg, jpeg2000 or zip, not %1").arg(colour);
        return false;
    }
    if (args.has("jpeg-quality")) {
        bool ok = false;
        const int q = args.value("jpeg-quality").toInt(&ok);
        // toInt gives 0 for text that is not a number, so the range test alone would take such
        // text for quality 0; ok tells the two apart.
        if (!ok || q < 0 || q > 100) {
            *error
                = QString("--jpeg-quality takes 0 to 100, not %1").arg(args.value("jpeg-quality"));
            return false;
        }
        properties.jpegQuality = q;
    }
    const QString mono = args.value("mono-images", "jbig2");
    if (mono == "zip")
        properties.monochromeCompression = 2;
    else if (mono == "jbig2")
        properties.monochromeCompression = 3;
    else {
        *error = QString("--mono-images takes zip or jbig2, not %1").arg(mono);
        return false;
    }
    return true;
}
