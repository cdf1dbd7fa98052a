// scrivet-probe print: prints a PDF file through the document's print operation into a PDF
// printer, the way the window's print commands do.
#include "ProbeCommands.h"

#include "dialogs/PrintSetup.h"
#include "graphics/sys_font_list.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"
#include "xps/XpsFormat.h"
#include "xps/XpsParser.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMarginsF>
#include <QPageLayout>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryFile>

namespace {

void printUsage()
{
    probeErr("usage: scrivet-probe print IN OUT.pdf [--pages F-T] [--dpi D] [--paper WxH|A4|page] "
             "[--aspect 0|1|2] [--margins M] [--no-center] [--gray] [--antialias] "
             "[--password P]");
}

QString number(double v)
{
    // Six significant digits keep sizes short: 595.276 stays as it is and 612.0 prints as 612.
    return QString::number(v, 'g', 6);
}

} // namespace

int probePrint(const QStringList &args)
{
    const ProbeArgs a(args, {"no-center", "gray", "antialias"});
    if (!a.ok() || a.count() != 2) {
        printUsage();
        return 2;
    }
    // One flag serves all three conversions, so each result is tested before the next call
    // overwrites it. Bad arguments return 2, while failures to read, print or write return 1.
    bool ok = true;
    const int dpi = a.value("dpi", "300").toInt(&ok);
    if (!ok || dpi < 10 || dpi > 2400) {
        probeErr("bad --dpi");
        return 2;
    }
    const int aspect = a.value("aspect", "1").toInt(&ok);
    if (!ok || aspect < 0 || aspect > 2) {
        probeErr("bad --aspect");
        return 2;
    }
    const double margin = a.value("margins", "0").toDouble(&ok);
    if (!ok || margin < 0 || margin > 1000) {
        probeErr("bad --margins");
        return 2;
    }

    // The document and the PDF loader keep a pointer to this list, so it is declared before them
    // and is destroyed after them.
    SysFontList fonts;
    addApplicationFonts(QCoreApplication::applicationDirPath(), fonts);
    Document doc(nullptr, 600, 800, QCoreApplication::applicationDirPath() + "/");
    doc.setSystemFonts(&fonts);
    QPDFParser pdfLoader(nullptr, 0);
    pdfLoader.setSystemFontList(&fonts);
    pdfLoader.setResourceDirectory(QCoreApplication::applicationDirPath() + "/");
    pdfLoader.setDocument(&doc);
    xpsParser xpsLoader;
    const QString in = a.at(0);
    // An XPS package prints through its own loader; its page sizes are in 1/96 inch.
    const bool xps = QFileInfo(in).isFile() && isXpsDocumentFile(in);
    // The cast on one arm gives the conditional a common type, as the two loaders are different
    // classes.
    PageLoader *loader = xps ? static_cast<PageLoader *>(&xpsLoader) : &pdfLoader;
    // For an XPS page of 816 by 1056 units this gives 612 by 792 points.
    const double toPoints = xps ? 72.0 / 96.0 : 1.0;
    // A path that is not a regular file runs no loader and keeps -1, so it is reported as
    // unreadable.
    int opened = -1;
    if (xps)
        opened = xpsLoader.openFile(in, nullptr, &doc) ? 0 : -1;
    else if (QFileInfo(in).isFile())
        opened = pdfLoader.openFile(in, a.value("password"));
    if (opened != 0) {
        probeErr(opened == 1 ? QString("password needed: %1").arg(in)
                             : QString("unreadable: %1").arg(in));
        return 1;
    }
    const int count = doc.pageCount();
    if (count <= 0) {
        probeErr("the document has no pages");
        return 1;
    }
    int from = 1, to = count;
    if (a.has("pages")) {
        // At most six digits per number keeps toInt() from overflowing. Text that doesn't match
        // gives 0 and is refused below, so a single page has to be written as 3-3.
        const QRegularExpressionMatch m
            = QRegularExpression("^(\\d{1,6})-(\\d{1,6})$").match(a.value("pages"));
        from = m.hasMatch() ? m.captured(1).toInt() : 0;
        to = m.hasMatch() ? m.captured(2).toInt() : 0;
        if (from < 1 || to < from || to > count) {
            probeErr(QString("bad --pages for %1 pages").arg(count));
            return 2;
        }
    }

    // The sheet follows the first page to be printed: with --pages 4-6 that is index 3.
    const double pageWidth = doc.page(from - 1)->pageWidth * toPoints;
    const double pageHeight = doc.page(from - 1)->pageHeight * toPoints;
    // Without --paper the sheet is the window's start: the first page's size as a portrait
    // paper size (a standard one when near), turned to the page's orientation.
    const QString paperArg = a.value("paper");
    QSizeF paper = PrintSetup::documentPaper(pageWidth, pageHeight).size(QPageSize::Point);
    if (paperArg == "page") {
        paper = QSizeF(pageWidth, pageHeight);
    } else if (paperArg == "A4") {
        // A4 is 210 by 297 mm, and 210 / 25.4 * 72 gives 595.276 points.
        paper = QSizeF(595.276, 841.89);
    } else if (!paperArg.isEmpty()) {
        // Unsigned decimals with a small x between them match, such as 419.5x595. Other text
        // leaves a default QSizeF, whose sides are -1, for the check below.
        const QRegularExpressionMatch m
            = QRegularExpression("^(\\d+(?:\\.\\d+)?)x(\\d+(?:\\.\\d+)?)$").match(paperArg);
        paper
            = m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
    }
    const QPageSize pageSize = PrintSetup::pageSizeInPoints(paper);
    if (!pageSize.isValid() || paper.width() > 14400 || paper.height() > 14400) {
        probeErr("bad --paper");
        return 2;
    }

    // Printed beside the target and moved there only when every page printed.
    const QString out = a.at(1);
    // Being in the target's own directory keeps the final rename within one file system.
    QTemporaryFile temp(QFileInfo(out).absolutePath() + "/.scrivet-print-XXXXXX.pdf");
    if (!temp.open()) {
        probeErr(QString("cannot write beside %1").arg(out));
        return 1;
    }
    // Closing releases the handle so that the printer can write by name. The object still owns the
    // name and deletes the file on an early return.
    temp.close();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(temp.fileName());
    printer.setResolution(dpi);
    printer.setPageSize(pageSize);
    // Margins are in points, so 36 is half an inch at whatever dpi is chosen.
    printer.setPageMargins(QMarginsF(margin, margin, margin, margin), QPageLayout::Point);
    // With --paper page the sheet is the page itself, already in its orientation.
    if (paperArg != "page")
        PrintSetup::orientPrinter(printer, pageWidth, pageHeight);
    // The page range travels to doc.print() inside the printer, as the options hold none.
    printer.setFromTo(from, to);

    Document::PrintOptions options;
    options.aspectRatioMode = aspect;
    options.centre = !a.has("no-center");
    options.grayscale = a.has("gray");
    options.antialias = a.has("antialias");
    if (!doc.print(printer, loader, options)) {
        probeErr("printing failed");
        return 1;
    }
    // Qt's rename doesn't replace an existing file, so the old output goes first. A failed print
    // returns earlier and leaves it in place.
    QFile::remove(out);
    if (!temp.rename(out)) {
        probeErr(QString("cannot write %1").arg(out));
        return 1;
    }
    // After the rename the object tracks the new name and would delete the finished output on
    // return. Turning this off earlier would leave a stray file behind when the rename fails.
    temp.setAutoRemove(false);
    // Read back from the printer, so the reported size shows the orientation set above and
    // includes the margins.
    const QSizeF sheet = printer.pageLayout().fullRect(QPageLayout::Point).size();
    probeOutLine(QString("printed pages=%1 paper=%2x%3 dpi=%4")
                     .arg(to - from + 1)
                     .arg(number(sheet.width()), number(sheet.height()))
                     .arg(printer.resolution()));
    return probeFinish(0);
}
