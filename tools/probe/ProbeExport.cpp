// scrivet-probe export IN OUT --format xps|html|docx|tiff|png|jpg|bmp [--dpi D] [--pages A[-B]]
//     [--quality Q] [--compression lzw|zip|g3|g4|jpeg] [--multipage] [--antialias]
//     [--transparent] [--password P]
// Opens IN as the window does (the loader chosen by content) and runs only the document walk
// of the format: the XPS save, the HTML or DOCX export, or the export of pages to images.
// Images: OUT is the base name of the files OUT_i.EXT (i the 0-based page index), rendered
// at D/72 (PDF) or D/96 (XPS) with resolution D; --multipage writes one TIFF OUT (".tiff"
// added without a suffix). Prints {"format":..,"pages":N,"files":[..]}; a failure exits 1
// with "export failed: REASON" and leaves nothing new on disk.

#include "ProbeCommands.h"

#include "ProbeDocument.h"

#include "export/ExportWriters.h"
#include "export/TiffWriter.h"
#include "panels/QBookmarksTree.h"
#include "xps/XpsFormat.h"
#include "xps/XpsParser.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace {

// The document opened by the export, PDF or XPS, with the writers installed.
struct ExportDocument
{
    std::unique_ptr<ProbeDocument> pdf;
    std::unique_ptr<Document> xpsDocument;
    std::unique_ptr<QBookmarksTree> xpsBookmarks;
    std::unique_ptr<xpsParser> xps;
    ExportWriters writers;
    TiffWriter tiff;

    Document &document() { return pdf ? pdf->document() : *xpsDocument; }
    PageLoader *loader()
    {
        return pdf ? static_cast<PageLoader *>(pdf->loader())
                   : static_cast<PageLoader *>(xps.get());
    }
};

bool openForExport(const QString &path, const QString &password, ExportDocument &d,
                   doc_properties_t &props, QString *reason)
{
    if (!QFileInfo(path).isFile()) {
        *reason = "no such file: " + path;
        return false;
    }
    if (isXpsDocumentFile(path)) {
        d.xpsDocument = std::make_unique<Document>(nullptr, 600, 800, QString());
        d.xpsDocument->setUnitsPerInch(96); // as the window opens a package
        d.xpsBookmarks = std::make_unique<QBookmarksTree>();
        d.xps = std::make_unique<xpsParser>();
        d.xps->setBookmarksTree(d.xpsBookmarks.get());
        d.xpsDocument->setOutlinePanel(d.xpsBookmarks.get());
        if (!d.xps->openFile(path, nullptr, d.xpsDocument.get())) {
            *reason = "unreadable: " + d.xps->lastError();
            return false;
        }
        const PdfInfo info = d.xps->info();
        props.title = info.title();
        props.author = info.author();
        props.subject = info.subject();
        props.keywords = info.keywords();
        props.description = info.description();
        props.category = info.category();
    } else {
        d.pdf = std::make_unique<ProbeDocument>();
        if (d.pdf->open(path, password) != 0) {
            *reason = "cannot open: " + path;
            return false;
        }
        props = d.pdf->properties();
    }
    d.document().setExportSinks(&d.writers);
    d.document().setTiffSink(&d.tiff);
    return true;
}

// Why OUT's folder cannot take the output, or empty. A folder that exists is left to the
// writers, which report what they could not write.
QString folderProblem(const QString &out)
{
    const QFileInfo folder(QFileInfo(out).absolutePath());
    if (!folder.isDir())
        return "no such folder: " + folder.filePath();
    return {};
}

int fail(const QString &reason)
{
    probeErr("export failed: " + reason);
    return probeFinish(1);
}

} // namespace

int probeExport(const QStringList &args)
{
    const ProbeArgs a(args, {"multipage", "antialias", "transparent"});
    static const QStringList formats {"xps", "html", "docx", "tiff", "png", "jpg", "bmp"};
    const QString format = a.value("format");
    if (!a.ok() || a.count() != 2 || !formats.contains(format)) {
        probeErr(a.ok() ? QString("usage: scrivet-probe export IN OUT --format "
                                  "xps|html|docx|tiff|png|jpg|bmp [--dpi D] [--pages A[-B]] "
                                  "[--quality Q] [--compression lzw|zip|g3|g4|jpeg] "
                                  "[--multipage] [--antialias] [--transparent] [--password P]")
                        : a.error());
        return 2;
    }
    bool dpiOk = false, qualityOk = false;
    const int dpi = a.value("dpi", "150").toInt(&dpiOk);
    const int quality = a.value("quality", "80").toInt(&qualityOk);
    static const QStringList compressions {"lzw", "zip", "g3", "g4", "jpeg"};
    const int compression = int(compressions.indexOf(a.value("compression", "lzw")));
    if (!dpiOk || dpi < 1 || dpi > 2400 || !qualityOk || quality < 1 || quality > 100
        || compression < 0) {
        probeErr("bad --dpi, --quality or --compression");
        return 2;
    }
    ExportDocument d;
    doc_properties_t props;
    QString reason;
    if (!openForExport(a.at(0), a.value("password"), d, props, &reason))
        return fail(reason);
    Document &doc = d.document();
    const int count = doc.pageCount();
    int first = 1, last = count;
    if (a.has("pages")) {
        const QStringList range = a.value("pages").split('-');
        bool ok1 = false, ok2 = true;
        first = range.value(0).toInt(&ok1);
        last = range.size() > 1 ? range.value(1).toInt(&ok2) : first;
        if (!ok1 || !ok2 || range.size() > 2 || first < 1 || last < first || last > count) {
            probeErr(QString("bad --pages (the document has %1)").arg(count));
            return probeFinish(2);
        }
    }
    const QString out = a.at(1);
    const QString problem = folderProblem(out);
    if (!problem.isEmpty())
        return fail(problem);

    QStringList files;
    bool ok = false;
    if (format == "xps") {
        ok = doc.saveXps(d.pdf ? d.loader() : nullptr, d.pdf ? nullptr : d.loader(), nullptr, out,
                         props, first - 1, last);
        files << out;
    } else if (format == "html") {
        ok = doc.exportHtml(out, props, first - 1, last, d.loader());
        files << out;
    } else if (format == "docx") {
        ok = doc.exportDocx(out, props, first - 1, last, d.loader());
        files << out;
    } else {
        const QString extension = format == "tiff" ? QStringLiteral("tif") : format;
        const double zoom = dpi / (d.pdf ? 72.0 : 96.0);
        ok = doc.exportImages(out, extension, first, last, zoom, compression, quality, dpi,
                              a.has("multipage"), a.has("transparent"), a.has("antialias"),
                              d.loader(), d.pdf != nullptr, &files);
    }
    if (!ok)
        return fail("cannot write " + out);
    QStringList names;
    for (const QString &f : std::as_const(files))
        names << jsonString(f);
    probeOutLine(QString("{\"format\":%1,\"pages\":%2,\"files\":[%3]}")
                     .arg(jsonString(format))
                     .arg(last - first + 1)
                     .arg(names.join(',')));
    return probeFinish(0);
}
