// Damaged-file opening: small valid files (a classic table, a cross-reference stream with an
// object stream) get random damage, then are opened, repaired when needed, and walked. An
// input that starts with "%PDF" is taken as a whole file instead.
//
// Damage input: a selector byte for the base file, then records of four bytes
// (operation, position high, position low, argument): 0 overwrite one byte, 1 truncate,
// 2 delete argument bytes, 3 insert argument copies of the next byte, 4 overwrite a run of
// digits with argument's digit, 5 duplicate a range of argument bytes at the end.

#include "pdf/PdfParser.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace {

QByteArray classicFile()
{
    QByteArray out = "%PDF-1.4\n";
    QList<int> offsets;
    const char *objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Rotate 90 /Contents [5 0 R 5 0 R] >>",
        "<< /Length 6 0 R >>\nstream\n0 0 m 10 10 l S\nendstream",
        "17",
    };
    for (int i = 0; i < 6; ++i) {
        offsets << int(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const int xrefAt = int(out.size());
    out += "xref\n0 7\n0000000000 65535 f \n";
    for (int o : offsets)
        out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xrefAt)
        + "\n%%EOF\n";
    return out;
}

QByteArray objectStreamFile()
{
    const QByteArray objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>",
    };
    QByteArray header;
    QByteArray body;
    for (int i = 0; i < 3; ++i) {
        header += QByteArray::number(i + 1) + " " + QByteArray::number(body.size()) + " ";
        body += objects[i] + "\n";
    }
    const QByteArray data = header + body;
    QByteArray out = "%PDF-1.5\n";
    const int stmAt = int(out.size());
    out += "4 0 obj\n<< /Type /ObjStm /N 3 /First " + QByteArray::number(header.size())
        + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
        + "\nendstream\nendobj\n";
    const int xrefAt = int(out.size());
    // Records: type, offset (2 bytes), generation or index (1 byte).
    QByteArray records;
    auto record = [&](int type, int field2, int field3) {
        records += char(type);
        records += char((field2 >> 8) & 0xff);
        records += char(field2 & 0xff);
        records += char(field3);
    };
    record(0, 0, 0);
    record(2, 4, 0);
    record(2, 4, 1);
    record(2, 4, 2);
    record(1, stmAt, 0);
    record(1, xrefAt, 0);
    out += "5 0 obj\n<< /Type /XRef /Size 6 /W [1 2 1] /Root 1 0 R /Length "
        + QByteArray::number(records.size()) + " >>\nstream\n" + records
        + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    return out;
}

QByteArray damaged(const uint8_t *data, size_t size)
{
    QByteArray file = (size > 0 && (data[0] & 1)) ? objectStreamFile() : classicFile();
    for (size_t i = 1; i + 4 <= size; i += 4) {
        const int op = data[i] % 6;
        const qsizetype length = file.size();
        if (length == 0)
            break;
        const qsizetype pos = ((data[i + 1] << 8) | data[i + 2]) % length;
        const int arg = data[i + 3];
        switch (op) {
        case 0:
            file[pos] = char(arg);
            break;
        case 1:
            file.truncate(pos);
            break;
        case 2:
            file.remove(pos, arg);
            break;
        case 3:
            file.insert(pos, QByteArray(arg % 64 + 1, i + 4 < size ? char(data[i + 4]) : ' '));
            break;
        case 4:
            for (qsizetype p = pos; p < length && file[p] >= '0' && file[p] <= '9'; ++p)
                file[p] = char('0' + arg % 10);
            break;
        case 5:
            file += file.mid(pos, arg);
            break;
        }
    }
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const bool whole
        = size >= 4 && data[0] == '%' && data[1] == 'P' && data[2] == 'D' && data[3] == 'F';
    const QByteArray file = whole
        ? QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))
        : damaged(data, size);
    const QString path = QString("/tmp/scrivet-fuzz-repair-%1.pdf").arg(qint64(::getpid()));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    out.write(file);
    out.close();
    {
        PdfParser parser(path, QString());
        if (parser.IsLoaded()) {
            for (int i = 0; i < parser.GetPageCount(); ++i) {
                parser.GetPageMediaBox(i);
                QVector<PdfObject *> contents;
                parser.GetPageContents(i, contents);
                for (PdfObject *c : contents)
                    PdfObject::Release(c);
            }
            const int entries = std::min(parser.GetXRefSize(), 2000);
            for (int n = 0; n < entries; ++n)
                PdfObject::Release(parser.GetObject(n));
        }
    }
    QFile::remove(path);
    return 0;
}
