// scrivet-probe images: the images a page draws (its forms and patterns included), one line
// each in the terms of image listing tools, and optionally their pixmaps as PNM files.
#include "ProbeCommands.h"

#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_pixmap.h"
#include "interpreter/QPDFParser.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

// Writes the pixmap's colour (gray as PGM, anything else as RGB PPM) or, for a pixmap
// without colour space, its alpha as PGM.
bool writePixmap(const QString &base, const gfx_pixmap_t *pix)
{
    // A pixmap without colour space counts as gray, which also keeps the name test below from
    // reading through a null cs.
    const gfx_colorspace_t *cs = pix->colorspace;
    const bool gray = !cs || (cs->n == 1 && !std::strcmp(cs->name, "DeviceGray"));
    gfx_pixmap_t *rgb = nullptr;
    const gfx_pixmap_t *src = pix;
    if (!gray && std::strcmp(cs->name, "DeviceRGB") != 0) {
        rgb = gfx_pixmap_create(gfx_colorspace_device_rgb(), pix->w, pix->h);
        if (!rgb)
            return false;
        gfx_pixmap_convert(pix, rgb);
        src = rgb;
    }
    const int channels = gray ? 1 : 3;
    // A pixmap with alpha holds premultiplied colour; the files get the colour itself.
    const bool alpha = src->colorspace && src->n == src->colorspace->n + 1;
    QByteArray out
        = QString("%1\n%2 %3\n255\n").arg(gray ? "P5" : "P6").arg(src->w).arg(src->h).toLatin1();
    // Widened before the multiplication, because width times height can pass the range of int.
    const long long count = (long long)src->w * src->h;
    out.reserve(out.size() + qsizetype(count * channels));
    for (long long i = 0; i < count; ++i) {
        // Pixels lie one after another, n bytes each, with no padding between rows, so one running
        // index covers the whole picture.
        const unsigned char *p = src->samples + i * src->n;
        // The bytes go out as they are. A pixmap without colour space comes this way too, since
        // alpha is false for it, and its byte becomes the gray value.
        if (!alpha) {
            out.append(reinterpret_cast<const char *>(p), channels);
            continue;
        }
        // Divides the alpha out again, rounded to the nearest value: colour 64 at alpha 128 gives
        // (64 * 255 + 64) / 128 = 128. Alpha 0 gives 0 instead of a division by zero, and a colour
        // byte above its alpha is cut to 255.
        const int a = p[src->n - 1];
        for (int c = 0; c < channels; ++c)
            out.append(char(a ? std::min(255, (p[c] * 255 + a / 2) / a) : 0));
    }
    // src may point at this converted copy, so it is dropped after the last sample has been read;
    // pix stays with the caller.
    gfx_pixmap_drop(rgb);
    QFile f(base + (gray ? ".pgm" : ".ppm"));
    return f.open(QIODevice::WriteOnly) && f.write(out) == out.size();
}

} // namespace

// Runs the page's content through the interpreter and prints from the onImage callback, so the
// lines come in the order in which the images are reported. Returns 2 for a bad command line and 1
// for an unreadable file, a page out of range or a failed write.
int probeImages(const QStringList &args)
{
    const ProbeArgs a(args);
    bool pageOk = false;
    const int page = a.at(1).toInt(&pageOk);
    if (!a.ok() || a.count() != 2 || !pageOk || page < 1) {
        probeErr("usage: scrivet-probe images FILE PAGE [--out DIR] [--password P]");
        return 2;
    }
    QPDFParser loader;
    if (loader.openFile(a.at(0), a.value("password")) != 0 || !loader.parser()) {
        probeErr(QString("cannot open %1").arg(a.at(0)));
        return 1;
    }
    PdfParser *parser = loader.parser();
    if (page > parser->GetPageCount()) {
        probeErr(QString("no page %1").arg(page));
        return 1;
    }
    const QString outDir = a.value("out");
    if (!outDir.isEmpty())
        QDir().mkpath(outDir);

    int number = 0;
    bool written = true;
    // Has to be set before runBuffer, during which it is called. It holds references to number,
    // written and outDir, so it may run only while this function does.
    loader.onImage = [&](const pdf_image_info_t &info, const gfx_pixmap_t *pixmap) {
        probeOutLine(QString("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10")
                         .arg(page)
                         .arg(number)
                         .arg(info.type)
                         .arg(info.width)
                         .arg(info.height)
                         .arg(info.color)
                         .arg(info.components)
                         .arg(info.bpc)
                         .arg(info.interpolate ? "yes" : "no")
                         .arg(info.objectNumber < 0 ? QString("inline")
                                                    : QString::number(info.objectNumber)));
        // An image without a pixmap gets its line but no file, and still takes a number, so file
        // names match the listed numbers: the second image of page 3 is 3-1. writePixmap stands
        // before written in the condition, so one failed write does not keep later images from
        // being tried.
        if (!outDir.isEmpty() && pixmap)
            written
                = writePixmap(QDir(outDir).filePath(QString("%1-%2").arg(page).arg(number)), pixmap)
                && written;
        ++number;
    };

    // The command line counts pages from 1, the parser from 0.
    const QByteArray content = QPDFParser::pageContentBytes(parser, page - 1);
    PdfObjectHolder resources(parser->GetPageResources(page - 1));
    PdfObjectHolder fonts(resources ? parser->Resolve(PdfObject::Lookup(resources.get(), "Font"))
                                    : nullptr);
    pdf_content_state_t *state = loader.newContentState(parser, gfx_identity);
    pdf_content_reader_t reader;
    reader.set(content.constData(), int(content.size()));
    loader.runBuffer(state, resources.get(), fonts.get(), &reader);
    loader.freeContentState(state);
    // A failed write is reported after the whole page has been listed, so the lines on standard
    // output are complete even when the status is 1.
    if (!written) {
        probeErr(QString("cannot write the images into %1").arg(outDir));
        return 1;
    }
    return 0;
}
