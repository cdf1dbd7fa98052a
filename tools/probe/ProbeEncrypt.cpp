// scrivet-probe encrypt IN OUT --user U --owner O --perms LIST [--type 2|3|4] [--bits N]
//                          [--password P]
// Re-writes a PDF file encrypted the way the PDF writer encrypts: every object of the input
// with its strings and streams encrypted under the object's key, then a new
// cross-reference table and a trailer with /Encrypt and /ID. A minimal writer of the
// probe's own: objects are copied as they are, streams keep their filters.
#include "ProbeCommands.h"

#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"
#include "pdf/PdfSerializer.h"
#include "pdf/StreamDevice.h"
#include "pdf/crypt/PdfEncrypt.h"

#include <QSaveFile>

namespace {

class EncryptingWriter
{
public:
    EncryptingWriter(PdfParser &parser, PdfEncrypt &enc)
        : m_parser(parser)
        , m_enc(enc)
    {
    }

    // One value, or a stream's dictionary with the given /Length; strings are encrypted
    // with the key of object (number, generation).
    QByteArray value(const PdfObject *o, int number, int generation, qint64 streamLength = -1)
    {
        PdfSerializeOptions options;
        options.hexStrings = true;
        options.streamLength = streamLength;
        options.stringFilter = [&](const QByteArray &plain) {
            return m_enc.EncryptBuffer(number, generation, plain);
        };
        return pdfSerialized(o, options);
    }

    // The whole "n g obj ... endobj" of one object, or empty when it is left out.
    QByteArray object(int number, int generation)
    {
        PdfObjectHolder holder(m_parser.GetObject(number));
        const PdfObject *o = holder.get();
        if (!o)
            return {};
        QByteArray body;
        if (o->IsStream()) {
            auto *stream = const_cast<PdfStream *>(static_cast<const PdfStream *>(o));
            if (PdfObject::IsNameOf(stream->GetKey("Type"), "XRef")
                || PdfObject::IsNameOf(stream->GetKey("Type"), "ObjStm"))
                return {}; // their objects are written one by one; the table is new
            // The stored bytes, decrypted but unfiltered: the dictionary keeps its /Filter.
            m_parser.ReadRawStreamData(stream);
            QByteArray raw;
            stream->GetData(raw);
            const QByteArray cipher = m_enc.EncryptBuffer(number, generation, raw);
            body = value(stream, number, generation, cipher.size()) + "\nstream\n" + cipher
                + "\nendstream";
        } else {
            body = value(o, number, generation);
        }
        return QByteArray::number(number) + ' ' + QByteArray::number(generation) + " obj\n" + body
            + "\nendobj\n";
    }

private:
    PdfParser &m_parser;
    PdfEncrypt &m_enc;
};

} // namespace

int probeEncrypt(const QStringList &args)
{
    const ProbeArgs a(args);
    if (!a.ok() || a.count() != 2) {
        probeErr("usage: scrivet-probe encrypt IN OUT --user U --owner O --perms LIST "
                 "[--type 2|3|4|5] [--bits N] [--password P]");
        probeErr("permissions: print, modify, copy, annotate, fill-forms, accessibility, "
                 "assemble, print-high, all, none");
        return 2;
    }
    QString bad;
    const int flags = parsePermissions(a.value("perms", "all"), &bad);
    if (flags < 0) {
        probeErr(QString("unknown permission: %1").arg(bad));
        return 2;
    }
    const QString user = a.value("user");
    const QString owner = a.value("owner");
    const int type = a.value("type", "3").toInt();
    for (const QString &password : {user, owner}) {
        const QString problem = PdfEncrypt::PasswordProblem(password, type);
        if (!problem.isEmpty()) {
            probeErr(problem);
            return 2;
        }
    }

    PdfParser parser(a.at(0), a.value("password"));
    if (!parser.IsLoaded()) {
        const QString problem = parser.EncryptionProblem();
        probeErr(parser.OpenResult() == 1 ? QString("password needed: %1").arg(a.at(0))
                                          : QString("unreadable: %1 %2").arg(a.at(0), problem));
        return 1;
    }

    // The handler: type 3 with a 128-bit key unless asked otherwise (type 5 is AES-256).
    PdfEncrypt enc(type, a.value("bits", "128").toInt());
    // The writer's identifier: the last 16 of the 32 lower-case hex digits of a fresh id.
    const QByteArray id = PdfEncrypt::GenerateDocumentId().toHex().right(16);
    enc.GenerateEncryptionKey(user, owner, flags, id);

    QByteArray out = "%PDF-1.7\n%ZQV-2.2\n";
    EncryptingWriter writer(parser, enc);
    const int size = parser.GetXRefSize();
    std::vector<qint64> offsets(size_t(size) + 1, -1);
    std::vector<int> generations(size_t(size) + 1, 0);

    PdfObject *trailer = parser.GetTrailer();
    PdfObject *oldEncrypt = trailer ? PdfObject::Lookup(trailer, "Encrypt") : nullptr;
    const int oldEncryptNumber
        = oldEncrypt && oldEncrypt->IsReference() ? oldEncrypt->objectNumber : -1;

    for (int n = 1; n < size; ++n) {
        const PdfXRefEntry e = parser.GetXRefEntry(n);
        if ((e.type != 1 && e.type != 2) || n == oldEncryptNumber)
            continue;
        const int generation = e.type == 1 ? e.b : 0;
        const QByteArray text = writer.object(n, generation);
        if (text.isEmpty())
            continue;
        offsets[size_t(n)] = out.size();
        generations[size_t(n)] = generation;
        out += text;
    }
    const int encryptNumber = size;
    offsets[size_t(encryptNumber)] = out.size();
    out += QByteArray::number(encryptNumber) + " 0 obj\n" + enc.EncryptDictionary() + "\nendobj\n";

    const qint64 xrefOffset = out.size();
    out += "xref\n0 " + QByteArray::number(size + 1) + "\n0000000000 65535 f \n";
    for (int n = 1; n <= size; ++n) {
        if (offsets[size_t(n)] < 0) {
            out += "0000000000 00000 f \n";
        } else {
            out += QByteArray::number(offsets[size_t(n)]).rightJustified(10, '0') + ' '
                + QByteArray::number(generations[size_t(n)]).rightJustified(5, '0') + " n \n";
        }
    }
    const QByteArray idHex = '<' + id.toHex() + '>';
    out += "trailer\n<</Size " + QByteArray::number(size + 1);
    for (const char *key : {"Root", "Info"}) {
        PdfObject *v = trailer ? PdfObject::Lookup(trailer, key) : nullptr;
        if (v && v->IsReference())
            out += QByteArray("/") + key + ' ' + QByteArray::number(v->objectNumber) + ' '
                + QByteArray::number(std::max(v->generation, 0)) + " R";
    }
    out += "/Encrypt " + QByteArray::number(encryptNumber) + " 0 R";
    out += "/ID [" + idHex + idHex + "]>>\nstartxref\n" + QByteArray::number(xrefOffset)
        + "\n%%EOF\n";

    QSaveFile file(a.at(1));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        probeErr(QString("cannot write %1").arg(a.at(1)));
        return 1;
    }
    return 0;
}
