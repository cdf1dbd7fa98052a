#include "pdf/PdfParser.h"
#include "LogCapture.h"
#include "PdfFixtures.h"
#include "pdf/PdfRecords.h"
#include "pdf/PdfTokenizer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

namespace {

std::unique_ptr<PdfParser> openBytes(const QByteArray &bytes, const QString &password = {})
{
    static int serial = 0;
    const QString path = testsupport::tempDir() + QString("/f%1.pdf").arg(++serial);
    if (!testsupport::writeFile(path, bytes))
        return nullptr;
    return std::make_unique<PdfParser>(path, password);
}

// Parses one value from bytes through a memory-mode parser.
PdfObject *parseValue(PdfParser &p)
{
    return p.ParseObject();
}

std::unique_ptr<PdfParser> memoryParser(const QByteArray &bytes)
{
    return std::make_unique<PdfParser>(bytes.constData(), int(bytes.size()));
}

QByteArray streamData(PdfObject *o)
{
    QByteArray out;
    if (o && o->IsStream())
        static_cast<PdfStream *>(o)->GetData(out);
    return out;
}

} // namespace

TEST(PdfParserObjects, StreamKeywordAndDataOffset)
{
    struct Case
    {
        QByteArray input;
        bool stream;
        int offset; // data offset, or the input position after the dictionary
    };
    const Case cases[] = {
        {"<< /A 1 >>stream\r\nDATA", true, 18},
        {"<< /A 1 >>stream\nDATA", true, 17},
        {"<< /A 1 >>stream\rDATA", true, 17},
        {"<< /A 1 >>stream \nDATA", true, 18},
        // The rest of the keyword's line is not data.
        {"<< /A 1 >>stream \r\nDATA", true, 19},
        {"<< /A 1 >>stream\t(x) Tj\nDATA", true, 24},
        {"<< /A 1 >>stream%c\r\rDATA", true, 19},
        // Comments between the dictionary and the keyword are passed over, as other readers
        // do; a dictionary followed by a comment and no keyword stays a dictionary.
        {"<< /A 1 >>%c\nstream\nDATA", true, 20},
        {"<< /A 1 >>\n% a note\r\n%\nstream\nDATA", true, 30},
        {"<< /A 1 >>%c\n5", false, 10},
        {"<< /A 1 >> 5", false, 10},
    };
    for (const Case &c : cases) {
        auto p = memoryParser(c.input);
        std::unique_ptr<PdfObject> o(parseValue(*p));
        ASSERT_TRUE(o) << c.input.constData();
        EXPECT_EQ(o->IsStream(), c.stream) << c.input.constData();
        if (c.stream)
            EXPECT_EQ(static_cast<PdfStream *>(o.get())->dataOffset, c.offset);
        else
            EXPECT_EQ(p->GetInputPosition(), c.offset) << c.input.constData();
        EXPECT_DOUBLE_EQ(PdfObject::LookupNumber(o.get(), "A"), 1);
    }
}

TEST(PdfParserObjects, ContainersAndTheirErrors)
{
    {
        auto p = memoryParser("[1 null /N (s) <41> true 3 0 R endobj]");
        std::unique_ptr<PdfObject> a(p->ParseObject());
        ASSERT_TRUE(PdfObject::IsArray(a.get()));
        ASSERT_EQ(a->ArraySize(), 8);
        EXPECT_TRUE(a->GetItem(1)->IsNull());
        EXPECT_TRUE(static_cast<PdfString *>(a->GetItem(4))->hex);
        EXPECT_TRUE(a->GetItem(6)->IsReference());
        EXPECT_EQ(a->GetItem(6)->objectNumber, 3);
        EXPECT_EQ(a->GetItem(7)->type, PdfLiteralKeyword);
        EXPECT_FALSE(static_cast<PdfNumber *>(a->GetItem(0))->integer);
    }
    {
        auto p = memoryParser("[1 2");
        std::unique_ptr<PdfObject> a(p->ParseObject());
        EXPECT_EQ(PdfObject::ArrayLength(a.get()), 2);
    }
    {
        // Nested arrays keep their own items, in order, however they interleave.
        auto p = memoryParser("[1 [2 [3 4] 5 << /K [6] >>] [] 7 [8 0 R]]");
        std::unique_ptr<PdfObject> a(p->ParseObject());
        ASSERT_EQ(PdfObject::ArrayLength(a.get()), 5);
        EXPECT_EQ(PdfObject::ArrayNumber(a.get(), 0), 1);
        const PdfObject *inner = a->GetItem(1);
        ASSERT_EQ(PdfObject::ArrayLength(inner), 4);
        EXPECT_EQ(PdfObject::ArrayNumber(inner, 0), 2);
        EXPECT_EQ(PdfObject::ArrayLength(inner->GetItem(1)), 2);
        EXPECT_EQ(PdfObject::ArrayNumber(inner->GetItem(1), 1), 4);
        EXPECT_EQ(PdfObject::ArrayNumber(inner, 2), 5);
        EXPECT_EQ(PdfObject::ArrayLength(inner->GetItem(3)->GetKey("K")), 1);
        EXPECT_TRUE(PdfObject::IsArray(a->GetItem(2)));
        EXPECT_EQ(PdfObject::ArrayLength(a->GetItem(2)), 0);
        EXPECT_EQ(PdfObject::ArrayNumber(a.get(), 3), 7);
        EXPECT_EQ(a->GetItem(4)->GetItem(0)->objectNumber, 8);
        // The parser goes on with the next value as before.
        std::unique_ptr<PdfObject> b(memoryParser("[[1] 2] [3]")->ParseObject());
        EXPECT_EQ(PdfObject::ArrayLength(b.get()), 2);
    }
    {
        LogCapture log;
        auto p = memoryParser("[1 >> 2]");
        std::unique_ptr<PdfObject> a(p->ParseObject());
        EXPECT_EQ(PdfObject::ArrayLength(a.get()), 1);
        EXPECT_TRUE(LogCapture::contains("PdfParser::ParseArray: Unexpected '>>'."));
    }
    {
        LogCapture log;
        auto p = memoryParser("<< /A 1 /B >>");
        std::unique_ptr<PdfObject> d(p->ParseObject());
        EXPECT_TRUE(d->GetKey("A"));
        EXPECT_FALSE(d->GetKey("B"));
        EXPECT_TRUE(LogCapture::contains("PdfParser::ParseDictionary: Unexpected '>>'."));
    }
    {
        LogCapture log;
        auto p = memoryParser("<< /A ] /B 2 >>");
        std::unique_ptr<PdfObject> d(p->ParseObject());
        EXPECT_FALSE(d->GetKey("A"));
        EXPECT_TRUE(LogCapture::contains("PdfParser::ParseDictionary: Unexpected ']'."));
    }
    {
        // A stray simple value where a key belongs (a number, a reference, a reference's
        // extra "0 R") is skipped and the keys after it count; any other token that is
        // not a name ends the keys. A repeated key keeps the later value; a bare keyword
        // value is held as a literal.
        LogCapture log;
        auto p = memoryParser("<< /A 1 /A 2 /K word 5 /X 1 0 R 0 R /C 3 [ /D 4 >>");
        std::unique_ptr<PdfObject> d(p->ParseObject());
        EXPECT_DOUBLE_EQ(PdfObject::KeyNumber(d.get(), "A"), 2);
        EXPECT_EQ(d->GetKey("K")->type, PdfLiteralKeyword);
        EXPECT_EQ(d->GetKey("X")->objectNumber, 1);
        EXPECT_DOUBLE_EQ(PdfObject::KeyNumber(d.get(), "C"), 3);
        EXPECT_FALSE(d->GetKey("D"));
        // One line for the dictionary, however many values it skipped.
        EXPECT_EQ(LogCapture::lines().count(
                      "PdfParser::ParseDictionary: Dictionary key must be a name; skipped."),
                  1);
    }
    {
        auto p = memoryParser("/W 10 /H 5 /F /AHx ID xyz");
        std::unique_ptr<PdfObject> d(p->ParseInlineImageDict());
        EXPECT_TRUE(PdfObject::IsNameOf(d->GetKey("Subtype"), "Image"));
        EXPECT_TRUE(PdfObject::IsNameOf(d->GetKey("Filter", "F"), "AHx"));
        EXPECT_FALSE(p->IsLoaded());
    }
}

TEST(PdfParserObjects, DeepNestingIsCutOff)
{
    for (const char open : {'[', '<'}) {
        QByteArray deep;
        for (int i = 0; i < 100000; ++i)
            deep += open == '[' ? "[" : "<</A ";
        auto p = memoryParser(deep);
        std::unique_ptr<PdfObject> o(p->ParseObject()); // must return, not overflow the stack
        EXPECT_TRUE(o);
    }
}

TEST(PdfParserResolve, EntriesAndReferences)
{
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R >>";
    objects[4] = "(four)";
    objects[6] = "<< /Length 8 0 R >>\nstream\n0123456789\nendstream";
    objects[7] = "<< /Length 999999 >>\nstream\nabc\nendstream";
    objects[8] = "10";
    objects[9] = "<< /Length 9 0 R >>\nstream\nxyz\nendstream";
    objects[10] = "<< >>\nstream\nno length\nendstream";
    QByteArray file = pdffixture::build(objects, "/Root 1 0 R");
    // Entry 5 points at object 4's header: number 5 has no object (as other readers take it),
    // and object 4 still reads through its own entry.
    const qsizetype at4 = file.indexOf("4 0 obj");
    file.replace(file.indexOf("0000000000 65535 f \n", file.indexOf("xref") + 30), 20,
                 QByteArray::number(at4).rightJustified(10, '0') + " 00000 n \n");
    auto p = openBytes(file);
    ASSERT_TRUE(p->IsLoaded());

    {
        LogCapture log;
        EXPECT_EQ(p->GetObject(5), nullptr);
        EXPECT_TRUE(LogCapture::contains(
            "PdfParser::ParseSingleObject: Object 4 found where object 5 was expected."));
    }
    PdfObjectHolder four(p->GetObject(4));
    ASSERT_TRUE(four);
    EXPECT_EQ(four->objectNumber, 4);
    EXPECT_EQ(PdfObject::TextOf(four.get()), "four");

    PdfIndirectReference minusOne(-1, 0);
    PdfIndirectReference beyond(1000, 0);
    EXPECT_EQ(p->Resolve(&minusOne), nullptr);
    EXPECT_EQ(p->Resolve(&beyond), nullptr);
    EXPECT_EQ(p->GetObject(0), nullptr); // free entry
    PdfNumber direct(3.0);
    EXPECT_EQ(p->Resolve(&direct), &direct);
    EXPECT_EQ(p->Resolve(nullptr), nullptr);

    PdfObjectHolder six(p->GetObject(6));
    EXPECT_EQ(streamData(six.get()), "0123456789");
    PdfObjectHolder seven(p->GetObject(7)); // /Length past the end: the data end at endstream
    ASSERT_TRUE(seven);
    EXPECT_EQ(streamData(seven.get()), "abc");
    {
        LogCapture log;
        PdfObjectHolder nine(p->GetObject(9)); // /Length refers to the stream itself
        ASSERT_TRUE(nine);
        EXPECT_FALSE(LogCapture::lines().isEmpty());
    }
    PdfObjectHolder ten(p->GetObject(10)); // no /Length: up to "endstream"
    EXPECT_EQ(streamData(ten.get()), "no length");

    PdfObject dict(PdfTypeDictionary);
    PdfDictionary d;
    d.SetKey("N", new PdfIndirectReference(8, 0));
    d.SetKey("R", new PdfIndirectReference(4, 0));
    EXPECT_EQ(p->GetInt(&d, "N"), 10);
    EXPECT_EQ(p->GetInt(&d, "R"), 0);
    EXPECT_EQ(p->GetInt(&d, "X", "N"), 10);
}

TEST(PdfParserResolve, StreamsWithoutDataReadThemLater)
{
    const QByteArray plain(5000, 'p');
    const QByteArray z = qCompress(plain).mid(4);
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /S0 10 0 R /S1 11 0 R "
                 "/S2 12 0 R /S3 13 0 R /S4 14 0 R >> >> >>";
    const QList<QByteArray> heads = {
        "/Filter /FlateDecode",
        "/Filter [/Fl] /DecodeParms [null]",
        "/Filter /FlateDecode /DecodeParms << /Predictor 1 >>",
        "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5000 >>",
        "/Filter [/ASCIIHexDecode /FlateDecode]",
    };
    for (int i = 0; i < heads.size(); ++i) {
        QByteArray data = z;
        if (i == 3) // one PNG "None" row tag before the row
            data = qCompress('\0' + plain).mid(4);
        if (i == 4)
            data = z.toHex() + '>';
        objects[10 + i]
            = "<< " + heads.at(i) + " /Length 20 0 R >>\nstream\n" + data + "\nendstream";
    }
    objects[20] = "0"; // a wrong indirect /Length: the data end at endstream
    for (const bool encrypt : {false, true}) {
        SCOPED_TRACE(encrypt ? "encrypted" : "plain");
        QByteArray file = pdffixture::build(objects, "/Root 1 0 R");
        if (encrypt) {
            REQUIRE_TOOL("qpdf");
            const QString in = testsupport::tempDir() + "/withoutdata.pdf";
            const QString out = testsupport::tempDir() + "/withoutdata-aes.pdf";
            ASSERT_TRUE(testsupport::writeFile(in, file));
            const auto r
                = testsupport::runTool("qpdf", {"--encrypt", "u", "o", "256", "--", in, out});
            ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.err.constData();
            file = testsupport::readFile(out);
        }
        auto p = openBytes(file, encrypt ? "u" : QString());
        ASSERT_TRUE(p && p->IsLoaded());
        // The writer of the encrypted copy may number the objects anew: they are reached
        // through the page.
        PdfObjectHolder resources(p->Resolve(p->GetPageResources(0)));
        PdfObjectHolder xobjects(p->Resolve(PdfObject::Lookup(resources.get(), "XObject")));
        for (int i = 0; i < heads.size(); ++i) {
            SCOPED_TRACE(heads.at(i).constData());
            PdfObject *ref = PdfObject::Lookup(xobjects.get(), QString("S%1").arg(i));
            ASSERT_TRUE(ref && ref->IsReference());
            PdfObjectHolder bare(p->ResolveWithoutData(ref));
            ASSERT_TRUE(bare && bare->IsStream());
            auto *stream = static_cast<PdfStream *>(bare.get());
            EXPECT_EQ(stream->data, nullptr);
            EXPECT_EQ(stream->objectNumber, ref->objectNumber);
            if (!encrypt) {
                EXPECT_EQ(p->IsPlainFlate(stream), i < 3);
            }
            p->LoadStreamData(stream);
            EXPECT_EQ(streamData(bare.get()), plain);
            // Undecoded: the stored bytes.
            if (!encrypt && i == 0) {
                PdfObjectHolder raw(p->ResolveWithoutData(ref));
                p->LoadStreamData(static_cast<PdfStream *>(raw.get()), false);
                EXPECT_EQ(streamData(raw.get()), z);
            }
            // The next Resolve reads data again.
            PdfObjectHolder whole(p->Resolve(ref));
            EXPECT_EQ(streamData(whole.get()), plain);
        }
    }
}

// PNG rows whose tag no PNG filter has are kept as stored. That is one cause, however many
// streams of the file have such rows: one line names the first stream, the rest stay quiet.
TEST(PdfParserResolve, UnknownPngRowTagsAreLoggedOncePerFile)
{
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [] /Count 0 >>";
    const QByteArray rows("\x09"
                          "ab"
                          "\x09"
                          "cd",
                          6);
    for (const int number : {10, 11, 12})
        objects[number] = "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 2 >> "
                          "/Length "
            + QByteArray::number(qCompress(rows).size() - 4) + " >>\nstream\n"
            + qCompress(rows).mid(4) + "\nendstream";
    auto p = openBytes(pdffixture::build(objects, "/Root 1 0 R"));
    ASSERT_TRUE(p && p->IsLoaded());
    LogCapture log;
    for (const int number : {10, 11, 12}) {
        PdfIndirectReference ref(number, 0);
        PdfObjectHolder stream(p->Resolve(&ref));
        EXPECT_EQ(streamData(stream.get()), "abcd");
    }
    QMutexLocker lock(&LogCapture::mutex());
    const QStringList lines = LogCapture::lines().filter("unknown PNG filter tag");
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.first().contains("object 10:")) << lines.first().toStdString();
}

TEST(PdfParserResolve, ObjectStreams)
{
    // An uncompressed object stream holding objects 10 and 11, and a cross-reference stream
    // without filters that lists them.
    const QByteArray objData = "10 0 11 6 (ten) [11 1]";
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /Title 10 0 R >>";
    objects[4] = "<< /Type /ObjStm /N 2 /First 10 /Length " + QByteArray::number(objData.size())
        + " >>\nstream\n" + objData + "\nendstream";
    QByteArray file = "%PDF-1.5\n";
    QMap<int, qsizetype> offsets;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        offsets[it.key()] = file.size();
        file += QByteArray::number(it.key()) + " 0 obj\n" + it.value() + "\nendobj\n";
    }
    // Records of /W [1 2 1]: type, field 2 (offset or stream number), field 3.
    QByteArray records;
    auto rec = [&](int type, int f2, int f3) {
        records += char(type);
        records += char(f2 >> 8);
        records += char(f2 & 0xff);
        records += char(f3);
    };
    rec(0, 0, 255);
    for (int n = 1; n <= 4; ++n)
        rec(1, int(offsets[n]), 0);
    rec(1, int(file.size()), 0); // 5: the cross-reference stream itself
    for (int n = 6; n <= 9; ++n)
        rec(0, 0, 0);
    rec(2, 4, 0); // 10: object stream 4, index 0
    rec(2, 4, 1); // 11: index 1
    rec(2, 4, 5); // 12: index 5, beyond /N
    const qsizetype xrefAt = file.size();
    file += "5 0 obj\n<< /Type /XRef /Size 13 /W [1 2 1] /Root 1 0 R /Length "
        + QByteArray::number(records.size()) + " >>\nstream\n" + records
        + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";

    auto p = openBytes(file);
    ASSERT_TRUE(p->IsLoaded());
    EXPECT_EQ(p->GetXRefEntry(10).type, 2);
    EXPECT_EQ(p->GetXRefEntry(10).b, 4);
    EXPECT_EQ(p->GetXRefEntry(11).a, 1);
    for (int round = 0; round < 2; ++round) {
        PdfObjectHolder ten(p->GetObject(10));
        ASSERT_TRUE(ten);
        EXPECT_EQ(PdfObject::TextOf(ten.get()), "ten");
        EXPECT_EQ(ten->objectNumber, 10);
        EXPECT_EQ(ten->generation, 0);
        PdfObjectHolder eleven(p->GetObject(11));
        ASSERT_TRUE(PdfObject::IsArray(eleven.get()));
        EXPECT_EQ(eleven->ArraySize(), 2);
        LogCapture log;
        EXPECT_EQ(p->GetObject(12), nullptr);
        EXPECT_TRUE(LogCapture::contains("PdfParser::ParseOneObjStm: Error reading ObjStm."));
    }
    // Decoded once, indexed once.
    ASSERT_EQ(p->GetCachedObjectStreamCount(), 1);
    const PdfStream *cached = p->GetCachedObjectStream(4);
    EXPECT_TRUE(cached->offsetsCached);
    EXPECT_EQ(cached->offsets, (QList<int> {10, 16}));
}

TEST(PdfParserResolve, ObjectStreamWhoseLengthLivesInsideItself)
{
    const QByteArray objData = "10 0 11 3 5 ";
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [] /Count 0 >>";
    objects[4]
        = "<< /Type /ObjStm /N 2 /First 8 /Length 11 0 R >>\nstream\n" + objData + "\nendstream";
    QByteArray file = pdffixture::build(objects, "/Root 1 0 R /Size 12");
    // Entries 10 and 11 point into object stream 4 (written as a hybrid-free table by
    // hand: the classic table cannot say "in an object stream", so a stream section does).
    const qsizetype at4 = file.indexOf("4 0 obj");
    QByteArray records;
    auto rec = [&](int type, int f2, int f3) {
        records += char(type);
        records += char(f2 >> 8);
        records += char(f2 & 0xff);
        records += char(f3);
    };
    rec(1, int(at4), 0);
    rec(2, 4, 0);
    rec(2, 4, 1);
    const qsizetype streamAt = file.size();
    file += "20 0 obj\n<< /Type /XRef /Size 12 /Index [4 1 10 2] /W [1 2 1] /Length "
        + QByteArray::number(records.size()) + " >>\nstream\n" + records + "\nendstream\nendobj\n";
    file.replace("/Size 12 >>", "/Size 12 /XRefStm " + QByteArray::number(streamAt) + " >>");
    auto p = openBytes(file);
    ASSERT_TRUE(p->IsLoaded());
    PdfObjectHolder ten(p->GetObject(10)); // must end, whatever it yields
    PdfObjectHolder eleven(p->GetObject(11));
    SUCCEED();
}

TEST(PdfParserXRef, IncrementalUpdatesAndQuirks)
{
    const QByteArray base = pdffixture::simpleDocument({"/MediaBox [0 0 100 100]"});
    const QByteArray updated
        = pdffixture::update(base, {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"}},
                             "/Root 1 0 R /Size 4");
    auto p = openBytes(updated);
    ASSERT_TRUE(p->IsLoaded());
    EXPECT_FLOAT_EQ(p->GetPageMediaBox(0).x1, 200);

    // A subsection "1 4" whose first entry is object 0's free entry covers 0 to 3.
    QByteArray quirk = base;
    quirk.replace("xref\n0 4\n", "xref\n1 4\n");
    auto q = openBytes(quirk);
    ASSERT_TRUE(q->IsLoaded());
    EXPECT_EQ(q->GetXRefEntry(0).type, 0);
    EXPECT_EQ(q->GetXRefEntry(3).type, 1);

    // A /Prev that points back at the newest table ends.
    const QByteArray full = pdffixture::update(base,
                                               {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                                {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                                {3, "<< /Type /Page /Parent 2 0 R >>"}},
                                               "/Root 1 0 R /Size 4");
    QByteArray loop = full;
    const QByteArray newest = QByteArray::number(pdffixture::lastStartXref(full));
    const QByteArray oldPrev = "/Prev " + QByteArray::number(pdffixture::lastStartXref(base));
    ASSERT_LE(newest.size(), oldPrev.size() - 6);
    loop.replace(oldPrev, "/Prev " + newest.rightJustified(oldPrev.size() - 6, '0'));
    LogCapture log;
    auto l = openBytes(loop);
    EXPECT_TRUE(l->IsLoaded());
    EXPECT_TRUE(LogCapture::contains("PdfParser::ParseXRef: Loop in the /Prev chain."));

    // A wrong startxref offset: the table is found by searching for "xref".
    QByteArray moved = base;
    const QByteArray sx = "startxref\n" + QByteArray::number(pdffixture::lastStartXref(base));
    moved.replace(sx, "startxref\n" + QByteArray(sx.size() - 10, '9'));
    auto m = openBytes(moved);
    EXPECT_TRUE(m->IsLoaded());
}

TEST(PdfParserXRef, HostileSizesAreCapped)
{
    const QByteArray base = pdffixture::simpleDocument({""});
    QByteArray huge = base;
    huge.replace("/Size 4", "/Size 2000000000");
    auto p = openBytes(huge);
    ASSERT_TRUE(p->IsLoaded());
    EXPECT_LE(p->GetXRefSize(), PdfParser::maxObjectNumbers);

    QByteArray bigSub = base;
    bigSub.replace("xref\n0 4\n", "xref\n0 400000000\n");
    LogCapture log;
    auto q = openBytes(bigSub);
    // The table is refused; the repair rebuilds it from the objects themselves.
    EXPECT_TRUE(q->IsLoaded());
    EXPECT_TRUE(q->IsRepaired());
    EXPECT_LE(q->GetXRefSize(), 4);
}

TEST(PdfParserXRef, VersionAndHeader)
{
    struct Case
    {
        QByteArray catalogExtra;
        QString version;
    };
    const Case cases[] = {{"/Version /1.7", "1.7"}, {"/Version /1.3", "1.4"}, {"", "1.4"}};
    for (const Case &c : cases) {
        QByteArray file = pdffixture::simpleDocument({""});
        file.replace("/Type /Catalog", "/Type /Catalog " + c.catalogExtra);
        // Keep offsets valid: rebuild from the objects instead of patching bytes.
        QMap<int, QByteArray> objects;
        objects[1] = "<< /Type /Catalog /Pages 2 0 R " + c.catalogExtra + " >>";
        objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
        objects[3] = "<< /Type /Page /Parent 2 0 R >>";
        auto p = openBytes(pdffixture::build(objects, "/Root 1 0 R"));
        ASSERT_TRUE(p->IsLoaded());
        EXPECT_EQ(p->GetVersion(), c.version);
    }
    QByteArray noHeader = pdffixture::simpleDocument({""});
    noHeader.replace("%PDF-1.4", "%XYZ-1.4");
    // Without a header the opening fails and the repair reads the file.
    const auto repaired = openBytes(noHeader);
    EXPECT_TRUE(repaired->IsLoaded());
    EXPECT_TRUE(repaired->IsRepaired());
    EXPECT_EQ(repaired->GetVersion(), "");
    EXPECT_FALSE(memoryParser("%PDF-1.4")->IsLoaded());
    EXPECT_FALSE(PdfParser(testsupport::tempDir() + "/missing.pdf", QString()).IsLoaded());
}

TEST(PdfParserPages, InheritanceAndDefaults)
{
    struct Case
    {
        const char *rootExtra;
        const char *page;
        gfx_rect_t media;
        gfx_rect_t crop;
        int rotate;
    };
    const Case cases[] = {
        {"/MediaBox [0 0 595 842]", "/MediaBox [0 0 0 0]", {0, 0, 595, 842}, {0, 0, 0, 0}, 0},
        {"", "", {0, 0, 612, 792}, {0, 0, 0, 0}, 0},
        {"", "/MediaBox [612 792 0 0]", {0, 0, 612, 792}, {0, 0, 0, 0}, 0},
        // An explicit /Rotate 0 wins over the inherited 90.
        {"/Rotate 90", "/Rotate 0", {0, 0, 612, 792}, {0, 0, 0, 0}, 0},
        {"/Rotate 90", "", {0, 0, 612, 792}, {0, 0, 0, 0}, 90},
        {"/Rotate 90", "/Rotate 270", {0, 0, 612, 792}, {0, 0, 0, 0}, 270},
        {"", "/Rotate -90", {0, 0, 612, 792}, {0, 0, 0, 0}, -90},
        {"/CropBox [1 2 3 4]", "/MediaBox [0 0 10 10]", {0, 0, 10, 10}, {1, 2, 3, 4}, 0},
        {"", "/MediaBox [0 0 10 10] /CropBox [0 0 5 5]", {0, 0, 10, 10}, {0, 0, 5, 5}, 0},
        // A crop box is cut to the media box; one that misses it stands for the media box.
        {"",
         "/MediaBox [0 0 306 396] /CropBox [0 0 612 792]",
         {0, 0, 306, 396},
         {0, 0, 306, 396},
         0},
        {"/CropBox [-5 20 50 500]",
         "/MediaBox [0 0 100 100]",
         {0, 0, 100, 100},
         {0, 20, 50, 100},
         0},
        {"",
         "/MediaBox [0 0 100 100] /CropBox [200 200 300 300]",
         {0, 0, 100, 100},
         {0, 0, 100, 100},
         0},
    };
    for (const Case &c : cases) {
        auto p = openBytes(pdffixture::simpleDocument({c.page}, c.rootExtra));
        ASSERT_TRUE(p->IsLoaded()) << c.page;
        ASSERT_EQ(p->GetPageCount(), 1);
        const gfx_rect_t m = p->GetPageMediaBox(0);
        const gfx_rect_t k = p->GetPageCropBox(0);
        EXPECT_TRUE(m.x0 == c.media.x0 && m.y0 == c.media.y0 && m.x1 == c.media.x1
                    && m.y1 == c.media.y1)
            << c.rootExtra << " | " << c.page;
        EXPECT_TRUE(k.x0 == c.crop.x0 && k.y0 == c.crop.y0 && k.x1 == c.crop.x1
                    && k.y1 == c.crop.y1)
            << c.rootExtra << " | " << c.page;
        EXPECT_EQ(p->GetPageRotate(0), c.rotate) << c.rootExtra << " | " << c.page;
        EXPECT_EQ(p->GetPageIndex(3), 1);
        EXPECT_EQ(p->GetPageIndex(2), -1);
    }
}

TEST(PdfParserPages, TreeShapes)
{
    // Nested nodes, a dangling kid, a page listed twice, a loop back to an ancestor, and a
    // direct page dictionary among the kids.
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R 99 0 R 4 0 R 3 0 R 2 0 R "
                 "<< /Type /Page /MediaBox [0 0 7 7] >> null] /Count 5 /Rotate 180 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R >>";
    objects[4] = "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 4 0 R] /MediaBox [0 0 50 60] >>";
    objects[5] = "<< /Type /Page /Parent 4 0 R >>";
    LogCapture log;
    auto p = openBytes(pdffixture::build(objects, "/Root 1 0 R /Size 100"));
    ASSERT_TRUE(p->IsLoaded());
    ASSERT_EQ(p->GetPageCount(), 4);
    EXPECT_EQ(p->GetPageObjectNumber(0), 3);
    EXPECT_EQ(p->GetPageObjectNumber(1), 5);
    EXPECT_EQ(p->GetPageObjectNumber(2), 3); // a repeated page, not a loop
    EXPECT_EQ(p->GetPageObjectNumber(3), -1);
    EXPECT_FLOAT_EQ(p->GetPageMediaBox(1).y1, 60);
    EXPECT_EQ(p->GetPageRotate(1), 180);
    EXPECT_FLOAT_EQ(p->GetPageMediaBox(3).x1, 7);
    EXPECT_NE(p->GetPageDictionary(0), p->GetPageDictionary(2)); // each entry owns its own

    // A /Pages node without /Kids fails the walk: the tree is rebuilt from the page objects
    // the file holds (3 and the 5 left from the tree above), as many as the root declares.
    objects[2] = "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>";
    objects[6] = "<< /Type /Pages /Parent 2 0 R >>";
    LogCapture log2;
    auto q = openBytes(pdffixture::build(objects, "/Root 1 0 R"));
    EXPECT_TRUE(q->IsLoaded());
    EXPECT_TRUE(q->IsRepaired());
    EXPECT_EQ(q->GetPageCount(), 2);
    EXPECT_EQ(q->GetPageObjectNumber(0), 3);
    EXPECT_TRUE(LogCapture::contains(
        "PdfParser::ParsePageTree: Cannot find /Kids in current /Page-Dictionary"));

    // A page written as a stream is the page its dictionary describes, as other readers
    // show it; a stream of another kind among the kids is no page (the declared second page
    // is then one the file still holds: 3 or 5).
    objects[2] = "<< /Type /Pages /Kids [6 0 R 7 0 R] /Count 2 >>";
    objects[6] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 30 40] /Length 0 >>\nstream\n"
                 "\nendstream";
    objects[7] = "<< /Length 0 >>\nstream\n\nendstream";
    LogCapture log3;
    auto r = openBytes(pdffixture::build(objects, "/Root 1 0 R"));
    ASSERT_TRUE(r->IsLoaded());
    ASSERT_EQ(r->GetPageCount(), 2);
    const int stream = r->GetPageObjectNumber(0) == 6 ? 0 : 1;
    EXPECT_EQ(r->GetPageObjectNumber(stream), 6);
    EXPECT_FLOAT_EQ(r->GetPageMediaBox(stream).y1, 40);
    ASSERT_NE(r->GetPageDictionary(stream), nullptr);
    EXPECT_TRUE(r->GetPageDictionary(stream)->IsDictionary());
}

// A page tree of 8 nodes under the root, each with 9 pages, plus the quirks of TreeShapes
// (a page listed twice, a dangling kid, a loop back to an ancestor, a direct page).
static QMap<int, QByteArray> largeTree()
{
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    QByteArray rootKids;
    int next = 100;
    for (int node = 0; node < 8; ++node) {
        const int nodeNumber = 10 + node;
        rootKids += QByteArray::number(nodeNumber) + " 0 R ";
        QByteArray kids;
        for (int page = 0; page < 9; ++page) {
            const int n = next++;
            kids += QByteArray::number(n) + " 0 R ";
            objects[n] = "<< /Type /Page /Parent " + QByteArray::number(nodeNumber) + " 0 R"
                + (page % 4 == 0 ? " /Rotate 90" : "") + " >>";
        }
        if (node == 3)
            kids += "2 0 R 999 0 R 100 0 R << /Type /Page /MediaBox [0 0 7 7] >>";
        objects[nodeNumber] = "<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /MediaBox [0 0 "
            + QByteArray::number(100 + node) + " 50] >>";
    }
    objects[2] = "<< /Type /Pages /Kids [" + rootKids + "] /Rotate 180 >>";
    return objects;
}

// Object streams of the page tree are inflated on worker threads.
SCRIVET_TEST_KIND("PdfParserPages.TreeInObjectStreamsReadsAsInTheFile", "unit threads", 60);
SCRIVET_TEST_KIND("PdfParserPages.DamagedObjectStreamLosesOnlyItsOwnPages", "unit threads", 60);

TEST(PdfParserPages, TreeInObjectStreamsReadsAsInTheFile)
{
    // The tree read from object streams (inflated several at a time) gives the very page
    // list that the same objects stored plainly in the file give.
    const QMap<int, QByteArray> objects = largeTree();
    auto plain = openBytes(pdffixture::build(objects, "/Root 1 0 R /Size 1000"));
    ASSERT_TRUE(plain->IsLoaded());
    ASSERT_EQ(plain->GetPageCount(), 8 * 9 + 2);
    for (int perStream : {1, 3, 7}) {
        auto packed
            = openBytes(pdffixture::buildInObjectStreams(objects, "/Root 1 0 R", perStream));
        ASSERT_TRUE(packed->IsLoaded()) << perStream;
        ASSERT_EQ(packed->GetPageCount(), plain->GetPageCount()) << perStream;
        for (int i = 0; i < plain->GetPageCount(); ++i) {
            SCOPED_TRACE(testing::Message() << "objects per stream " << perStream << " page " << i);
            EXPECT_EQ(packed->GetPageObjectNumber(i), plain->GetPageObjectNumber(i));
            EXPECT_EQ(packed->GetPageRotate(i), plain->GetPageRotate(i));
            EXPECT_FLOAT_EQ(packed->GetPageMediaBox(i).x1, plain->GetPageMediaBox(i).x1);
            // The dictionaries themselves agree (workers parse most of them ahead).
            const auto *want = static_cast<PdfDictionary *>(plain->GetPageDictionary(i));
            const auto *got = static_cast<PdfDictionary *>(packed->GetPageDictionary(i));
            ASSERT_TRUE(want && want->IsDictionary() && got && got->IsDictionary());
            EXPECT_EQ(got->entries.keys(), want->entries.keys());
            EXPECT_EQ(got->objectNumber, want->objectNumber);
            EXPECT_EQ(PdfObject::Lookup(got, "Parent") ? got->GetKey("Parent")->objectNumber : -1,
                      PdfObject::Lookup(want, "Parent") ? want->GetKey("Parent")->objectNumber
                                                        : -1);
        }
        // Objects read ahead are handed out once: the page dictionaries are the walk's own.
        EXPECT_NE(packed->GetPageDictionary(0), packed->GetPageDictionary(37));
    }
}

TEST(PdfParserPages, DamagedObjectStreamLosesOnlyItsOwnPages)
{
    // Seven objects a stream: the catalog, the root and the nodes 10..17 fill the first two
    // streams with pages 100..103, later streams hold seven pages each (the fifth: 118..124).
    // A damaged stream loses its pages (and says so); the others still read.
    const QMap<int, QByteArray> objects = largeTree();
    LogCapture log;
    auto p = openBytes(pdffixture::buildInObjectStreams(objects, "/Root 1 0 R", 7, {4}));
    ASSERT_TRUE(p->IsLoaded());
    EXPECT_EQ(p->GetPageCount(), 8 * 9 + 2 - 7);
    EXPECT_TRUE(LogCapture::contains("ERROR inflate : Z_DATA_ERROR"));
    QSet<int> numbers;
    for (int i = 0; i < p->GetPageCount(); ++i)
        numbers << p->GetPageObjectNumber(i);
    EXPECT_TRUE(numbers.contains(100));
    EXPECT_TRUE(numbers.contains(171));
}

TEST(PdfParserPages, ParentChainLoopsEnd)
{
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Parent 4 0 R >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R >>";
    objects[4] = "<< /Type /Pages /Parent 2 0 R >>";
    auto p = openBytes(pdffixture::build(objects, "/Root 1 0 R"));
    ASSERT_TRUE(p->IsLoaded());
    EXPECT_EQ(p->GetPageRotate(0), 0);
    EXPECT_EQ(p->GetPageResources(0), nullptr);
}

TEST(PdfParserPages, TreeThatReachesNoPageTakesThePageObjects)
{
    // Object 2 is the file's only page, which no kid reaches. A tree that breaks on the way
    // (a node that lists itself, a kid that is not in the file) opens with that page, as
    // pdfinfo counts one; a sound empty tree stays empty.
    struct Case
    {
        const char *name;
        QByteArray root;
        int pages;
    };
    const Case cases[] = {
        {"loop", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", 1},
        {"dangling kid", "<< /Type /Pages /Kids [99 0 R] /Count 1 >>", 1},
        {"empty", "<< /Type /Pages /Kids [] /Count 0 >>", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QMap<int, QByteArray> objects;
        objects[1] = "<< /Type /Catalog /Pages 3 0 R >>";
        objects[2] = "<< /Type /Page /MediaBox [0 0 200 300] >>";
        objects[3] = c.root;
        objects[4] = "<< /Type /Pages /Kids [4 0 R] /Count 1 /Parent 3 0 R >>";
        objects[5] = "<< /Type /Pages /Kids [] /Count 0 >>";
        LogCapture log;
        auto p = openBytes(pdffixture::build(objects, "/Root 1 0 R /Size 6"));
        ASSERT_TRUE(p->IsLoaded());
        ASSERT_EQ(p->GetPageCount(), c.pages);
        if (c.pages == 1) {
            EXPECT_EQ(p->GetPageObjectNumber(0), 2);
            EXPECT_FLOAT_EQ(p->GetPageMediaBox(0).y1, 300);
        }
    }
}

TEST(PdfParserPages, ResourcesContentsAndAnnotations)
{
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /PageMode /UseOutlines "
                 "/Names << /Dests << /Names [(a) [3 0 R /Fit]] >> >> /AcroForm 9 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [4 0 R] /Resources << /Font << /F1 5 0 R >> >> >>";
    objects[3] = "<< /Type /Pages /Kids [] /Parent 2 0 R >>";
    objects[4] = "<< /Type /Page /Parent 3 0 R /Contents [6 0 R 7 0 R 8 0 R] "
                 "/Annots 10 0 R >>";
    objects[5] = "<< /Type /Font >>";
    for (int n = 6; n <= 8; ++n)
        objects[n] = "<< /Length 1 >>\nstream\n" + QByteArray::number(n) + "\nendstream";
    objects[9] = "<< /Fields [] >>";
    objects[10] = "[11 0 R]";
    objects[11] = "<< /Type /Annot >>";
    objects[2].replace("/Kids [4 0 R]", "/Kids [3 0 R]");
    objects[3].replace("/Kids []", "/Kids [4 0 R]");
    auto p = openBytes(pdffixture::build(objects, "/Root 1 0 R"));
    ASSERT_TRUE(p->IsLoaded());
    ASSERT_EQ(p->GetPageCount(), 1);

    // Resources found in a parent parsed on the way up outlive that parent.
    PdfObjectHolder res(p->GetPageResources(0));
    ASSERT_TRUE(res);
    EXPECT_TRUE(PdfObject::Lookup(res.get(), "Font"));

    QVector<PdfObject *> contents;
    p->GetPageContents(0, contents);
    ASSERT_EQ(contents.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(streamData(contents[i]), QByteArray::number(6 + i));
        PdfObject::Release(contents[i]);
    }

    PdfObjectHolder annots(p->GetPageAnnots(0));
    EXPECT_EQ(PdfObject::ArrayLength(annots.get()), 1);
    EXPECT_EQ(p->GetPageAnnots(5), nullptr);
    EXPECT_EQ(p->GetPageMode(), "UseOutlines");
    PdfObjectHolder form(p->GetAcroForm());
    EXPECT_TRUE(form && form->GetKey("Fields"));
    PdfObjectHolder dests(p->GetDests());
    EXPECT_TRUE(dests && dests->GetKey("Names"));
    EXPECT_EQ(p->GetOutlines(), nullptr);
}

TEST(PdfParserPages, DestsInsideResolvedNamesOutliveThem)
{
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /Names 4 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R >>";
    objects[4] = "<< /Dests << /Names [(x) [3 0 R /Fit]] >> >>";
    auto p = openBytes(pdffixture::build(objects, "/Root 1 0 R"));
    ASSERT_TRUE(p->IsLoaded());
    PdfObjectHolder dests(p->GetDests());
    ASSERT_TRUE(dests);
    EXPECT_EQ(PdfObject::ArrayLength(dests->GetKey("Names")), 2); // ASan: no use after free
}

TEST(PdfParserInfo, DocumentInformation)
{
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R >>";
    objects[4] = "<< /Title /NameNotString /Author <FEFF00C9D83DDE00> /Subject 5 0 R "
                 "/Producer (p\\351) >>";
    objects[5] = "(indirect)";
    auto p = openBytes(pdffixture::build(objects, "/Root 1 0 R /Info 4 0 R"));
    ASSERT_TRUE(p->IsLoaded());
    PdfInfo info;
    info.setTitle("kept");
    ASSERT_TRUE(p->GetInfo(info));
    EXPECT_EQ(info.title(), "kept");
    EXPECT_EQ(info.author(), QString::fromUtf8("\xc3\x89\xf0\x9f\x98\x80"));
    EXPECT_EQ(info.subject(), "indirect");
    EXPECT_EQ(info.producer(), QString::fromUtf8("p\xc3\xa9"));

    auto q = openBytes(pdffixture::simpleDocument({""}));
    PdfInfo none;
    EXPECT_FALSE(q->GetInfo(none));
}

TEST(PdfParserXRef, ToleratedWriterQuirks)
{
    const QByteArray base = pdffixture::simpleDocument({"/MediaBox [0 0 300 300]"});
    struct Case
    {
        const char *name;
        QByteArray file;
        QString version;
    };
    QByteArray remarks = base;
    remarks.replace("0000000000 65535 f \n", "0000000000 65535 f remark\n");
    QByteArray v20 = base;
    v20.replace("%PDF-1.4", "%PDF-2.0");
    const Case cases[] = {
        {"bytes before the header", "leading junk\n\n" + base, "1.4"},
        {"remark after an entry", remarks, "1.4"},
        {"PDF 2.0 header", v20, "2.0"},
    };
    for (const Case &c : cases) {
        auto p = openBytes(c.file);
        ASSERT_TRUE(p->IsLoaded()) << c.name;
        EXPECT_EQ(p->GetVersion(), c.version) << c.name;
        ASSERT_EQ(p->GetPageCount(), 1) << c.name;
        EXPECT_FLOAT_EQ(p->GetPageMediaBox(0).x1, 300) << c.name;
    }
}

TEST(PdfParserResolve, ObjectStreamIndexDisagreeingWithItsHeader)
{
    // The cross-reference stream says object 10 is at index 1 and object 11 at index 0, but
    // the object stream's header lists 10 first: the header decides.
    const QByteArray objData = "10 0 11 6 (ten) (eleven)";
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R >>";
    objects[4] = "<< /Type /ObjStm /N 2 /First 10 /Length " + QByteArray::number(objData.size())
        + " >>\nstream\n" + objData + "\nendstream";
    QByteArray file = "%PDF-1.5\n";
    QMap<int, qsizetype> offsets;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        offsets[it.key()] = file.size();
        file += QByteArray::number(it.key()) + " 0 obj\n" + it.value() + "\nendobj\n";
    }
    QByteArray records;
    auto rec = [&](int type, int f2, int f3) {
        records += char(type);
        records += char(f2 >> 8);
        records += char(f2 & 0xff);
        records += char(f3);
    };
    rec(0, 0, 255);
    for (int n = 1; n <= 4; ++n)
        rec(1, int(offsets[n]), 0);
    rec(2, 4, 1); // 5 -> object 10, listed at the wrong index
    rec(2, 4, 0); // 6 -> object 11
    const qsizetype xrefAt = file.size();
    file += "7 0 obj\n<< /Type /XRef /Size 12 /Index [0 5 10 2] /W [1 2 1] /Root 1 0 R /Length "
        + QByteArray::number(records.size()) + " >>\nstream\n" + records
        + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    auto p = openBytes(file);
    ASSERT_TRUE(p->IsLoaded());
    PdfObjectHolder ten(p->GetObject(10));
    PdfObjectHolder eleven(p->GetObject(11));
    EXPECT_EQ(PdfObject::TextOf(ten.get()), "ten");
    EXPECT_EQ(PdfObject::TextOf(eleven.get()), "eleven");
}

TEST(PdfParserResolve, ManyObjectStreamsStayCorrectWhenOldOnesAreDropped)
{
    // 80 object streams (numbers 200..279), each holding objects 1000+2i and 1001+2i whose
    // header lists them in swapped order (the entry index then misses and the header wins).
    // Only a bounded number stay decoded; objects read again after their stream was dropped
    // are decoded anew and still right.
    constexpr int streams = 80;
    QByteArray file = "%PDF-1.5\n";
    QMap<int, qsizetype> offsets;
    auto add = [&](int n, const QByteArray &body) {
        offsets[n] = file.size();
        file += QByteArray::number(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    add(3, "<< /Type /Page /Parent 2 0 R >>");
    for (int i = 0; i < streams; ++i) {
        const QByteArray a = "(a" + QByteArray::number(i) + ")";
        const QByteArray b = "(b" + QByteArray::number(i) + ")";
        const QByteArray header = QByteArray::number(1001 + 2 * i) + " 0 "
            + QByteArray::number(1000 + 2 * i) + " " + QByteArray::number(b.size() + 1) + " ";
        const QByteArray data = header + b + " " + a;
        add(200 + i,
            "<< /Type /ObjStm /N 2 /First " + QByteArray::number(header.size()) + " /Length "
                + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream");
    }
    const int size = 1000 + 2 * streams;
    // Records of /W [1 4 2].
    QByteArray records;
    auto rec = [&](int type, int f2, int f3) {
        records += char(type);
        for (int shift = 24; shift >= 0; shift -= 8)
            records += char((f2 >> shift) & 0xff);
        records += char(f3 >> 8);
        records += char(f3 & 0xff);
    };
    const int xrefNumber = 4;
    for (int n = 0; n < size; ++n) {
        if (n == xrefNumber)
            rec(1, int(file.size()), 0);
        else if (offsets.contains(n))
            rec(1, int(offsets[n]), 0);
        else if (n >= 1000)
            rec(2, 200 + (n - 1000) / 2, (n - 1000) % 2); // the index the header contradicts
        else
            rec(0, 0, 0);
    }
    const qsizetype xrefAt = file.size();
    file += "4 0 obj\n<< /Type /XRef /Size " + QByteArray::number(size)
        + " /W [1 4 2] /Root 1 0 R /Length " + QByteArray::number(records.size()) + " >>\nstream\n"
        + records + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";

    auto p = openBytes(file);
    ASSERT_TRUE(p->IsLoaded());
    QList<int> order;
    for (int n = 1000; n < size; ++n)
        order << n; // forwards
    for (int n = size - 1; n >= 1000; n -= 3)
        order << n; // backwards, revisiting dropped streams
    for (int k = 0; k < 200; ++k)
        order << 1000 + (k * 37) % (2 * streams); // scattered
    auto readAll = [&] {
        for (const int n : order) {
            PdfObjectHolder o(p->GetObject(n));
            const int i = (n - 1000) / 2;
            ASSERT_EQ(PdfObject::TextOf(o.get()),
                      QString("%1%2").arg((n - 1000) % 2 ? 'b' : 'a').arg(i))
                << "object " << n;
        }
    };
    // Each stream decodes to about 20 bytes: room for about five.
    p->SetObjectStreamCacheLimits(100, 1 << 20);
    readAll();
    EXPECT_LE(p->GetCachedObjectStreamCount(), 6);
    // Once decoding dropped streams again has cost the second amount, nothing more is dropped.
    p->SetObjectStreamCacheLimits(100, 0);
    readAll();
    EXPECT_EQ(p->GetCachedObjectStreamCount(), streams);
}

// A file that another program cuts short while it is open: reading goes on from what was read
// (files held in memory) or fails that one read with a log line (files read on demand), and
// never ends the process.
TEST(PdfParserOpen, FileTruncatedWhileOpen)
{
    const QByteArray content = "0 0 m 10 10 l S % content of page one";
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>";
    objects[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    const QByteArray small = pdffixture::build(objects, "/Root 1 0 R");
    const auto cut = [](const QString &path, qint64 size) {
        return ::truncate(QFile::encodeName(path).constData(), size) == 0;
    };

    // Held in memory: the stream still reads whole after the file became empty.
    {
        const QString path = testsupport::tempDir() + "/cut-small.pdf";
        ASSERT_TRUE(testsupport::writeFile(path, small));
        PdfParser p(path, QString());
        ASSERT_TRUE(p.IsLoaded());
        ASSERT_TRUE(cut(path, 0));
        PdfObjectHolder stream(p.GetObject(4));
        ASSERT_TRUE(stream && stream->IsStream());
        EXPECT_EQ(static_cast<PdfStream *>(stream.get())->data->buffer(), content);
    }

    // Read on demand (above 512 MiB; sparse, so no disk space is used): the objects at the
    // start, then a hole, then the cross-reference table at the end.
    {
        const QString path = testsupport::tempDir() + "/cut-large.pdf";
        QByteArray head = "%PDF-1.4\n";
        QMap<int, qint64> offsets;
        for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
            offsets[it.key()] = head.size();
            head += QByteArray::number(it.key()) + " 0 obj\n" + it.value() + "\nendobj\n";
        }
        const qint64 xrefAt = qint64(600) << 20;
        QByteArray tail = "xref\n0 5\n0000000000 65535 f \n";
        for (int n = 1; n <= 4; ++n)
            tail += QByteArray::number(offsets[n]).rightJustified(10, '0') + " 00000 n \n";
        tail += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xrefAt)
            + "\n%%EOF\n";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(head);
        ASSERT_TRUE(f.seek(xrefAt));
        f.write(tail);
        f.close();
        PdfParser p(path, QString());
        ASSERT_TRUE(p.IsLoaded());
        EXPECT_EQ(p.GetPageCount(), 1);
        ASSERT_TRUE(cut(path, offsets[4])); // the content stream is gone
        LogCapture log;
        PdfObjectHolder stream(p.GetObject(4));
        if (stream && stream->IsStream()) {
            EXPECT_TRUE(static_cast<PdfStream *>(stream.get())->data->buffer().isEmpty());
        }
        QFile::remove(path);
    }
}

// The form dictionary is read once and kept while the parser lives: every widget of a page
// asks for it, and parsing it anew each time (with its /Fields) made pages of a form-heavy
// book cost widgets times fields.
TEST(PdfParserCatalog, AcroFormIsReadOnceAndBorrowed)
{
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R >>";
    objects[4] = "<< /Fields [5 0 R 6 0 R] /DA (/Helv 0 Tf 0 g) >>";
    objects[5] = "<< /T (a) /FT /Tx >>";
    objects[6] = "<< /T (b) /FT /Tx >>";
    for (const bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "in object streams" : "plain");
        auto p = openBytes(packed ? pdffixture::buildInObjectStreams(objects, "/Root 1 0 R", 2)
                                  : pdffixture::build(objects, "/Root 1 0 R"));
        ASSERT_TRUE(p->IsLoaded());
        PdfObject *first = p->GetAcroForm();
        ASSERT_TRUE(first && first->IsDictionary());
        EXPECT_FALSE(first->callerOwns);
        EXPECT_EQ(PdfObject::ArrayLength(first->GetKey("Fields")), 2);
        // A holder leaves it alone; the next call gives the same dictionary.
        {
            PdfObjectHolder held(p->GetAcroForm());
        }
        EXPECT_EQ(p->GetAcroForm(), first);
        EXPECT_EQ(PdfObject::TextOf(first->GetKey("DA")), "/Helv 0 Tf 0 g");
    }
    // Given in place in the catalog it is the catalog's own; absent it is null.
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] >> >>";
    auto direct = openBytes(pdffixture::build(objects, "/Root 1 0 R"));
    EXPECT_EQ(direct->GetAcroForm(), PdfObject::Lookup(direct->GetCatalog(), "AcroForm"));
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    auto none = openBytes(pdffixture::build(objects, "/Root 1 0 R"));
    EXPECT_EQ(none->GetAcroForm(), nullptr);
}

// The end of a string or of the data is where tokens end: nothing is logged for it. A value
// that the end of its data cuts short is logged once, naming the object, however often the
// object is read.
TEST(PdfParserObjects, EndOfDataLogsOnlyValuesCutShort)
{
    {
        LogCapture log;
        StreamDevice input(QByteArray("/Helv 12 Tf 0 0 1 rg"));
        PdfTokenizer lexer(&input);
        int tokens = 0;
        while (lexer.NextValidToken())
            ++tokens;
        EXPECT_EQ(tokens, 7);
        EXPECT_TRUE(LogCapture::lines().isEmpty()) << LogCapture::lines().join('\n').toStdString();
    }
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /Annots 5 0 R >>";
    objects[4] = "[1 2 3]";
    // The last object of its object stream, its array never closed.
    objects[5] = "[4 0 R << /A [1 2";
    LogCapture log;
    auto p = openBytes(pdffixture::buildInObjectStreams(objects, "/Root 1 0 R", 5));
    ASSERT_TRUE(p->IsLoaded());
    PdfObjectHolder whole(p->GetObject(4));
    EXPECT_EQ(PdfObject::ArrayLength(whole.get()), 3);
    EXPECT_TRUE(LogCapture::lines().isEmpty()) << LogCapture::lines().join('\n').toStdString();
    for (int i = 0; i < 3; ++i) {
        PdfObjectHolder cut(p->GetObject(5));
        // What was read stays.
        ASSERT_EQ(PdfObject::ArrayLength(cut.get()), 2);
    }
    EXPECT_EQ(
        LogCapture::lines(),
        QStringList {"PdfParser::ParseObject: Object 5 ends inside an array or a dictionary."});
}
