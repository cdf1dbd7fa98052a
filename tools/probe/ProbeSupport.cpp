/*
 * Splits a probe command's arguments into options and positional words, and gives the commands
 * common ways to print results, write pictures, report errors and end. Results go to standard
 * output and messages to standard error, so the output can be piped. A command reads its ProbeArgs
 * first, prints, and may then end through probeFinish, whose effect depends on the batch flag
 * shared in this file. Permission lists and JSON text are converted here too.
 */
#include "ProbeCommandTable.h"
#include "ProbeCommands.h"

#include "core/ProcessExit.h"
#include "pdf/crypt/PdfEncrypt.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>

ProbeArgs::ProbeArgs(const QStringList &args, const QStringList &flags)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // A bare "--" is too short to be an option and counts as positional.
        if (a.startsWith("--") && a.size() > 2) {
            const QString name = a.mid(2);
            m_names << name;
            if (flags.contains(name)) {
                m_values << QString();
            } else if (i + 1 < args.size()) {
                // The next argument is taken as it stands, even if it looks like an option:
                // "--user --pdfa" gives user the value "--pdfa". m_names and m_values must grow
                // together, since value() uses one index for both.
                m_values << args.at(++i);
            } else {
                m_error = QString("option --%1 needs a value").arg(name);
                m_values << QString();
            }
        } else {
            m_positional << a;
        }
    }
}

bool ProbeArgs::has(const QString &name) const
{
    return m_names.contains(name);
}

QString ProbeArgs::value(const QString &name, const QString &fallback) const
{
    // The last of repeated options wins: "--out a --out b" gives b. The fallback serves only an
    // absent option; a flag that is present gives an empty string.
    const qsizetype i = m_names.lastIndexOf(name);
    return i < 0 ? fallback : m_values.at(i);
}

void probeOut(const QByteArray &bytes)
{
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// Calls row from top to bottom, stopping at the first failed write. Each call must fill all w * 3
// bytes, because the buffer starts uninitialized. An empty outName means standard output.
bool probeWritePpm(const QString &outName, int w, int h,
                   const std::function<void(int y, unsigned char *out)> &row)
{
    QFile file(outName);
    if (!outName.isEmpty() && !file.open(QIODevice::WriteOnly)) {
        probeErr("cannot write " + outName);
        return false;
    }
    const QByteArray header
        = "P6\n" + QByteArray::number(w) + " " + QByteArray::number(h) + "\n255\n";
    const qsizetype rowBytes = qsizetype(std::max(w, 0)) * 3;
    // Rows are gathered into bands of about 1 MiB to save write calls. A width of 1000 takes 3000
    // bytes a row, so 349 rows a band; a row above 1 MiB still gets a band of one.
    const int band = int(std::clamp<qsizetype>(
        (qsizetype(1) << 20) / std::max<qsizetype>(rowBytes, 1), 1, std::max(h, 1)));
    QByteArray buffer(rowBytes * band, Qt::Uninitialized);
    const auto put = [&](const char *data, qsizetype size) {
        if (outName.isEmpty())
            return fwrite(data, 1, size_t(size), stdout) == size_t(size);
        return file.write(data, size) == size;
    };
    bool ok = put(header.constData(), header.size());
    for (int y0 = 0; ok && y0 < h; y0 += band) {
        const int rows = std::min(band, h - y0);
        auto *out = reinterpret_cast<unsigned char *>(buffer.data());
        for (int y = y0; y < y0 + rows; ++y, out += rowBytes)
            row(y, out);
        ok = put(buffer.constData(), rowBytes * rows);
    }
    if (ok && !outName.isEmpty())
        ok = file.flush();
    if (!ok)
        probeErr("cannot write " + (outName.isEmpty() ? QString("standard output") : outName));
    return ok;
}

void probeOutLine(const QString &line)
{
    probeOut(line.toUtf8() + '\n');
}

namespace {
bool probeInBatch = false;
}

void probeSetBatch(bool batch)
{
    probeInBatch = batch;
}

// Outside a batch the process is ended here, so a caller's remaining code is not reached. In a
// batch the status is returned, which is why callers write "return probeFinish(...)".
int probeFinish(int status)
{
    if (!probeInBatch)
        exitWithoutTeardown(status);
    return status;
}

void probeErr(const QString &line)
{
    const QByteArray b = line.toUtf8() + '\n';
    fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

QString jsonNumber(double v)
{
    return QString::number(v, 'g', 10);
}

QString twoDecimals(double v)
{
    // std::round takes halves away from zero: 0.125 becomes 12.5, then 13, and prints as 0.13.
    return QString::number(std::round(v * 100) / 100, 'f', 2);
}

QString jsonString(const QString &text)
{
    QString out = "\"";
    for (QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c.unicode() < 0x20)
                out += QString("\\u%1").arg(c.unicode(), 4, 16, QChar('0'));
            else
                out += c;
        }
    }
    return out + "\"";
}

void printProbeUsage()
{
    probeErr("usage: scrivet-probe COMMAND [ARGS...]");
    probeErr("commands:");
    for (const ProbeCommandInfo &c : kProbeCommands)
        probeErr(QString("  scrivet-probe %1").arg(QString::fromLatin1(c.usage)));
}

int refuseOtherProbeCommand(const char *executable, int argc, char **argv)
{
    // A command known to the table gets a pointer to the program that serves it, anything else the
    // full usage; the status is 2 either way.
    if (const ProbeCommandInfo *other = argc >= 2 ? findProbeCommand(argv[1]) : nullptr) {
        probeErr(QString("%1: the command %2 is served by scrivet-probe")
                     .arg(QString::fromLatin1(executable), QString::fromLatin1(other->name)));
        return 2;
    }
    printProbeUsage();
    return 2;
}

namespace {

struct PermissionName
{
    const char *name;
    int flag;
};

const PermissionName kPermissionNames[] = {
    {"print", PdfEncrypt::PermPrint},
    {"modify", PdfEncrypt::PermModify},
    {"copy", PdfEncrypt::PermCopy},
    {"annotate", PdfEncrypt::PermAnnotate},
    {"fill-forms", PdfEncrypt::PermFillForms},
    {"accessibility", PdfEncrypt::PermAccessibility},
    {"assemble", PdfEncrypt::PermAssemble},
    {"print-high", PdfEncrypt::PermPrintHighQuality},
    {"all", PdfEncrypt::PermAll},
    {"none", 0},
};

} // namespace

// Combines the flags of a comma-separated list; blanks around a word are ignored and an empty list
// gives 0. An unknown word gives -1 and is stored in bad, which must not be null. "none" adds no
// bits, so "none,print" equals "print".
int parsePermissions(const QString &list, QString *bad)
{
    int flags = 0;
    for (const QString &word : list.split(',', Qt::SkipEmptyParts)) {
        bool found = false;
        for (const PermissionName &p : kPermissionNames) {
            if (word.trimmed() == QLatin1String(p.name)) {
                flags |= p.flag;
                found = true;
            }
        }
        if (!found) {
            *bad = word;
            return -1;
        }
    }
    return flags;
}
