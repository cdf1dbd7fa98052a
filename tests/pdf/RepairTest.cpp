#include "pdf/PdfParser.h"
#include "pdf/PdfRecords.h"
#include "pdf/PdfTokenizer.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cstdio>
#include <memory>

namespace {

// Builds a small PDF with a correct classic cross-reference table, object by object.
class PdfBuilder
{
public:
    explicit PdfBuilder(const QByteArray &header = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n")
        : m_data(header)
    {
    }
    PdfBuilder &add(int n, const QByteArray &body)
    {
        m_offsets.append({n, m_data.size()});
        m_data += QByteArray::number(n) + " 0 obj\n" + body + "\nendobj\n";
        return *this;
    }
    PdfBuilder &raw(const QByteArray &bytes)
    {
        m_data += bytes;
        return *this;
    }
    // Appends the table and trailer; size = highest object number + 1.
    QByteArray finish(const QByteArray &trailerExtra = "/Root 1 0 R")
    {
        int size = 1;
        for (const auto &o : m_offsets)
            size = std::max(size, o.first + 1);
        QVector<qint64> offsets(size, -1);
        for (const auto &o : m_offsets)
            offsets[o.first] = o.second;
        const qint64 xrefAt = m_data.size();
        QByteArray out = m_data + "xref\n0 " + QByteArray::number(size) + "\n";
        for (int i = 0; i < size; ++i) {
            if (offsets[i] < 0)
                out += "0000000000 65535 f \n";
            else
                out += QByteArray::number(offsets[i]).rightJustified(10, '0') + " 00000 n \n";
        }
        out += "trailer\n<< /Size " + QByteArray::number(size) + " " + trailerExtra
            + " >>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
        return out;
    }
    // The bytes so far, without any table ("startxref" missing altogether).
    QByteArray bare() const { return m_data; }

private:
    QByteArray m_data;
    QVector<QPair<int, qint64>> m_offsets;
};

QByteArray pageTree(int pages, int firstPage = 3)
{
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(firstPage + i) + " 0 R ";
    return "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages)
        + " /MediaBox [0 0 612 792] >>";
}

// A three-page document: catalog 1, pages 2, pages 3..5, content 6, info 7.
PdfBuilder threePages()
{
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, pageTree(3));
    b.add(3, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
    b.add(4, "<< /Type /Page /Parent 2 0 R /Rotate 90 >>");
    b.add(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>");
    b.add(6, "<< /Length 9 >>\nstream\n0 0 m 1 l\nendstream");
    b.add(7, "<< /Title (Doc) >>");
    return b;
}

QString writeTemp(const QByteArray &data)
{
    const QString path
        = testsupport::tempDir() + "/repair-" + QUuid::createUuid().toString(QUuid::Id128) + ".pdf";
    EXPECT_TRUE(testsupport::writeFile(path, data));
    return path;
}

std::unique_ptr<PdfParser> open(const QByteArray &data)
{
    return std::make_unique<PdfParser>(writeTemp(data), QString());
}

// Replaces every byte of the range with spaces, keeping all offsets.
QByteArray blank(QByteArray data, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to && i < data.size(); ++i)
        data[i] = ' ';
    return data;
}

// The startxref offset replaced by zeros of the same width.
QByteArray zeroStartXref(QByteArray data)
{
    const qsizetype at = data.lastIndexOf("startxref");
    if (at < 0)
        return data;
    qsizetype i = at + 9;
    while (i < data.size() && (data[i] == '\r' || data[i] == '\n' || data[i] == ' '))
        ++i;
    while (i < data.size() && data[i] >= '0' && data[i] <= '9')
        data[i++] = '0';
    return data;
}

int entryType(const PdfParser &p, int n)
{
    return p.GetXRefEntry(n).type;
}

} // namespace

TEST(RepairTokenizer, FindsHeaders)
{
    const struct
    {
        const char *bytes;
        qint64 offset; // -1: no header first
        int number;
        int generation;
    } cases[] = {
        {"12 0 obj", 0, 12, 0},
        {"% comment\n7 3 obj<<>>", 10, 7, 3},
        {"  5 0 obj", 0, 5, 0},
        // Right after numbers without "endobj": still found.
        {"[0 0 612 792]\n1 2 4 0 obj", 18, 4, 0},
        {"1 2 3 4 0 obj", 6, 4, 0},
    };
    for (const auto &c : cases) {
        StreamDevice device {QByteArray(c.bytes)};
        PdfTokenizer t(&device);
        qint64 found = -1;
        while (device.pos() < device.size()) {
            found = t.nextRepairToken();
            if (found >= 0)
                break;
        }
        EXPECT_EQ(found, c.offset) << c.bytes;
        EXPECT_EQ(t.type, PdfTokenObjectHeader) << c.bytes;
        EXPECT_EQ(t.objectNumber, c.number) << c.bytes;
        EXPECT_EQ(t.generation, c.generation) << c.bytes;
    }
}

TEST(RepairTokenizer, RejectsNonHeaders)
{
    for (const char *bytes : {"12 0 objx", "1.5 0 obj", "-3 0 obj", "12 obj", "12 0 endobj",
                              "2147483648 0 obj", "99999999999999999999 0 obj", "obj 1 0"}) {
        StreamDevice device {QByteArray(bytes)};
        PdfTokenizer t(&device);
        while (device.pos() < device.size())
            EXPECT_LT(t.nextRepairToken(), 0) << bytes;
        EXPECT_NE(t.type, PdfTokenObjectHeader) << bytes;
    }
}

TEST(RepairTokenizer, RawTokensAreLight)
{
    StreamDevice device {QByteArray("%c\n1234567890123456789 endstream x")};
    PdfTokenizer t(&device);
    ASSERT_TRUE(t.NextRepairRawToken());
    EXPECT_EQ(t.type, PdfTokenComment);
    ASSERT_TRUE(t.NextRepairRawToken());
    EXPECT_EQ(t.type, PdfTokenNumber);
    EXPECT_STREQ(t.text, "123456789012345"); // 15 characters kept, the rest skipped
    ASSERT_TRUE(t.NextRepairRawToken());
    EXPECT_STREQ(t.text, "ends"); // words keep 4 characters
    ASSERT_TRUE(t.NextRepairRawToken());
    EXPECT_STREQ(t.text, "x");
    EXPECT_FALSE(t.NextRepairRawToken());
}

TEST(Repair, DamagedTablesOpenLikeTheIntactFile)
{
    const QByteArray intact = threePages().finish("/Root 1 0 R /Info 7 0 R");
    const auto good = open(intact);
    ASSERT_TRUE(good->IsLoaded());
    ASSERT_FALSE(good->IsRepaired());
    ASSERT_EQ(good->GetPageCount(), 3);

    QByteArray shifted = intact;
    shifted.insert(9, QByteArray(37, '\n')); // every table offset is now wrong
    const qsizetype xrefAt = intact.lastIndexOf("xref\n0 ");
    const qsizetype trailerAt = intact.lastIndexOf("trailer");
    // Bytes cut from the middle of the file and a startxref that misses the table: the
    // table found near the end points past the objects after the cut.
    QByteArray cut = intact;
    cut.remove(intact.indexOf(">>\nendobj", intact.indexOf("3 0 obj")) + 2, 1);
    cut.insert(cut.lastIndexOf("startxref") + 10, QByteArray("1"));
    const struct
    {
        const char *name;
        QByteArray data;
        bool repaired; // false: the opening's own fallback finds the table
        bool info; // a trailer left in the file names the information dictionary
    } damaged[] = {
        {"offsets shifted", shifted, true, true},
        {"startxref zeroed", zeroStartXref(intact), false, true},
        {"table overwritten", blank(intact, xrefAt, trailerAt), true, true},
        {"no table at all", threePages().bare(), true, false},
        {"truncated in the table", intact.left(xrefAt + 40), true, false},
        {"no header", intact.mid(9), true, true},
        {"bytes before the header, no table", "From: mail\r\n\r\n" + threePages().bare(), true,
         false},
        {"bytes cut, startxref wrong", cut, true, true},
    };
    for (const auto &d : damaged) {
        const auto p = open(d.data);
        ASSERT_TRUE(p->IsLoaded()) << d.name;
        EXPECT_EQ(p->IsRepaired(), d.repaired) << d.name;
        ASSERT_EQ(p->GetPageCount(), 3) << d.name;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(p->GetPageObjectNumber(i), good->GetPageObjectNumber(i)) << d.name;
            EXPECT_EQ(p->GetPageRotate(i), good->GetPageRotate(i)) << d.name;
            const gfx_rect_t a = p->GetPageMediaBox(i);
            const gfx_rect_t b = good->GetPageMediaBox(i);
            EXPECT_TRUE(a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1) << d.name;
        }
        // Objects resolve through the rebuilt table.
        std::unique_ptr<PdfObject> content(p->GetObject(6));
        ASSERT_TRUE(content && content->IsStream()) << d.name;
        // The document information stays where a trailer still names it, so that a save
        // keeps the file's dates and title.
        PdfInfo info;
        EXPECT_EQ(p->GetInfo(info), d.info) << d.name;
        EXPECT_EQ(info.title(), d.info ? QString("Doc") : QString()) << d.name;
        if (!d.repaired)
            continue;
        // The old trailer is not used otherwise: /Root and /Info only.
        ASSERT_NE(p->GetTrailer(), nullptr);
        EXPECT_NE(p->GetTrailer()->GetKey("Root"), nullptr);
        EXPECT_EQ(p->GetTrailer()->GetKey("ID"), nullptr);
    }
}

TEST(Repair, ObjectsAnUpdateDeletedStayDeleted)
{
    // The update's table frees 8 and 9 (next generation 1) and names itself as /Prev: the
    // older table is out of reach, so the file is rebuilt. 8 has only its old copy and
    // stays deleted; 9 was made anew with generation 1 and is kept.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 8 0 R >>");
    b.add(2, pageTree(1));
    b.add(3, "<< /Type /Page /Parent 2 0 R >>");
    b.add(8, "<< /Type /Outlines >>");
    b.add(9, "<< /Old true >>");
    b.raw("9 1 obj\n<< /New true >>\nendobj\n");
    const QByteArray at = QByteArray::number(b.bare().size());
    b.raw("xref\n0 1\n0000000000 65535 f \n8 2\n0000000000 00001 f \n0000000000 00001 f \n"
          "trailer\n<< /Size 10 /Root 1 0 R /Prev "
          + at + " >>\nstartxref\n" + at + "\n%%EOF\n");
    const auto p = open(b.bare());
    ASSERT_TRUE(p->IsLoaded());
    EXPECT_TRUE(p->IsRepaired());
    EXPECT_EQ(entryType(*p, 8), 0);
    std::unique_ptr<PdfObject> nine(p->GetObject(9));
    ASSERT_TRUE(nine && nine->IsDictionary());
    EXPECT_NE(nine->GetKey("New"), nullptr);
}

TEST(Repair, TableFromFoundHeaders)
{
    PdfBuilder b;
    b.raw("0 0 obj\n<< /Type /Catalog >>\nendobj\n"); // number 0 is ignored
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, pageTree(1, 5));
    b.add(5, "<< /Type /Page /Parent 2 0 R >>");
    const auto p = open(b.bare());
    ASSERT_TRUE(p->IsLoaded());
    EXPECT_EQ(p->GetXRefSize(), 6);
    EXPECT_EQ(entryType(*p, 0), 0);
    EXPECT_EQ(entryType(*p, 1), 1);
    EXPECT_EQ(entryType(*p, 2), 1);
    EXPECT_EQ(entryType(*p, 3), 0);
    EXPECT_EQ(entryType(*p, 4), 0);
    EXPECT_EQ(entryType(*p, 5), 1);
    EXPECT_EQ(p->GetPageObjectNumber(0), 5);
}

TEST(Repair, FilesCutShortKeepThePagesLeft)
{
    // Six pages in file order; the table at the end and later objects are cut off.
    auto sixPages = [](bool catalogFirst) {
        PdfBuilder b;
        if (catalogFirst) {
            b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
            b.add(2, pageTree(6));
        }
        for (int i = 0; i < 6; ++i)
            b.add(3 + i, "<< /Type /Page /Parent 2 0 R >>");
        if (!catalogFirst) {
            // As pdfTeX writes: the tree and the catalog after the pages.
            b.add(2, pageTree(6));
            b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        }
        return b.bare();
    };
    struct Case
    {
        bool catalogFirst;
        int keptPages; // page objects left whole
        int declared;
    };
    for (const Case c : {Case {true, 4, 6}, Case {true, 1, 6}, Case {false, 3, 3}}) {
        SCOPED_TRACE(c.catalogFirst ? "tree first" : "tree last");
        const QByteArray whole = sixPages(c.catalogFirst);
        const QByteArray marker = QByteArray::number(3 + c.keptPages) + " 0 obj";
        const qsizetype cut = whole.indexOf(marker);
        ASSERT_GT(cut, 0);
        const auto p = open(whole.left(cut + 5));
        ASSERT_TRUE(p->IsLoaded());
        EXPECT_TRUE(p->IsRepaired());
        ASSERT_EQ(p->GetPageCount(), c.keptPages);
        for (int i = 0; i < c.keptPages; ++i)
            EXPECT_EQ(p->GetPageObjectNumber(i), 3 + i);
        EXPECT_EQ(p->GetDeclaredPageCount(), std::max(c.declared, c.keptPages));
        EXPECT_TRUE(p->EndsCutShort());
    }
}

TEST(Repair, FileCutInsideAnUpdateTakesItsObjects)
{
    // A whole one-page file, then an update that adds a page and a tree of two; the file
    // ends before the update's table. The older table is still in the file with its
    // "startxref", but it is not the newest: the document is rebuilt from the objects.
    PdfBuilder first;
    first.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    first.add(2, pageTree(1));
    first.add(3, "<< /Type /Page /Parent 2 0 R >>");
    const QByteArray whole = first.finish();
    const QByteArray update = "4 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n2 0 obj\n"
        + pageTree(2) + "\nendobj\n";
    // Cut after the new tree: both pages. Cut before it: the page the old tree has (the
    // new page object belongs to no tree yet), as poppler reads it.
    struct Case
    {
        qsizetype cut;
        int pages;
    };
    // Both end with objects after the older revision's end-of-file marker, which stands
    // within the last kilobyte: the file is cut short all the same.
    for (const Case c : {Case {update.size(), 2}, Case {update.indexOf("2 0 obj"), 1}}) {
        SCOPED_TRACE(c.cut);
        const auto p = open(whole + update.left(c.cut));
        ASSERT_TRUE(p->IsLoaded());
        EXPECT_TRUE(p->IsRepaired());
        EXPECT_EQ(p->GetPageCount(), c.pages);
        EXPECT_TRUE(p->EndsCutShort());
    }
    // Bytes without objects after the end stay a whole file, and so does the older
    // revision cut right after its end-of-file marker.
    for (const QByteArray &tail : {QByteArray(2000, ' ') + "% trailing comment\n", QByteArray()}) {
        const auto p = open(whole + tail);
        ASSERT_TRUE(p->IsLoaded());
        EXPECT_FALSE(p->IsRepaired());
        EXPECT_FALSE(p->EndsCutShort());
        EXPECT_EQ(p->GetPageCount(), 1);
    }
}

TEST(Repair, BytesAppendedAfterTheEndLeaveTheFileWhole)
{
    // Mail clients and web servers append text after a whole file; where that text reads
    // like an object header without being an object, the table still holds. Object 2 is
    // the page tree: a rebuild would take the appended "copy" and lose the pages.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, pageTree(2));
    b.add(3, "<< /Type /Page /Parent 2 0 R >>");
    b.add(4, "<< /Type /Page /Parent 2 0 R >>");
    const QByteArray whole = b.finish();
    struct Case
    {
        const char *tail;
        bool cutShort;
    };
    const Case cases[] = {
        {"garbage 12 0 obj trailing bytes\n", false},
        {"garbage 2 0 obj trailing bytes", false},
        {"\r\n2 0 obj\n", false},
        {"2 0 obj endobj\n", false},
        // An update whose table is gone: an object, whole or cut inside its value.
        {"5 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n", true},
        {"2 0 obj\n<< /Type /Pages /Kids [3 0 R", true},
        {"junk 9 0 obj trailing\n6 0 obj\n(text)\nendobj\n", true},
        {"6 0 obj\n<< /Length 4 >>\nstream\nabcd", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tail);
        const auto p = open(whole + c.tail);
        ASSERT_TRUE(p->IsLoaded());
        EXPECT_EQ(p->EndsCutShort(), c.cutShort);
        EXPECT_EQ(p->IsRepaired(), c.cutShort);
        if (!c.cutShort) {
            EXPECT_EQ(p->GetPageCount(), 2);
            EXPECT_EQ(p->GetXRefSize(), 5);
        }
    }
}

TEST(Repair, PagesTheTreeLostKeepTheirOwnRotation)
{
    // The tree reaches page 3 of four; the others are taken from the file. A rotation that a
    // page or its own node states, 0 included, holds; the root's fills in only where none
    // is stated.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2,
          "<< /Type /Pages /Kids [3 0 R 20 0 R] /Count 4 /Rotate 90 "
          "/MediaBox [0 0 612 792] >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R >>");
    b.add(4, "<< /Type /Page /Parent 2 0 R /Rotate 0 >>");
    b.add(5, "<< /Type /Page /Parent 8 0 R >>");
    b.add(6, "<< /Type /Page /Parent 9 0 R >>");
    b.add(8, "<< /Type /Pages /Parent 2 0 R /Rotate 0 /Kids [5 0 R] /Count 1 >>");
    b.add(9, "<< /Type /Pages /Kids [6 0 R] /Count 1 >>");
    const auto p = open(b.finish());
    ASSERT_TRUE(p->IsLoaded());
    ASSERT_EQ(p->GetPageCount(), 4);
    const int expected[][2] = {{3, 90}, {4, 0}, {5, 0}, {6, 90}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p->GetPageObjectNumber(i), expected[i][0]);
        EXPECT_EQ(p->GetPageRotate(i), expected[i][1]) << "page object " << expected[i][0];
    }
}

TEST(Repair, LaterCopyOfAnObjectWins)
{
    // An incremental update replaced the page tree (object 2) with one of two pages.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, pageTree(1));
    b.add(3, "<< /Type /Page /Parent 2 0 R >>");
    b.add(4, "<< /Type /Page /Parent 2 0 R >>");
    b.add(2, pageTree(2));
    const auto p = open(b.bare());
    ASSERT_TRUE(p->IsLoaded());
    EXPECT_EQ(p->GetPageCount(), 2);
}

TEST(Repair, HeaderAfterNumbersIsFound)
{
    // The page object follows an array of numbers without "endobj" in between.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, pageTree(1));
    b.raw("9 0 obj\n[0 0 612 792]\n");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox 9 0 R >>");
    const auto p = open(b.bare());
    ASSERT_TRUE(p->IsLoaded());
    EXPECT_EQ(p->GetPageCount(), 1);
    EXPECT_EQ(entryType(*p, 3), 1);
}

TEST(Repair, CatalogAfterLongEntries)
{
    // "/Catalog" stands more than 256 bytes into the object.
    QByteArray labels = "<< /Nums [";
    for (int i = 0; i < 60; ++i)
        labels += QByteArray::number(i) + " << /S /D >> ";
    labels += "] >>";
    PdfBuilder b;
    b.add(1, "<< /PageLabels " + labels + " /Pages 2 0 R /Type /Catalog >>");
    b.add(2, pageTree(1));
    b.add(3, "<< /Type /Page /Parent 2 0 R >>");
    ASSERT_GT(b.bare().indexOf("/Catalog"), 300);
    const auto p = open(b.bare());
    ASSERT_TRUE(p->IsLoaded());
    EXPECT_EQ(p->GetPageCount(), 1);
}

TEST(Repair, CatalogWithoutReadablePagesIsSkipped)
{
    // The lowest catalog has no page tree; a later one does.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 40 0 R >>");
    b.add(2, pageTree(1));
    b.add(3, "<< /Type /Page /Parent 2 0 R >>");
    b.add(8, "<< /Type /Catalog /Pages 2 0 R >>");
    const auto p = open(b.bare());
    ASSERT_TRUE(p->IsLoaded());
    EXPECT_EQ(p->GetPageCount(), 1);
    EXPECT_EQ(p->GetTrailer()->GetKey("Root")->objectNumber, 8);
}

TEST(Repair, RootFromATrailerLeftInTheFile)
{
    // No object calls itself a catalog; the trailer behind the overwritten table still
    // names the root.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalgg /Pages 2 0 R >>");
    b.add(2, pageTree(1));
    b.add(3, "<< /Type /Page /Parent 2 0 R >>");
    const QByteArray intact = b.finish("/Root 1 0 R /Info 3 0 R");
    const auto p = open(blank(intact, intact.lastIndexOf("\nxref"), intact.lastIndexOf("trailer")));
    ASSERT_TRUE(p->IsLoaded());
    EXPECT_TRUE(p->IsRepaired());
    EXPECT_EQ(p->GetPageCount(), 1);
    // Its /Info names the page, a dictionary: kept as the trailer names it.
    EXPECT_EQ(p->GetTrailer()->GetKey("Info")->objectNumber, 3);
}

TEST(Repair, InformationOfTheNewestTrailerThatHasOne)
{
    // Two trailers left without tables: the newer one's /Info is damaged (no such object),
    // the older one's is a dictionary given directly.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, pageTree(1));
    b.add(3, "<< /Type /Page /Parent 2 0 R >>");
    b.raw("trailer\n<< /Root 1 0 R /Info << /CreationDate (2017124) >> >>\n");
    b.raw("trailer\n<< /Root 1 0 R /Info 40 0 R >>\nstartxref\n9999\n%%EOF\n");
    const auto p = open(b.bare());
    ASSERT_TRUE(p->IsLoaded());
    EXPECT_TRUE(p->IsRepaired());
    PdfInfo info;
    ASSERT_TRUE(p->GetInfo(info));
    EXPECT_EQ(info.creationDate(), "2017124"); // as read, though it is no date
}

TEST(Repair, InformationOnlyFromTheTrailerStartxrefNames)
{
    // The newest section stands first, as in a linearized file, and its dictionary names no
    // /Info; an older trailer after it does. Readers that read the table keep the trailer
    // they met first: the document has no information dictionary. The section is a
    // cross-reference stream whose number a later object took, and one is a classic table.
    const QByteArray header = "%PDF-1.5\n";
    const QByteArray first[] = {
        "9 0 obj\n<< /Type /XRef /Size 10 /W [1 2 1] /Root 1 0 R /Prev 0 /Length 6 >>\n"
        "stream\nbroken\nendstream\nendobj\n",
        "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 10 /Root 1 0 R >>\n",
    };
    for (const QByteArray &section : first) {
        SCOPED_TRACE(section.left(8).constData());
        PdfBuilder b(header + section);
        b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.add(2, pageTree(1));
        b.add(3, "<< /Type /Page /Parent 2 0 R >>");
        b.add(4, "<< /CreationDate (D:20130318162012) >>");
        b.add(9, "<< /Kind /Later >>");
        b.raw("trailer\n<< /Root 1 0 R /Info 4 0 R >>\nstartxref\n"
              + QByteArray::number(header.size()) + "\n%%EOF\n");
        const auto p = open(b.bare());
        ASSERT_TRUE(p->IsLoaded());
        EXPECT_TRUE(p->IsRepaired());
        PdfInfo info;
        EXPECT_FALSE(p->GetInfo(info));
        EXPECT_TRUE(info.creationDate().isEmpty());
    }
    // When the named section is not found, the newest trailer that has an /Info gives it.
    PdfBuilder b(header);
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, pageTree(1));
    b.add(3, "<< /Type /Page /Parent 2 0 R >>");
    b.add(4, "<< /CreationDate (D:20130318162012) >>");
    b.raw("trailer\n<< /Root 1 0 R /Info 4 0 R >>\nstartxref\n3\n%%EOF\n");
    const auto p = open(b.bare());
    ASSERT_TRUE(p->IsLoaded());
    PdfInfo info;
    ASSERT_TRUE(p->GetInfo(info));
    EXPECT_EQ(info.creationDate(), "D:20130318162012");
}

TEST(Repair, Failures)
{
    const struct
    {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"one object", PdfBuilder().add(1, "<< /Type /Catalog /Pages 2 0 R >>").bare()},
        {"no catalog", PdfBuilder().add(1, "<< /A 1 >>").add(2, pageTree(1)).bare()},
        {"catalog without pages",
         PdfBuilder().add(1, "<< /Type /Catalog >>").add(2, "<< >>").bare()},
        {"pages without kids",
         PdfBuilder()
             .add(1, "<< /Type /Catalog /Pages 2 0 R >>")
             .add(2, "<< /Type /Pages >>")
             .bare()},
        {"not a PDF", QByteArray(5000, 'x')},
        {"empty", QByteArray()},
    };
    for (const auto &c : cases) {
        const auto p = open(c.data);
        EXPECT_FALSE(p->IsLoaded()) << c.name;
        EXPECT_FALSE(p->IsRepaired()) << c.name;
        EXPECT_EQ(p->GetPageCount(), 0) << c.name;
    }
}

TEST(Repair, HugeObjectNumbersAllocateNothing)
{
    // Headers with absurd numbers, as bytes inside compressed data can read.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, pageTree(1));
    b.add(3, "<< /Type /Page /Parent 2 0 R >>");
    b.raw("2147483647 0 obj\nnull\nendobj\n2147483648 0 obj\nnull\nendobj\n");
    b.raw("8388607 0 obj\nnull\nendobj\n99999999 65535 obj\nnull\nendobj\n");
    const auto p = open(b.bare());
    ASSERT_TRUE(p->IsLoaded());
    EXPECT_EQ(p->GetPageCount(), 1);
    EXPECT_LT(p->GetXRefSize(), 1000000);
}

TEST(Repair, ObjectStreamsAreRead)
{
    // Catalog, page tree and page live in an (unfiltered) object stream; the
    // cross-reference stream is gone.
    const QByteArray objects[]
        = {"<< /Type /Catalog /Pages 2 0 R >>", pageTree(2, 3), "<< /Type /Page /Parent 2 0 R >>",
           "<< /Type /Page /Parent 2 0 R /Rotate 180 >>"};
    QByteArray header;
    QByteArray body;
    for (int i = 0; i < 4; ++i) {
        header += QByteArray::number(i + 1) + " " + QByteArray::number(body.size()) + " ";
        body += objects[i] + "\n";
    }
    const qsizetype offset = header.size();
    const QByteArray data = header + body;
    PdfBuilder b("%PDF-1.5\n");
    b.add(10,
          "<< /Type /ObjStm /N 4 /First " + QByteArray::number(offset) + " /Length "
              + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream");
    const QByteArray streamOnly = b.bare();
    b.raw("11 0 obj\n<< /Type /XRef /Size 12 /W [1 2 1] /Length 4 >>\nstream\nbroken\n"
          "endstream\nendobj\nstartxref\n0\n%%EOF\n");
    // The same file cut right after the object stream's data: its one object header is
    // enough.
    const QByteArray cutAfterData = streamOnly.left(streamOnly.lastIndexOf("endstream"));
    for (const QByteArray &file : {b.bare(), cutAfterData}) {
        SCOPED_TRACE(file.size());
        const auto p = open(file);
        ASSERT_TRUE(p->IsLoaded());
        EXPECT_TRUE(p->IsRepaired());
        ASSERT_EQ(p->GetPageCount(), 2);
        EXPECT_EQ(p->GetPageRotate(1), 180);
        EXPECT_EQ(entryType(*p, 1), 2);
        EXPECT_EQ(entryType(*p, 10), 1);
    }
}

namespace {

// Collects the engine's debug messages while it lives.
class MessageCollector
{
public:
    MessageCollector()
    {
        s_messages = &m_messages;
        m_previous = qInstallMessageHandler(handler);
    }
    ~MessageCollector()
    {
        qInstallMessageHandler(m_previous);
        s_messages = nullptr;
    }
    int count() const { return int(m_messages.size()); }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        if (s_messages)
            s_messages->append(text);
    }
    static inline QStringList *s_messages = nullptr;
    QStringList m_messages;
    QtMessageHandler m_previous = nullptr;
};

// qpdf's page count of a file (it repairs damaged files itself), -1 when it finds none.
int qpdfPageCount(const QString &path)
{
    const testsupport::ToolResult r = testsupport::runTool("qpdf", {"--show-npages", path});
    // 0: fine, 3: fine with warnings (for example after recovering the table).
    if (!r.started || (r.exitCode != 0 && r.exitCode != 3))
        return -1;
    bool ok = false;
    const int n = r.out.trimmed().toInt(&ok);
    return ok ? n : -1;
}

// Whether the filter chain decodes Flate data: files whose object streams are compressed can
// only be compared when it does.
bool flateDecodes()
{
    const QByteArray text = "0 0 m 10 10 l S";
    const QByteArray zlib = qCompress(text).mid(4); // without Qt's length prefix
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, pageTree(1));
    b.add(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
    b.add(4,
          "<< /Length " + QByteArray::number(zlib.size()) + " /Filter /FlateDecode >>\nstream\n"
              + zlib + "\nendstream");
    const auto p = open(b.finish());
    std::unique_ptr<PdfObject> stream(p->GetObject(4));
    QByteArray data;
    if (stream && stream->IsStream())
        static_cast<PdfStream *>(stream.get())->GetData(data);
    return data == text;
}

} // namespace

SCRIVET_TEST_KIND("CorpusRepair", "corpus oracle", 900);
SCRIVET_TEST_KIND("CorpusRepairDamaged", "corpus oracle", 900);

TEST(CorpusRepair, QpdfDamagedFiles)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("qpdf");
    const QStringList files = testsupport::corpusFiles(
        "pdf/qpdf", {"bad*.pdf", "*xref*.pdf", "damaged*.pdf", "*recover*.pdf"});
    ASSERT_FALSE(files.isEmpty());
    const bool flate = flateDecodes();
    if (!flate)
        std::printf("the filter chain does not decode Flate: compressed files are not compared\n");
    int compared = 0;
    for (const QString &file : files) {
        SCOPED_TRACE(qPrintable(QFileInfo(file).fileName()));
        testsupport::FileDeadline deadline(file, 60);
        if (!flate && testsupport::readFile(file).contains("/FlateDecode"))
            continue;
        MessageCollector messages;
        PdfParser parser(file, QString());
        if (!parser.IsLoaded()) {
            EXPECT_GT(messages.count(), 0) << "failed without a message";
            if (parser.IsEncrypted())
                continue;
        }
        // Files whose own cross-reference data could be read are the normal opening's
        // business; here the repaired ones and those that could not be opened at all count.
        if (parser.IsLoaded() && !parser.IsRepaired())
            continue;
        const int expected = qpdfPageCount(file);
        if (expected > 0) {
            EXPECT_TRUE(parser.IsLoaded());
            EXPECT_EQ(parser.GetPageCount(), expected);
            ++compared;
        }
    }
    std::printf("compared %d repaired or unopened files with qpdf\n", compared);
    EXPECT_GT(compared, 5);
}

class CorpusRepairDamaged : public testing::TestWithParam<testsupport::CorpusShard>
{
};

TEST_P(CorpusRepairDamaged, DamagedOnPurpose)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("qpdf");
    QStringList files = testsupport::shardFiles(GetParam());
    const QStringList skip = {"bad", "xref", "damaged", "recover", "encrypt", "R5",     "R6",
                              "V4",  "aes",  "R3",      "R2",      "R4",      "broken", "loop"};
    int checked = 0;
    int repairedCount = 0;
    for (const QString &file : files) {
        const QString name = QFileInfo(file).fileName();
        testsupport::FileDeadline deadline(file, 120);
        if (std::any_of(skip.begin(), skip.end(),
                        [&](const QString &s) { return name.contains(s, Qt::CaseInsensitive); }))
            continue;
        const QByteArray intact = testsupport::readFile(file);
        if (intact.size() > 2 * 1024 * 1024 || !intact.startsWith("%PDF-1."))
            continue;
        int intactPages = 0;
        {
            PdfParser parser(file, QString());
            if (!parser.IsLoaded() || parser.IsRepaired() || parser.IsEncrypted())
                continue;
            intactPages = parser.GetPageCount();
        }
        if (intactPages <= 0 || qpdfPageCount(file) != intactPages)
            continue;

        QList<QPair<QString, QByteArray>> damaged;
        damaged << qMakePair(QString("startxref zeroed"), zeroStartXref(intact));
        const qsizetype xrefAt = intact.lastIndexOf("\nxref");
        const qsizetype trailerAt = intact.lastIndexOf("trailer");
        if (xrefAt > 0 && trailerAt > xrefAt)
            damaged << qMakePair(QString("table overwritten"),
                                 blank(intact, xrefAt + 1, trailerAt));
        // Truncated in the middle of the last object that starts in the file's second half.
        const qsizetype lastObj = intact.lastIndexOf(" 0 obj", intact.size() * 3 / 4);
        if (lastObj > intact.size() / 2)
            damaged << qMakePair(QString("truncated"), intact.left(lastObj + 20));

        for (const auto &d : damaged) {
            const QString path = writeTemp(d.second);
            // The page tree survived when qpdf's own recovery still finds every page.
            if (qpdfPageCount(path) != intactPages)
                continue;
            PdfParser parser(path, QString());
            EXPECT_TRUE(parser.IsLoaded()) << qPrintable(name + ": " + d.first);
            EXPECT_EQ(parser.GetPageCount(), intactPages) << qPrintable(name + ": " + d.first);
            repairedCount += parser.IsRepaired() ? 1 : 0;
            ++checked;
            QFile::remove(path);
        }
    }
    std::printf("checked %d damaged copies, %d of them repaired\n", checked, repairedCount);
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRepairDamaged,
                         testing::ValuesIn(testsupport::corpusShards(25, {"pdf/qpdf"}, {"*.pdf"},
                                                                     0)),
                         testsupport::shardName);

SCRIVET_TEST_KIND("OracleRepair", "oracle", 120);

TEST(OracleRepair, EncryptedFileWithDamagedTable)
{
    REQUIRE_TOOL("qpdf");
    const QString plain = writeTemp(threePages().finish());
    const QString dir = testsupport::tempDir();
    // AES-128 with a user password, and RC4 40-bit with an empty one.
    const struct
    {
        QString user;
        QString bits;
        QStringList before; // options that go before --encrypt
        QStringList after; // encryption options
    } cases[] = {
        {"user", "128", {}, {"--use-aes=y"}},
        {"", "40", {"--allow-weak-crypto"}, {}},
    };
    for (const auto &c : cases) {
        const QString user = c.user;
        const QString bits = c.bits;
        const QString encrypted = dir + "/enc-" + bits + ".pdf";
        // Uncompressed streams, so that only the decryption is under test.
        const testsupport::ToolResult r = testsupport::runTool(
            "qpdf",
            c.before
                + QStringList {"--object-streams=disable", "--stream-data=uncompress", "--encrypt",
                               user, "owner", bits}
                + c.after + QStringList {"--", plain, encrypted});
        ASSERT_TRUE(r.started && (r.exitCode == 0 || r.exitCode == 3)) << r.err.constData();
        const QByteArray data = testsupport::readFile(encrypted);
        const qsizetype xrefAt = data.lastIndexOf("\nxref");
        const qsizetype trailerAt = data.lastIndexOf("trailer");
        ASSERT_GT(xrefAt, 0);
        ASSERT_GT(trailerAt, xrefAt);
        const QString damaged = writeTemp(blank(data, xrefAt + 1, trailerAt));
        if (!user.isEmpty()) {
            PdfParser noPassword(damaged, QString());
            EXPECT_FALSE(noPassword.IsLoaded());
            EXPECT_TRUE(noPassword.IsEncrypted()); // the loader asks for the password
        }
        PdfParser p(damaged, user);
        ASSERT_TRUE(p.IsLoaded()) << qPrintable(bits);
        EXPECT_TRUE(p.IsRepaired());
        EXPECT_EQ(p.GetPageCount(), 3);
        // Strings and streams are decrypted: the content stream reads as written.
        std::unique_ptr<PdfObject> content(p.GetObject(6));
        ASSERT_TRUE(content && content->IsStream());
        QByteArray bytes;
        static_cast<PdfStream *>(content.get())->GetData(bytes);
        EXPECT_EQ(bytes, "0 0 m 1 l");
    }
}

TEST(Repair, ProbeInfoSaysWhetherRepaired)
{
    const QByteArray intact = threePages().finish();
    const QString good = writeTemp(intact);
    const QString damaged = writeTemp(threePages().bare());
    const testsupport::ToolResult a = testsupport::runProbe({"info", good});
    const testsupport::ToolResult b = testsupport::runProbe({"info", damaged});
    ASSERT_EQ(a.exitCode, 0) << a.err.constData();
    ASSERT_EQ(b.exitCode, 0) << b.err.constData();
    EXPECT_TRUE(a.out.contains("\"repaired\":false")) << a.out.constData();
    EXPECT_TRUE(b.out.contains("\"repaired\":true")) << b.out.constData();
    EXPECT_TRUE(b.out.contains("\"pages\":3")) << b.out.constData();
}

TEST(Repair, LoneKidThatIsANode)
{
    // /Kids names one intermediate node instead of an array, with and without a table.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids 3 0 R /Count 1 >>");
    b.add(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    b.add(4, "<< /Type /Page /Parent 3 0 R >>");
    for (const QByteArray &data : {b.finish(), b.bare()}) {
        const auto p = open(data);
        ASSERT_TRUE(p->IsLoaded());
        EXPECT_EQ(p->GetPageCount(), 1);
        EXPECT_EQ(p->GetPageObjectNumber(0), 4);
    }
}

TEST(Repair, EntriesPointingAtOtherObjects)
{
    // The table's entries for objects 3 and 4 are swapped: the page reads as a stream and
    // the tree has no pages; the rebuilt table finds the page.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, pageTree(1));
    b.add(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
    b.add(4, "<< /Length 9 >>\nstream\n0 0 m 1 l\nendstream");
    QByteArray data = b.finish();
    const qsizetype table = data.lastIndexOf("xref\n0 5\n") + 9;
    QList<QByteArray> lines = data.mid(table, 5 * 20).split('\n');
    std::swap(lines[3], lines[4]);
    data.replace(table, 5 * 20, lines.mid(0, 5).join('\n') + '\n');
    const auto p = open(data);
    ASSERT_TRUE(p->IsLoaded());
    EXPECT_TRUE(p->IsRepaired());
    ASSERT_EQ(p->GetPageCount(), 1);
    EXPECT_EQ(p->GetPageObjectNumber(0), 3);

    // A document that really has no pages stays readable.
    PdfBuilder empty;
    empty.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    empty.add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    const auto e = open(empty.finish());
    EXPECT_TRUE(e->IsLoaded());
    EXPECT_EQ(e->GetPageCount(), 0);
}
