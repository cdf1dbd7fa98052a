// Comparisons of what PdfParser reads from an encrypted file with what qpdf reads.
#include "QpdfOracle.h"

#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace testsupport;

// Every object of the file as qpdf reads it with the password (raw stream data, decrypted).
QJsonObject qpdfObjects(const QString &file, const QString &password)
{
    const ToolResult r = runTool("qpdf",
                                 {"--password=" + password, "--json", "--json-key=qpdf",
                                  "--json-stream-data=inline", "--decode-level=none", file});
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.err.constData(); // 3: warnings
    const QJsonArray qpdf = QJsonDocument::fromJson(r.out).object().value("qpdf").toArray();
    return qpdf.at(1).toObject();
}

// A small two-page file with an Info dictionary, an XMP metadata stream and two content
// streams; the offsets of its table are computed as it is written.
QByteArray encryptionTestPdf()
{
    const QByteArray content1 = "BT /F1 24 Tf 72 700 Td (Hello encrypted world) Tj ET\n";
    const QByteArray content2 = "BT /F1 12 Tf 72 600 Td (Second page) Tj ET\n";
    const QByteArray xmp = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>"
                           "<?xpacket end=\"w\"?>";
    auto stream = [](const QByteArray &dict, const QByteArray &data) {
        return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
            + "\nendstream";
    };
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R /Metadata 8 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
        "/Resources << /Font << /F1 7 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Rotate 90 /Contents 6 0 R "
        "/Resources << /Font << /F1 7 0 R >> >> >>",
        stream("", content1),
        stream("", content2),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        stream("/Type /Metadata /Subtype /XML", xmp),
        "<< /Title (Secret title) /Author (Crypt Tester) /Keywords <00ff10e9> >>",
    };
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1)
        + " /Root 1 0 R /Info 9 0 R /ID [<00112233445566778899aabbccddeeff>"
          "<00112233445566778899aabbccddeeff>] >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

namespace {

// Compares every string below a value with qpdf's form of it ("u:" text, "b:" hex bytes).
void compareStrings(const PdfObject *ours, const QJsonValue &theirs, const QString &where)
{
    if (!ours)
        return;
    if (ours->IsString()) {
        const QString t = theirs.toString();
        const auto *s = static_cast<const PdfString *>(ours);
        if (t.startsWith("b:"))
            EXPECT_EQ(s->bytes.toHex(), t.mid(2).toLatin1()) << qPrintable(where);
        else
            EXPECT_EQ(PdfString::TextFromBytes(s->bytes), t.mid(2)) << qPrintable(where);
    } else if (ours->type == PdfTypeArray) {
        const auto &items = static_cast<const PdfArray *>(ours)->items;
        const QJsonArray a = theirs.toArray();
        for (int i = 0; i < items.size() && i < a.size(); ++i)
            compareStrings(items[i], a.at(i), where + QString("[%1]").arg(i));
    } else if (ours->type == PdfTypeDictionary) {
        const QJsonObject o = theirs.toObject();
        const auto &entries = static_cast<const PdfDictionary *>(ours)->entries;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            compareStrings(it.value(), o.value("/" + it.key()), where + "/" + it.key());
    }
}

} // namespace

QByteArray rawStreamData(PdfParser &parser, PdfStream *stream)
{
    // The stored bytes again, decrypted with the stream's own object key, unfiltered.
    parser.ReadRawStreamData(stream);
    QByteArray data;
    stream->GetData(data);
    return data;
}

// Opens the file with the password and checks every string and every stream's raw data
// against qpdf.
void compareWithQpdf(const QString &file, const QString &password, int minStreams)
{
    SCOPED_TRACE(qPrintable(file + " with \"" + password + "\""));
    PdfParser parser(file, password);
    ASSERT_TRUE(parser.IsLoaded());
    const QJsonObject theirs = qpdfObjects(file, password);
    int streams = 0;
    for (auto it = theirs.constBegin(); it != theirs.constEnd(); ++it) {
        if (!it.key().startsWith("obj:"))
            continue;
        const int number = it.key().mid(4).section(' ', 0, 0).toInt();
        const QJsonObject entry = it.value().toObject();
        PdfObjectHolder ours(parser.GetObject(number));
        ASSERT_TRUE(ours) << number;
        if (entry.contains("stream")) {
            ASSERT_TRUE(ours->IsStream()) << number;
            auto *stream = static_cast<PdfStream *>(ours.get());
            const QByteArray data = rawStreamData(parser, stream);
            const QJsonObject s = entry.value("stream").toObject();
            if (s.value("dict").toObject().value("/Type").toString() == "/XRef")
                continue; // never encrypted, and qpdf rewrites them
            EXPECT_EQ(data, QByteArray::fromBase64(s.value("data").toString().toLatin1()))
                << "stream " << number;
            ++streams;
            compareStrings(stream->dict, s.value("dict"), QString::number(number));
        } else {
            // The encryption dictionary too: its strings are stored in clear.
            compareStrings(ours.get(), entry.value("value"), QString::number(number));
        }
    }
    EXPECT_GE(streams, minStreams);
}
