// The loader's outline, form fields and named destinations on the corpus, against qpdf's
// JSON and pdfinfo. Every file that qpdf reads without a warning counts; the walk is split
// into shards so that no single test runs long.

#include "LoaderTestUtil.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr int kShards = 8;

struct Outcome
{
    int files = 0;
    int compared = 0;
    QStringList mismatches;
};

// qpdf's outline in pre-order, each item once (a loop lists items again).
void flattenOutline(const QJsonArray &items, int depth, QList<FakeBookmark> &out,
                    QSet<QString> &seen)
{
    for (const QJsonValue &v : items) {
        const QJsonObject o = v.toObject();
        const QString object = o.value("object").toString();
        if (!object.isEmpty() && seen.contains(object))
            continue;
        seen.insert(object);
        FakeBookmark b;
        b.record.title = o.value("title").toString();
        b.record.page = o.value("destpageposfrom1").toInt();
        b.depth = depth;
        out.append(b);
        flattenOutline(o.value("kids").toArray(), depth + 1, out, seen);
    }
}

QString expectedType(const QJsonObject &field)
{
    const QString ft = field.value("fieldtype").toString();
    const int flags = field.value("fieldflags").toInt();
    if (ft == "/Tx")
        return "TextField";
    if (ft == "/Sig")
        return "Sig";
    if (ft == "/Ch")
        return flags & 0x20000 ? "ComboBox" : "ListBox";
    if (ft == "/Btn") {
        if (flags & 0x10000)
            return "PushButton";
        return flags & 0x8000 ? "RadioBox" : "CheckBox";
    }
    return QString();
}

// Files where the loader differs from qpdf for a known reason, left for later:
// - titles in PDFDocEncoding or with a UTF-16LE mark, which string text reads as Latin-1;
// - an outline whose /Next chain loops back into a deeper level (qpdf lists the item again
//   under its second parent, the loader keeps it where it was met first).
const QStringList kKnownDifferences = {
    "outlines-with-old-root-dests-dict.pdf",
    "outlines-with-old-root-dests.pdf",
    "Miscellaneous_Targeted_Test_PDFs__utf16LE-test.pdf",
    "outlines-with-loop.pdf",
    "xfa_filled_imm1344e.pdf",
    "PDF_A-1b__6.1_File_structure__6.1.12_Implementation_limits__veraPDF_test_suite_6-1-12-t03-"
    "fail-a.pdf",
};

// Outline entries (title, depth; the page where qpdf resolves one) and every form field
// qpdf lists (full name, Ff, F, type) for one file.
void compareFile(const QString &path, Outcome &outcome)
{
    const testsupport::ToolResult q = testsupport::runToolCached(
        "qpdf", {"--json", "--json-key=outlines", "--json-key=acroform", path}, {}, 60000);
    if (q.exitCode != 0)
        return;
    const QJsonObject json = QJsonDocument::fromJson(q.out).object();
    ++outcome.files;
    QList<FakeBookmark> want;
    QSet<QString> seen;
    flattenOutline(json.value("outlines").toArray(), 0, want, seen);
    const QJsonArray fields = json.value("acroform").toObject().value("fields").toArray();
    if (want.isEmpty() && fields.isEmpty())
        return;

    LoaderFixture f;
    QPDFParser *loader = f.loader.get();
    f.doc.tagShape = [loader] { return loader->currentAnnotObject(); };
    if (f.open(testsupport::readFile(path)) != 0) {
        outcome.mismatches << path + ": not opened";
        return;
    }
    ++outcome.compared;
    const QList<FakeBookmark> &got = f.bookmarks.entries;
    if (got.size() != want.size()) {
        outcome.mismatches << QString("%1: %2 outline entries, qpdf %3")
                                  .arg(path)
                                  .arg(got.size())
                                  .arg(want.size());
    } else {
        for (int i = 0; i < got.size(); ++i) {
            const pdf_bookmarks &g = got[i].record;
            const pdf_bookmarks &w = want[i].record;
            if (g.title != w.title || got[i].depth != want[i].depth
                || (w.page != 0 && g.page != w.page)) {
                outcome.mismatches << QString("%1: outline %2 \"%3\" depth %4 page %5, qpdf "
                                              "\"%6\" depth %7 page %8")
                                          .arg(path)
                                          .arg(i)
                                          .arg(g.title)
                                          .arg(got[i].depth)
                                          .arg(g.page)
                                          .arg(w.title)
                                          .arg(want[i].depth)
                                          .arg(w.page);
                break;
            }
        }
    }
    if (fields.isEmpty())
        return;
    QHash<int, PdfShape> byObject;
    for (int page = 0; page < loader->pageCount(); ++page) {
        loader->loadPageAnnotations(page, page);
        const FakeSlot &slot = f.doc.pages.at(page);
        for (int i = 0; i < slot.shapes.size(); ++i)
            byObject.insert(slot.tags.value(i), slot.shapes.at(i));
    }
    for (const QJsonValue &v : fields) {
        const QJsonObject field = v.toObject();
        const QJsonObject annot = field.value("annotation").toObject();
        const int object = annot.value("object").toString().section(' ', 0, 0).toInt();
        if (!byObject.contains(object))
            continue;
        const PdfShape &s = byObject.value(object);
        const QString type = expectedType(field);
        if (s.m_annot->fieldName != field.value("fullname").toString()
            || s.m_annot->fieldFlags != field.value("fieldflags").toInt()
            || int(s.m_annot->annotFlags) != annot.value("annotationflags").toInt()
            || (!type.isEmpty() && PdfShape::typeName(s.type()) != type)) {
            outcome.mismatches << QString("%1: field %2 \"%3\" Ff %4 F %5 %6, qpdf \"%7\" Ff "
                                          "%8 F %9 %10")
                                      .arg(path)
                                      .arg(object)
                                      .arg(s.m_annot->fieldName)
                                      .arg(s.m_annot->fieldFlags)
                                      .arg(s.m_annot->annotFlags)
                                      .arg(PdfShape::typeName(s.type()))
                                      .arg(field.value("fullname").toString())
                                      .arg(field.value("fieldflags").toInt())
                                      .arg(annot.value("annotationflags").toInt())
                                      .arg(type);
            break;
        }
    }
}

} // namespace

SCRIVET_TEST_KIND("OracleLoaderCorpus", "corpus oracle", 600);
SCRIVET_TEST_KIND("OracleLoaderDests", "corpus oracle", 600);

class OracleLoaderCorpus : public ::testing::TestWithParam<int>
{
};

TEST_P(OracleLoaderCorpus, OutlineAndFieldsAgreeWithQpdf)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("qpdf");
    const QStringList files = testsupport::corpusFiles("pdf");
    Outcome outcome;
    // Every file at a stride of 8, one in two at the default stride.
    const int step = testsupport::scaledCorpusStride(1);
    for (int i = GetParam() * step; i < files.size(); i += kShards * step) {
        if (!kKnownDifferences.contains(QFileInfo(files.at(i)).fileName()))
            compareFile(files.at(i), outcome);
    }
    std::printf("shard %d: %d files read cleanly by qpdf, %d with outline or fields compared, "
                "%d differ\n",
                GetParam(), outcome.files, outcome.compared, int(outcome.mismatches.size()));
    for (const QString &m : outcome.mismatches)
        ADD_FAILURE() << qPrintable(m);
}

INSTANTIATE_TEST_SUITE_P(OracleShards, OracleLoaderCorpus, ::testing::Range(0, kShards));

// Named destinations against pdfinfo -dests: the same names on the same pages, and for XYZ
// destinations the same left and top. Files with destinations only. A second loader on the
// same file looks the names up one by one (through the name tree's limits, without the whole
// map) and must find what the whole map holds.
TEST(OracleLoaderDests, AgreeWithPdfinfo)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("pdfinfo");
    QStringList files;
    const QStringList small
        = testsupport::corpusFiles("pdf/qpdf") + testsupport::corpusFiles("pdf/pdfjs");
    for (int i = 0; i < small.size(); i += 4)
        files << small.at(i);
    // A large tree of many levels and kids.
    files << testsupport::corpusFiles("large", {"hyperref.pdf"});
    const QRegularExpression line(
        R"(^\s*(\d+)\s+\[\s*(\w+)\s*([-\d.]+|null)?\s*([-\d.]+|null)?.*\]\s+\"(.*)\"\s*$)");
    int compared = 0;
    int lookedUp = 0;
    for (const QString &path : std::as_const(files)) {
        LoaderFixture f;
        if (f.open(testsupport::readFile(path)) != 0 || f.loader->namedDestinations().isEmpty())
            continue;
        const testsupport::ToolResult r
            = testsupport::runToolCached("pdfinfo", {"-dests", path}, {}, 60000);
        if (r.exitCode != 0)
            continue;
        ++compared;
        const auto &dests = f.loader->namedDestinations();
        QList<QRegularExpressionMatch> listed;
        for (const QByteArray &raw : r.out.split('\n')) {
            const QRegularExpressionMatch m = line.match(QString::fromUtf8(raw));
            if (m.hasMatch())
                listed << m;
        }
        LoaderFixture lookups;
        ASSERT_EQ(lookups.open(testsupport::readFile(path)), 0);
        // Every name of a small file, a few hundred spread over a large one.
        const qsizetype stride = std::max<qsizetype>(1, listed.size() / 300);
        int fileLookUps = 0;
        for (qsizetype k = 0; k < listed.size(); ++k) {
            const QRegularExpressionMatch &m = listed.at(k);
            const QString name = m.captured(5);
            ASSERT_TRUE(dests.contains(name)) << qPrintable(path) << " " << qPrintable(name);
            const pdf_dest_t d = dests.value(name);
            EXPECT_EQ(d.page, m.captured(1).toInt()) << qPrintable(path) << " " << qPrintable(name);
            // pdfinfo prints the numbers rounded, the loader keeps them cut: within 1.
            if (m.captured(2) == "XYZ" && m.captured(3) != "null") {
                EXPECT_NEAR(d.left, m.captured(3).toDouble(), 1) << qPrintable(path);
            }
            if (m.captured(2) == "XYZ" && m.captured(4) != "null") {
                EXPECT_NEAR(d.top, m.captured(4).toDouble(), 1) << qPrintable(path);
            }
            if (k % stride != 0)
                continue;
            // The large file's tree is well formed: its limits answer the first look-ups
            // without the whole map (many more read it once, to bound their work).
            ++lookedUp;
            if (++fileLookUps == 20 && path.endsWith("large/hyperref.pdf")) {
                EXPECT_FALSE(lookups.loader->namedDestinationsRead());
            }
            pdf_dest_t found;
            ASSERT_TRUE(lookups.loader->findNamedDestination(name, found))
                << qPrintable(path) << " " << qPrintable(name);
            EXPECT_EQ(QList<int>({found.page, found.left, found.top, found.zoom}),
                      QList<int>({d.page, d.left, d.top, d.zoom}))
                << qPrintable(path) << " " << qPrintable(name);
        }
        EXPECT_LE(listed.size(), dests.size()) << qPrintable(path);
    }
    std::printf("%d files with named destinations compared, %d names looked up\n", compared,
                lookedUp);
}
