// Opens arbitrary bytes as a PDF file and reads everything the loader would: every object
// of the cross-reference data, every page's boxes, resources, contents and annotations,
// and the catalog entries.
#include "pdf/PdfParser.h"
#include "pdf/PdfRecords.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QTemporaryFile file(QDir::tempPath() + "/pdf_open_XXXXXX.pdf");
    if (!file.open())
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.flush();

    PdfParser parser(file.fileName(), QStringLiteral("user"));
    if (!parser.IsLoaded())
        return 0;
    const int objects = std::min(parser.GetXRefSize(), 5000);
    for (int n = 0; n < objects; ++n) {
        PdfObjectHolder o(parser.GetObject(n));
    }
    for (int i = 0; i < std::min(parser.GetPageCount(), 200); ++i) {
        parser.GetPageMediaBox(i);
        parser.GetPageRotate(i);
        PdfObjectHolder resources(parser.GetPageResources(i));
        PdfObjectHolder annots(parser.GetPageAnnots(i));
        QVector<PdfObject *> contents;
        parser.GetPageContents(i, contents);
        for (PdfObject *c : contents)
            PdfObject::Release(c);
    }
    PdfObjectHolder open(parser.GetOpenAction());
    PdfObjectHolder outlines(parser.GetOutlines());
    PdfObjectHolder dests(parser.GetDests());
    PdfObjectHolder form(parser.GetAcroForm());
    PdfObjectHolder names(parser.GetNames());
    parser.GetPageMode();
    PdfInfo info;
    parser.GetInfo(info);
    return 0;
}
