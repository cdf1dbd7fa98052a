// scrivet-probe subcommands over the PDF parser: info, pages, xref, object.
#include "ProbeCommands.h"

#include "pdf/PdfInfoKeys.h"
#include "pdf/PdfParser.h"
#include "pdf/PdfRecords.h"
#include "pdf/PdfSerializer.h"
#include "xps/XpsFormat.h"

#include <QFileInfo>

#include <cstring>
#include <memory>

namespace {

// Prints what the PDF parser knows about a file: JSON for the summary and the page list, plain
// lines for the cross-reference table, and the serialized form of a single object. Three of the
// commands open the file through openParser, which reports the failure itself and leaves the exit
// status for the command to return. probeInfo opens the parser on its own because it also
// describes files that did not load. Both JSON commands check for an XPS package before parsing
// and return kProbeHandOver for one.
QString number(double v)
{
    // Seven significant digits hide the noise of float coordinates: 595.276 stored as a float is
    // 595.27600097..., and prints as 595.276 again. Whole numbers come out without a decimal
    // point.
    return QString::number(v, 'g', 7);
}

QString rectJson(const gfx_rect_t &r)
{
    return QString("[%1,%2,%3,%4]").arg(number(r.x0), number(r.y0), number(r.x1), number(r.y1));
}

// The loader's wording for a file that did not open: "password needed" when another
// password could open it, "unreadable" (with the reason, for an encrypted file) otherwise.
QString openFailure(const PdfParser &parser)
{
    const QString path = parser.GetFileName();
    if (parser.OpenResult() == 1)
        return QString("password needed: %1").arg(path);
    const QString problem = parser.EncryptionProblem();
    return problem.isEmpty() ? QString("unreadable: %1").arg(path)
                             : QString("unreadable: %1: %2").arg(path, problem);
}

// Opens the file named by the first positional argument; prints why it failed and returns
// null when it cannot be read.
std::unique_ptr<PdfParser> openParser(const ProbeArgs &a, int *status)
{
    *status = 0;
    // Status 2 means the command line was wrong, 1 that the file could not be used. A caller that
    // gets null returns this status and prints nothing more.
    if (!a.ok() || a.count() < 1) {
        probeErr(a.ok() ? QString("missing FILE") : a.error());
        *status = 2;
        return nullptr;
    }
    const QString path = a.at(0);
    // Tested before parsing, so that a missing file or a directory is reported as such and not as
    // an unreadable PDF.
    if (!QFileInfo(path).isFile()) {
        probeErr(QString("cannot open file: %1").arg(path));
        *status = 1;
        return nullptr;
    }
    auto parser = std::make_unique<PdfParser>(path, a.value("password"));
    if (!parser->IsLoaded()) {
        probeErr(openFailure(*parser));
        *status = 1;
        return nullptr;
    }
    return parser;
}

} // namespace

int probeInfo(const QStringList &args)
{
    const ProbeArgs a(args);
    int status = 0;
    if (!a.ok() || a.count() < 1) {
        probeErr(a.ok() ? QString("usage: info FILE [--password P]") : a.error());
        return 2;
    }
    if (!QFileInfo(a.at(0)).isFile()) {
        probeErr(QString("cannot open file: %1").arg(a.at(0)));
        return 1;
    }
    // An XPS package is read by the other executable.
    if (isXpsDocumentFile(a.at(0)))
        return kProbeHandOver;
    // Kept even when loading fails: version, encryption and open result still go into the JSON,
    // while the reason goes out through probeErr and the status becomes 1.
    PdfParser parser(a.at(0), a.value("password"));
    const bool loaded = parser.IsLoaded();
    QString json = QString("{\"version\":%1,\"encrypted\":%2,\"loaded\":%3,\"pages\":%4")
                       .arg(jsonString(parser.GetVersion()),
                            parser.IsEncrypted() ? "true" : "false", loaded ? "true" : "false")
                       .arg(parser.GetPageCount());
    json += QString(",\"result\":%1").arg(parser.OpenResult());
    if (!loaded)
        probeErr(openFailure(parser));
    // Whether the cross-reference table had to be rebuilt by scanning the file.
    json += QString(",\"repaired\":%1").arg(parser.IsRepaired() ? "true" : "false");
    json += ",\"info\":{";
    if (loaded) {
        PdfInfo info;
        if (parser.GetInfo(info)) {
            // The order has to match pdfInfoKeys, as the loop pairs the two by index and stops at
            // the empty key. A key added to that table needs a value here, or the index runs past
            // these eight.
            const QString values[]
                = {info.title(),   info.author(),   info.subject(),      info.keywords(),
                   info.creator(), info.producer(), info.creationDate(), info.modDate()};
            // Empty values are skipped, so the comma depends on whether something was written
            // before, not on the index.
            bool first = true;
            for (int i = 0; pdfInfoKeys[i][0] != '\0'; ++i) {
                if (values[i].isEmpty())
                    continue;
                // One arg call fills all three places in a single pass, so a title that contains
                // "%3" stays plain text.
                json += QString("%1%2:%3").arg(first ? "" : ",",
                                               jsonString(QString::fromLatin1(pdfInfoKeys[i])),
                                               jsonString(values[i]));
                first = false;
            }
        }
    } else {
        status = 1;
    }
    json += "}}";
    probeOutLine(json);
    return probeFinish(status);
}

int probePages(const QStringList &args)
{
    const ProbeArgs a(args);
    // Has to come before openParser, which would report the package as a PDF that failed to open.
    // Wrong arguments fall through to it for their message.
    if (a.ok() && a.count() >= 1 && isXpsDocumentFile(a.at(0)))
        return kProbeHandOver;
    int status = 0;
    auto parser = openParser(a, &status);
    if (!parser)
        return status;
    // Built as bytes, straight: a large document lists thousands of pages, and most of them
    // share their boxes, so the text of the last box is reused while it stays the same.
    QByteArray out = "{\"count\":" + QByteArray::number(parser->GetPageCount()) + ",\"pages\":[";
    struct LastBox
    {
        gfx_rect_t rect {};
        QByteArray text;
        const QByteArray &of(const gfx_rect_t &r)
        {
            // The empty text marks that no box has been seen; without that test, a first box of
            // all zeros would match the initial rect and print nothing. Comparing bytes can at
            // worst format an equal box again, as with 0 and -0. The returned reference holds
            // until the next call on the same object, which is why media and crop each have their
            // own.
            if (text.isEmpty() || std::memcmp(&rect, &r, sizeof r) != 0) {
                rect = r;
                text = rectJson(r).toLatin1();
            }
            return text;
        }
    } media, crop;
    for (int i = 0; i < parser->GetPageCount(); ++i) {
        out += i ? ",{\"index\":" : "{\"index\":";
        out += QByteArray::number(i);
        out += ",\"object\":";
        out += QByteArray::number(parser->GetPageObjectNumber(i));
        out += ",\"mediabox\":";
        out += media.of(parser->GetPageMediaBox(i));
        out += ",\"cropbox\":";
        out += crop.of(parser->GetPageCropBox(i));
        out += ",\"rotate\":";
        out += QByteArray::number(parser->GetPageRotate(i));
        out += '}';
    }
    out += "]}\n";
    probeOut(out);
    return probeFinish(0);
}

int probeXref(const QStringList &args)
{
    int status = 0;
    auto parser = openParser(ProbeArgs(args), &status);
    if (!parser)
        return status;
    QByteArray out;
    for (int n = 0; n < parser->GetXRefSize(); ++n) {
        const PdfXRefEntry e = parser->GetXRefEntry(n);
        // Only an entry of type 1 carries its generation in b; the others print 0 there. The raw
        // fields follow, so object 5 of type 1 with a = 1234 and b = 0 gives "5 0 1 1234 0".
        const int gen = e.type == 1 ? e.b : 0;
        out += QByteArray::number(n) + ' ' + QByteArray::number(gen) + ' '
            + QByteArray::number(e.type) + ' ' + QByteArray::number(e.a) + ' '
            + QByteArray::number(e.b) + '\n';
    }
    probeOut(out);
    return probeFinish(0);
}

int probeObject(const QStringList &args)
{
    const ProbeArgs a(args);
    int status = 0;
    // Checked before a.at(1) is read; the number is then parsed before the file is opened, so a
    // typing error does not cost a full load.
    if (a.count() < 2) {
        probeErr("usage: object FILE NUM [--password P]");
        return 2;
    }
    bool numberOk = false;
    const int number = a.at(1).toInt(&numberOk);
    if (!numberOk) {
        probeErr(QString("not an object number: %1").arg(a.at(1)));
        return 2;
    }
    auto parser = openParser(a, &status);
    if (!parser)
        return status;
    // Declared after the parser and therefore released before it when the function returns.
    PdfObjectHolder object(parser->GetObject(number));
    if (!object) {
        probeErr(QString("object %1 cannot be read").arg(number));
        return 1;
    }
    // A stream shows its dictionary only.
    probeOut(pdfSerialized(object.get()) + '\n');
    return 0;
}
