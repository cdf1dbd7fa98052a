#include "dialogs/PrintSetup.h"

#include <QEventLoop>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace PrintSetup {

QString storedPrinterName()
{
    return QSettings().value("Printer Name", QString()).toString();
}

QSizeF storedPaperSize()
{
    return QSettings().value("Printer Paper Size", QSizeF(-1, -1)).toSizeF();
}

QPageSize pageSizeInPoints(const QSizeF &points)
{
    if (!(points.width() > 0 && points.height() > 0))
        return QPageSize();
    return QPageSize(points, QPageSize::Point, QString(), QPageSize::FuzzyMatch);
}

void preparePrinter(QPrinter &printer, double pageWidth, double pageHeight)
{
    const QString name = storedPrinterName();
    if (!name.isEmpty()) {
        printer.setPrinterName(name);
        // The print system may learn of a printer a moment late: wait for it briefly, in
        // an event loop of its own so that nothing else of the window runs meanwhile.
        for (int i = 0; i < 10 && printer.printerName() != name; ++i) {
            QEventLoop loop;
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            printer.setPrinterName(name);
        }
    }
    // The paper the user chose for the last print stays the choice. Without one, the paper
    // starts as the document's page (Letter for a Letter document, A4 for an A4 one), named
    // when it is a standard size.
    const QPageSize stored = pageSizeInPoints(storedPaperSize());
    if (!stored.isValid() || !printer.setPageSize(stored)) {
        const QPageSize paper = documentPaper(pageWidth, pageHeight);
        if (paper.isValid())
            printer.setPageSize(paper);
    }
    orientPrinter(printer, pageWidth, pageHeight);
}

QPageSize documentPaper(double pageWidth, double pageHeight)
{
    // Paper sizes are portrait; the orientation comes from the page separately.
    return pageSizeInPoints(
        QSizeF(std::min(pageWidth, pageHeight), std::max(pageWidth, pageHeight)));
}

void orientPrinter(QPrinter &printer, double pageWidth, double pageHeight)
{
    printer.setPageOrientation(pageWidth > pageHeight ? QPageLayout::Landscape
                                                      : QPageLayout::Portrait);
}

void storePrinter(const QPrinter &printer)
{
    QSettings s;
    s.setValue("Printer Name", printer.printerName());
    s.setValue("Printer Paper Size", printer.pageLayout().pageSize().size(QPageSize::Point));
}

void storeOptions(const Document::PrintOptions &options)
{
    QSettings s;
    s.setValue("Printer AspectRatioMode", options.aspectRatioMode);
    s.setValue("Printer is_center", options.centre);
    s.setValue("Printer is_antialiasing", options.antialias);
    s.setValue("Printer is_grayscale", options.grayscale);
}

} // namespace PrintSetup
