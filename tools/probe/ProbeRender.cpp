// scrivet-probe render: one page of a PDF file drawn by the raster back end or painted from
// its shapes, and one page of an XPS package painted from its shapes; the page as a binary
// PPM and one JSON line. It lives apart from the other loader commands so that
// scrivet-probe-render, which serves it, links neither the side panels nor the writer.
#include "ProbeCommands.h"

#include "graphics/sys_font_list.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"
#include "model/RecordingDocument.h"
#include "model/page/DocPage.h"
#include "xps/XpsFormat.h"
#include "xps/XpsParser.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>

#include <cstring>
#include <memory>

bool probeWriteImagePpm(const QString &outName, const QImage &image)
{
    // Opaque 32-bit rows (what the page renders give) are taken as they are; any other
    // format is converted once.
    const QImage rgb
        = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_RGB888
        ? image
        : image.convertToFormat(QImage::Format_RGB888);
    const bool packed = rgb.format() == QImage::Format_RGB888;
    const int w = rgb.width();
    return probeWritePpm(outName, w, rgb.height(), [&](int y, unsigned char *out) {
        if (packed) {
            std::memcpy(out, rgb.constScanLine(y), size_t(w) * 3);
            return;
        }
        const QRgb *in = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < w; ++x, out += 3) {
            out[0] = static_cast<unsigned char>(qRed(in[x]));
            out[1] = static_cast<unsigned char>(qGreen(in[x]));
            out[2] = static_cast<unsigned char>(qBlue(in[x]));
        }
    });
}

int probePageIndex(const ProbeArgs &a, int i, int pageCount)
{
    bool ok = false;
    const int page = a.at(i).toInt(&ok);
    if (!ok || page < 1 || page > pageCount)
        return -1;
    return page - 1;
}

bool probeIsXpsFile(const ProbeArgs &a)
{
    return a.ok() && a.count() >= 1 && isXpsDocumentFile(a.at(0));
}

bool probeRenderNeedsWidgets(int argc, char **argv)
{
    // Shapes are painted by a document page, which is a widget; the raster back end draws
    // into an image of its own. An XPS page exists only as shapes.
    bool shapes = false;
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--mode") == 0)
            shapes = std::strcmp(argv[i + 1], "shapes") == 0;
    }
    return shapes || (argc >= 3 && isXpsDocumentFile(QString::fromLocal8Bit(argv[2])));
}

namespace {

// Writes an image as binary PPM and prints the render line.
int writeRenderedPage(const QImage &image, const QString &outName, int page, const QString &mode,
                      int shapes)
{
    if (image.isNull()) {
        probeErr("cannot render the page");
        return 1;
    }
    if (!probeWriteImagePpm(outName, image))
        return 1;
    probeOutLine(QString("{\"page\":%1,\"mode\":%2,\"width\":%3,\"height\":%4,\"shapes\":%5}")
                     .arg(page + 1)
                     .arg(jsonString(mode))
                     .arg(image.width())
                     .arg(image.height())
                     .arg(shapes));
    return 0;
}

// An XPS page built into a real document and painted from its shapes, as the shell shows
// it; XPS units are 1/96 inch, so the zoom is dpi / 96.
int renderXpsPage(const ProbeArgs &a, double dpi)
{
    Document doc(nullptr, 600, 800, QString());
    xpsParser loader;
    if (!loader.openFile(a.at(0), nullptr, &doc)) {
        probeErr(QString("unreadable: %1: %2").arg(a.at(0), loader.lastError()));
        return 1;
    }
    const int page = probePageIndex(a, 1, loader.pageCount());
    if (page < 0) {
        probeErr(QString("page out of range: %1").arg(a.at(1)));
        return 1;
    }
    loader.loadPage(page, page, false);
    if (!loader.lastPageRead()) {
        probeErr(loader.lastError());
        return 1;
    }
    doc.pageLoaded(page);
    DocPage *p = doc.page(page);
    if (!p) {
        probeErr("cannot render the page");
        return 1;
    }
    QImage image(1, 1, QImage::Format_RGB32);
    p->renderAtZoom(image, dpi / 96.0, false, true);
    // Once the page is written nothing is left to keep: the process leaves without tearing
    // down the document, its page widgets and the toolkit (whose font database would load
    // the font configuration only to free it).
    return probeFinish(
        writeRenderedPage(image, a.value("out"), page, "shapes", int(p->shapes.size())));
}

// The loader over a PDF file with a recording document, set up as the other loader commands
// set it up (fonts from the folder beside the probe), without the side panels.
struct OpenPdf
{
    SysFontList fonts;
    RecordingDocument doc;
    std::unique_ptr<QPDFParser> loader = std::make_unique<QPDFParser>(nullptr, 0);

    ~OpenPdf() { loader.reset(); }
};

std::unique_ptr<OpenPdf> openPdf(const ProbeArgs &a)
{
    auto o = std::make_unique<OpenPdf>();
    QPDFParser *loader = o->loader.get();
    o->doc.tagShape = [loader] { return loader->currentAnnotObject(); };
    loader->setDocument(&o->doc);
    addApplicationFonts(QCoreApplication::applicationDirPath(), o->fonts);
    loader->setSystemFontList(&o->fonts);
    loader->setResourceDirectory(QCoreApplication::applicationDirPath() + "/");
    const QString path = a.at(0);
    if (!QFileInfo(path).isFile()) {
        probeErr(QString("cannot open file: %1").arg(path));
        return nullptr;
    }
    const int r = loader->openFile(path, a.value("password"));
    if (r != 0) {
        probeErr(r == 1 ? QString("password needed: %1").arg(path)
                        : QString("unreadable: %1").arg(path));
        return nullptr;
    }
    return o;
}

} // namespace

int probeRender(const QStringList &args)
{
    const ProbeArgs a(args);
    if (!a.ok() || a.count() != 2 || !a.has("dpi") || !a.has("out")) {
        probeErr("usage: scrivet-probe render FILE PAGE --dpi D --out F.ppm [--mode raster|shapes] "
                 "[--password P]");
        return 2;
    }
    bool dpiOk = false;
    const double dpi = a.value("dpi").toDouble(&dpiOk);
    const QString mode = a.value("mode", "raster");
    if (!dpiOk || !(dpi >= 1) || dpi > 2400 || (mode != "raster" && mode != "shapes")) {
        probeErr("bad --dpi or --mode");
        return 2;
    }
    if (probeIsXpsFile(a)) {
        // An XPS page exists only as the shapes of its document page.
        if (a.has("mode") && mode == "raster") {
            probeErr("XPS pages render in shapes mode only");
            return 2;
        }
        return renderXpsPage(a, dpi);
    }
    const double scale = dpi / 72.0;
    auto o = openPdf(a);
    if (!o)
        return 1;
    const int page = probePageIndex(a, 1, o->loader->pageCount());
    if (page < 0) {
        probeErr(QString("page out of range: %1").arg(a.at(1)));
        return 1;
    }
    QImage image;
    int shapes = -1;
    if (mode == "raster") {
        image = o->loader->renderPageImage(page, scale);
    } else {
        // The page built into a real document and painted from its shapes, as the shell
        // shows it.
        Document doc(nullptr, 600, 800, QString());
        QPDFParser loader(nullptr, 0);
        loader.setSystemFontList(&o->fonts);
        loader.setResourceDirectory(QCoreApplication::applicationDirPath() + "/");
        loader.setDocument(&doc);
        if (loader.openFile(a.at(0), a.value("password")) != 0) {
            probeErr(QString("unreadable: %1").arg(a.at(0)));
            return 1;
        }
        loader.loadPage(page, page, false);
        doc.pageLoaded(page);
        if (DocPage *p = doc.page(page)) {
            image = QImage(1, 1, QImage::Format_RGB32);
            p->renderAtZoom(image, scale, false, true);
            shapes = int(p->shapes.size());
        }
    }
    return writeRenderedPage(image, a.value("out"), page, mode, shapes);
}
