#pragma once

#include "model/Document.h"

#include <QPageSize>
#include <QSizeF>

class QPrinter;

// Preparing a printer for a document and remembering it afterwards, shared by the window's
// two print commands and the probe.
namespace PrintSetup {

// The printer name stored by the last print (empty when none).
QString storedPrinterName();
// The paper size stored by the last print, in points; invalid (negative) when none.
QSizeF storedPaperSize();
// Selects the stored printer (trying up to ten times, 100 ms apart, while the print system
// catches up), the stored paper size (paper of the page's size, documentPaper, when none is
// stored or the printer refuses it) and the orientation of the page (landscape when it is
// wider than high). The page's size is in points.
void preparePrinter(QPrinter &printer, double pageWidth, double pageHeight);
// The paper for a page of that size in points, portrait, a standard size when one is near;
// invalid when the size is not positive.
QPageSize documentPaper(double pageWidth, double pageHeight);
// Only the orientation step: landscape when the page is wider than high.
void orientPrinter(QPrinter &printer, double pageWidth, double pageHeight);
// The paper size in points as a QPageSize (a known size when one matches); a size that is not
// positive gives an invalid QPageSize.
QPageSize pageSizeInPoints(const QSizeF &points);
// Remembers the printer's name and paper size (points) for the next print.
void storePrinter(const QPrinter &printer);
// Stores the four print options that Document::storedPrintOptions reads back.
void storeOptions(const Document::PrintOptions &options);

} // namespace PrintSetup
