// XPS pages against libgxps (xpstopng, xpstopdf) and poppler (pdftotext, pdfinfo), the
// conformance-violation files through the loader under the sanitizers, and hostile packages
// made by the test.
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"
#include "xps/XpsFixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <zip.h>

#include <algorithm>
#include <cmath>

using namespace xpsfixtures;

// The tests run the probe program and the reference tools as separate processes and compare what
// they print or draw. Packages come from the corpus or are assembled from the fixtures and written
// under the temporary directory, so a case is a file, a command line and an expected output.
// Drawings are judged by the share of pixels raster-diff calls far, text by shared words and
// counts by equality. The helpers report a missing figure with a value such as -1, so callers
// check for that before applying an upper bound.
SCRIVET_TEST_KIND("OracleXps", "oracle corpus", 600);
SCRIVET_TEST_KIND("CorpusXpsWalk", "corpus", 900);
SCRIVET_TEST_KIND("XpsHostile", "unit", 600);
SCRIVET_TEST_KIND("XpsRender", "unit", 300);

namespace {

QString minbar(const QString &name)
{
    return testsupport::corpusDir() + "/xps/minbar/" + name;
}

// A copy of the package without what the reader knowingly ignores: Opacity and OpacityMask
// attributes and OpacityMask property elements go, every SpreadMethod becomes Pad.
bool strippedCopy(const QString &in, const QString &out)
{
    // The archive is read entry by entry with libzip, edited in memory and written again through
    // writePackage. An entry that can't be read is left out of the copy without failing it; false
    // means the input didn't open or the output wasn't written.
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(in).constData(), ZIP_RDONLY, &error);
    if (!z)
        return false;
    Parts parts;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0)
            continue;
        zip_file_t *f = zip_fopen_index(z, zip_uint64_t(i), 0);
        QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
        // The buffer has the declared size and is not initialised, so the entry counts only when
        // exactly that many bytes arrived. A null f skips both the read and the close.
        const bool read = f && zip_fread(f, bytes.data(), st.size) == zip_int64_t(st.size);
        if (f)
            zip_fclose(f);
        if (!read)
            continue;
        const QString name = QString::fromUtf8(st.name);
        // Pages and resource dictionaries are edited as text; other parts, such as fonts and
        // pictures, are copied byte for byte.
        if (name.endsWith(".fpage") || name.endsWith(".dict")) {
            // The two bytes of the UTF-16 mark are skipped, and the rest is halved because the
            // length counts 16-bit units. Edited parts are written as UTF-8 whichever way they
            // came.
            const bool utf16 = bytes.startsWith("\xFF\xFE");
            QString text = utf16
                ? QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                     (bytes.size() - 2) / 2)
                : QString::fromUtf8(bytes);
            // The white space in front ties the match to the start of an attribute name, so a
            // longer name that merely ends in Opacity stays.
            text.remove(QRegularExpression("\\sOpacity(Mask)?=\"[^\"]*\""));
            // The back reference makes the end tag belong to the same element type, and the
            // shortest match keeps two masks on one page from being removed together with what
            // lies between them. The dot has to match line ends because these elements span lines.
            text.remove(QRegularExpression("<(\\w+)\\.OpacityMask>.*?</\\1\\.OpacityMask>",
                                           QRegularExpression::DotMatchesEverythingOption));
            text.replace(QRegularExpression("SpreadMethod=\"[^\"]*\""), "SpreadMethod=\"Pad\"");
            bytes = text.toUtf8();
        }
        parts << qMakePair(name, bytes);
    }
    // Discarding closes the archive without writing to it. It comes after the loop because the
    // entry names belong to the open archive until they are copied.
    zip_discard(z);
    return writePackage(out, parts);
}

double farFraction(const QByteArray &diffOutput)
{
    // Gives -1 when the output has no figure, as after a failed comparison. A caller that tested
    // only an upper bound would take that for a perfect match.
    const QRegularExpressionMatch m = QRegularExpression("far=([0-9.]+)").match(diffOutput);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

// The words of a page as the glyph runs give them: runs on one baseline are joined in
// the order of their positions, without a blank when one starts where the last ended.
QStringList spanWords(const QByteArray &json)
{
    // One glyph run in page coordinates. x1 is where the last glyph starts, not where it ends, so
    // a gap measured from it still includes that glyph's width.
    struct Run
    {
        double y, x0, x1, size;
        QString text;
    };
    QList<Run> runs;
    for (const QJsonValue v : QJsonDocument::fromJson(json).object().value("spans").toArray()) {
        const QJsonObject s = v.toObject();
        const QJsonArray m = s.value("matrix").toArray();
        QList<QJsonArray> glyphs;
        for (const QJsonValue g : s.value("glyphs").toArray())
            glyphs << g.toArray();
        if (glyphs.isEmpty())
            continue;
        // Glyphs are put in order of x, so a run whose glyphs are listed from right to left is
        // still read from left to right.
        std::sort(glyphs.begin(), glyphs.end(), [](const QJsonArray &a, const QJsonArray &b) {
            return a.at(0).toDouble() < b.at(0).toDouble();
        });
        // The size is the length of the matrix's second row, which turning the text does not
        // change: both 12 0 0 12 and 0 12 -12 0 give 12.
        Run r {glyphs.first().at(1).toDouble(), glyphs.first().at(0).toDouble(),
               glyphs.last().at(0).toDouble(), std::hypot(m.at(2).toDouble(), m.at(3).toDouble()),
               QString()};
        for (const QJsonArray &g : glyphs) {
            // Glyphs without a character, and those beyond 16 bits, become a blank and so split
            // the word at that place.
            const int u = g.at(3).toInt();
            r.text += u > 0 && u < 0x10000 ? QChar(char16_t(u)) : QChar(' ');
        }
        runs << r;
    }
    std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.y < b.y; });
    QList<QList<Run>> lines;
    for (const Run &r : runs) {
        // Sorting by y puts neighbouring baselines side by side, and each run is measured against
        // the first run of the current line, so a slow drift can't chain lines together. At size
        // 10 the limit is 6: baselines 100 and 105 share a line, 107 starts a new one.
        if (!lines.isEmpty()
            && std::fabs(r.y - lines.last().first().y)
                < 0.6 * std::max(r.size, lines.last().first().size))
            lines.last() << r;
        else
            lines << QList<Run> {r};
    }
    QString text;
    for (QList<Run> &line : lines) {
        std::sort(line.begin(), line.end(), [](const Run &a, const Run &b) { return a.x0 < b.x0; });
        for (qsizetype i = 0; i < line.size(); ++i) {
            // The gap runs from the start of the last glyph to the start of the next run, so about
            // one glyph width is normal. At size 10 a gap of 8 joins the two runs into one word
            // and a gap of 9.5 separates them. Runs that overlap are not joined either.
            const bool glued = i > 0 && line[i].x0 >= line[i - 1].x1
                && line[i].x0 - line[i - 1].x1 < 0.9 * line[i - 1].size;
            text += (glued ? "" : " ") + line[i].text;
        }
        text += ' ';
    }
    return text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
}

double multisetMatch(const QStringList &ours, const QStringList &reference)
{
    // Each of our words can answer for one reference word only. With ours a b b and the reference
    // b b b c, two of four are found, which gives 0.5. Extra words of ours cost nothing, order
    // plays no part, and an empty reference counts as a full match.
    QMap<QString, int> count;
    for (const QString &w : ours)
        ++count[w];
    int common = 0;
    for (const QString &w : reference) {
        if (count.value(w) > 0) {
            --count[w];
            ++common;
        }
    }
    return reference.isEmpty() ? 1.0 : double(common) / reference.size();
}

int gxpsPageCount(const QString &xps, const QString &pdf)
{
    // libgxps is asked for its page count by way of a PDF: xpstopdf converts, pdfinfo counts. The
    // result is -1 when the conversion fails or no count is printed. The exit code is tested
    // first, so a PDF left at that path by an earlier call isn't counted.
    if (testsupport::runTool("xpstopdf", {xps, pdf}).exitCode != 0)
        return -1;
    const auto info = testsupport::runTool("pdfinfo", {pdf});
    const QRegularExpressionMatch m
        = QRegularExpression("Pages:\\s+(\\d+)").match(QString::fromUtf8(info.out));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

int ourPageCount(const QString &xps)
{
    // A package the probe refuses counts as 0 pages, the value the exception table uses for
    // packages that don't open; gxpsPageCount says -1 for that.
    const auto r = testsupport::runProbe({"info", xps});
    const QRegularExpressionMatch m
        = QRegularExpression("\"pages\":(\\d+)").match(QString::fromUtf8(r.out));
    return r.exitCode == 0 && m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace

// Page 1 of each minbar file drawn from its shapes at 96 dpi against xpstopng of a copy
// stripped of what the reader knowingly ignores. Pages that need more are listed with the
// reason and their figure, which they must keep.
TEST(OracleXps, MinbarPagesMatchXpstopng)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("xpstopng");
    struct Case
    {
        const char *file;
        // The largest share of far pixels allowed for this file. Raising it hides regressions of
        // that size, so why has to account for it.
        double maxFar;
        const char *why;
    };
    const Case cases[] = {
        {"mb01.xps", 0.15,
         "libgxps reads three-number sc# colours as alpha and two components and does not "
         "draw its elliptical arc figures"},
        {"mb02.xps", 0.20,
         "libgxps draws no Flip tile modes and no radial gradients, and applies the ICC "
         "profiles of the ContextColor boxes"},
        {"mb04.xps", 0.17,
         "libgxps fills PathGeometry figures non-zero where the markup's default is EvenOdd, "
         "and draws no radial gradients or image tiles under a transform"},
        {"mb07.xps", 0.035, "glyph edges: FreeType and cairo anti-alias text differently"},
        {"mb08.xps", 0.02, ""},
    };
    const QString dir = testsupport::tempDir();
    for (const Case &c : cases) {
        // The two sides get different files: the tool draws the stripped copy and the probe the
        // original. The probe has to ignore the removed features by itself, which makes the
        // drawings comparable.
        const QString file = minbar(c.file);
        const QString stripped = dir + "/s_" + c.file;
        ASSERT_TRUE(strippedCopy(file, stripped)) << c.file;
        const QString ref = dir + "/ref_" + QFileInfo(c.file).baseName();
        ASSERT_EQ(
            testsupport::runTool("xpstopng", {"-r", "96", "-f", "1", "-l", "1", stripped, ref})
                .exitCode,
            0);
        const QString ours = dir + "/ours_" + QFileInfo(c.file).baseName() + ".ppm";
        const auto r = testsupport::runProbe({"render", file, "1", "--dpi", "96", "--out", ours});
        ASSERT_EQ(r.exitCode, 0) << c.file << r.err.constData();
        // Markup units are 1/96 inch, so at 96 dpi a unit is a pixel and a Letter page is 816 by
        // 1056.
        EXPECT_TRUE(r.out.contains("\"width\":816,\"height\":1056")) << r.out.constData();
        // xpstopng appends the page number and the extension to the name it is given, hence the
        // suffix on ref.
        const auto diff = testsupport::runProbe({"raster-diff", ours, ref + "-1.png"});
        const double far = farFraction(diff.out);
        // This has to come before the bound below, because the -1 of a failed comparison would
        // satisfy it.
        ASSERT_GE(far, 0) << diff.out.constData() << diff.err.constData();
        EXPECT_LE(far, c.maxFar) << c.file << ": " << c.why;
        // The figure is recorded when the test passes too, so the distance to the bound can be
        // read from the results.
        RecordProperty(c.file, QString::number(far).toStdString());
    }
}

TEST(OracleXps, SpanWordsMatchPdftotextOfXpstopdf)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("xpstopdf");
    REQUIRE_TOOL("pdftotext");
    struct Case
    {
        const char *file;
        // The smallest share of pdftotext's words that must be found among ours.
        double minMatch;
        const char *why;
    };
    const Case cases[] = {
        {"mb01.xps", 0.95, ""},
        {"mb02.xps", 0.95, ""},
        {"mb04.xps", 0.70,
         "pdftotext cuts the turned and mirrored runs of \"Arial\", \"Times\" and \"Font\" into "
         "pieces"},
        {"mb07.xps", 0.95, ""},
    };
    const QString dir = testsupport::tempDir();
    for (const Case &c : cases) {
        const QString pdf = dir + "/text_" + QFileInfo(c.file).baseName() + ".pdf";
        ASSERT_EQ(testsupport::runTool("xpstopdf", {minbar(c.file), pdf}).exitCode, 0);
        // The final dash sends the text to standard output, where text.out picks it up.
        const auto text = testsupport::runTool("pdftotext", {"-f", "1", "-l", "1", pdf, "-"});
        const QStringList reference
            = QString::fromUtf8(text.out).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        const auto spans = testsupport::runProbe({"spans", minbar(c.file), "1"});
        ASSERT_EQ(spans.exitCode, 0) << spans.err.constData();
        // Words are compared as a bag: the two programs may put the lines of a page in different
        // orders, so comparing sequences would report layout choices as errors.
        const double match = multisetMatch(spanWords(spans.out), reference);
        EXPECT_GE(match, c.minMatch) << c.file << ": " << c.why;
        RecordProperty(c.file, QString::number(match).toStdString());
    }
}

// Page counts equal libgxps's on minbar and on the sampled violation files it opens. The
// files where they differ by design are listed with our count and the reason, so that every
// sample (SCRIVET_CORPUS_STRIDE=1 takes them all) holds both sides to their figures.
TEST(OracleXps, PageCountsMatchLibgxps)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("xpstopdf");
    REQUIRE_TOOL("pdfinfo");
    QStringList files = testsupport::corpusFiles("xps/minbar", {"*.xps"});
    const QStringList violations = testsupport::corpusFiles("xps/violations", {"*.xps"});
    // The minbar files are always included; the violation files are sampled, one in every
    // corpusStride().
    for (qsizetype i = 0; i < violations.size(); i += testsupport::corpusStride())
        files << violations.at(i);
    struct Exception
    {
        int ours; // our page count (0: the package does not open)
        const char *why;
    };
    // The keys are bare file names, looked up without their directory, so a renamed corpus file
    // loses its exception and falls under the general rule.
    const QMap<QString, Exception> exceptions = {
        // libgxps refuses these packages; they have a readable page.
        {"XPS__M2.14a.xps", {1, "libgxps refuses the FixedDocument element it finds invalid"}},
        {"OpenPackagingConventions__M1.27a.xps",
         {1, "a Relationship without Type is passed over; libgxps refuses the package"}},
        {"OpenPackagingConventions__M1.28a.xps",
         {1, "a Relationship without Target is passed over; libgxps refuses the package"}},
        {"OpenPackagingConventions__M1.5a.xps",
         {1,
          "a DocumentReference ending in \"/\" resolves with the slash dropped; libgxps "
          "looks the name up as written"}},
        // libgxps opens these; we count otherwise.
        {"OpenPackagingConventions__M1.11a.xps",
         {0,
          "part names edited in place left the central directory pointing beside the local "
          "headers: the relationships part read there does not hold the size it declares and "
          "is refused"}},
        {"OpenPackagingConventions__M1.1a.xps", {0, "as M1.11a: central directory offsets"}},
        {"OpenPackagingConventions__M2.24a.xps", {0, "as M1.11a: central directory offsets"}},
        {"OpenPackagingConventions__M6.1a.xps",
         {0, "libzip refuses the archive (a central directory header is missing)"}},
        {"OpenPackagingConventions__M6.7a.xps",
         {0, "libzip refuses the archive as inconsistent (its directory is beyond the file)"}},
        {"OpenPackagingConventions__M6.8a.xps",
         {0,
          "libzip refuses the archive as inconsistent (a central directory header is "
          "missing)"}},
        {"XPS__M2.5b.xps",
         {0,
          "its FixedDocument has no PageContent: a package without pages does not open "
          "(xpstopdf writes one empty page)"}},
        {"XPS__M2.71a.xps",
         {0, "the package relationships hold a DOCTYPE, which the XML reader refuses"}},
        {"XPS__M3.6a.xps", {2, "xpstopdf converts only the first of its two FixedDocuments"}},
        {"XPS__M3.6b.xps",
         {1, "its two PageContent elements name the same page part, counted once"}},
    };
    const QString pdf = testsupport::tempDir() + "/count.pdf";
    int compared = 0;
    for (const QString &file : files) {
        const int theirs = gxpsPageCount(file, pdf);
        const int ours = ourPageCount(file);
        const auto exception = exceptions.constFind(QFileInfo(file).fileName());
        // A listed file is held to our count in the table, whatever libgxps said, and does not add
        // to compared.
        if (exception != exceptions.constEnd()) {
            EXPECT_EQ(ours, exception->ours) << qPrintable(file) << ": " << exception->why;
            continue;
        }
        // What libgxps can't open must not open here either. A package that we read and it refuses
        // therefore needs an entry in the table.
        if (theirs < 0) {
            EXPECT_EQ(ours, 0) << qPrintable(file) << ": libgxps cannot open it";
            continue;
        }
        EXPECT_EQ(ours, theirs) << qPrintable(file);
        ++compared;
    }
    // Without a minimum, a short or empty file list would let the test pass having compared next
    // to nothing.
    EXPECT_GE(compared, 10);
}

// The parameter is the index of the first file an instance walks, so that separate runs can share
// the corpus between them.
class CorpusXpsWalk : public ::testing::TestWithParam<int>
{
};

// Every page of the sampled violation files through the loader in the sanitizer build: each
// run ends normally (0, or 1 for a package or page it refuses), without a report or a hang.
TEST_P(CorpusXpsWalk, ShapesOfEveryPage)
{
    REQUIRE_CORPUS();
    const QStringList all = testsupport::corpusFiles("xps/violations", {"*.xps"})
        + testsupport::corpusFiles("xps/minbar", {"*.xps"});
    ASSERT_FALSE(all.isEmpty());
    const int stride = testsupport::corpusStride();
    int walked = 0;
    // Both instances use the same stride from different starts. With a stride of 8, for example,
    // one takes files 0, 8, 16 and the other 4, 12, 20. With a stride of 1 the second repeats what
    // the first walks from file 4 on.
    for (qsizetype i = GetParam(); i < all.size(); i += stride) {
        const auto r = testsupport::runWalkProbe({"shapes", all.at(i), "--all"}, 60000);
        // An empty answer means the run ended in one of the accepted ways; otherwise the text says
        // what went wrong and becomes the failure message.
        const QByteArray why = testsupport::walkProblem(r, "{\"pages\":", true);
        EXPECT_TRUE(why.isEmpty()) << qPrintable(all.at(i)) << ": " << why.constData();
        ++walked;
    }
    // A start beyond the end of the list would walk no file, which must not count as success.
    EXPECT_GT(walked, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusXpsWalk, ::testing::Values(0, 4));

namespace {

// The page sizes "Page N size" of pdfinfo, one line per page.
QStringList pdfPageSizes(const QString &pdf, int pages)
{
    // Given a page range, pdfinfo prints a size line per page instead of a single one. The pattern
    // keeps the two numbers as text, for instance "612 x 792", so sizes are compared as printed,
    // without rounding.
    const auto info
        = testsupport::runTool("pdfinfo", {"-f", "1", "-l", QString::number(pages), pdf});
    QStringList sizes;
    static const QRegularExpression line("Page\\s+\\d+ size:\\s+([0-9.]+ x [0-9.]+)");
    for (auto it = line.globalMatch(QString::fromUtf8(info.out)); it.hasNext();)
        sizes << it.next().captured(1);
    return sizes;
}

} // namespace

// A package saved as PDF by the probe (its pages never read before the save): every page is
// written, at the size libgxps gives it (1/96 inch to points), with its text.
TEST(OracleXps, SavedAsPdfKeepsLibgxpsPageSizesAndText)
{
    for (const char *tool : {"xpstopdf", "pdfinfo", "pdftotext", "qpdf"})
        REQUIRE_TOOL(tool);
    // The font is read from a fixed system path, so the machine needs the DejaVu fonts there;
    // otherwise the test fails at the next line.
    QFile font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE(font.open(QIODevice::ReadOnly));
    const QString dir = testsupport::tempDir() + "/savepdf";
    QDir().mkpath(dir);
    const QString xps = dir + "/sizes.xps";
    ASSERT_TRUE(writePackage(xps, sizedTextPages(font.readAll())));
    ASSERT_EQ(testsupport::runTool("xpstopdf", {xps, dir + "/gxps.pdf"}).exitCode, 0);
    const QStringList expected = pdfPageSizes(dir + "/gxps.pdf", 3);
    // A markup unit is 0.75 point: 816 and 1056 give 612 and 792, 794 gives 595.5 and 1123 gives
    // 842.25. Pinning the reference first keeps two empty lists from comparing as equal further
    // down.
    ASSERT_EQ(expected, (QStringList {"612 x 792", "595.5 x 842.25", "792 x 612"}));

    const QString out = dir + "/saved.pdf";
    const auto r = testsupport::runProbe({"save", xps, out});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // qpdf checks the structure of the file on its own, which catches damage that pdfinfo and
    // pdftotext might read past.
    EXPECT_EQ(testsupport::runTool("qpdf", {"--check", out}).exitCode, 0);
    EXPECT_EQ(pdfPageSizes(out, 3), expected);
    for (int page = 1; page <= 3; ++page) {
        const QString n = QString::number(page);
        const auto text = testsupport::runTool("pdftotext", {"-f", n, "-l", n, out, "-"});
        // simplified removes the line end and the form feed that pdftotext puts after the page's
        // words.
        EXPECT_EQ(QString::fromUtf8(text.out).simplified(), sizedTextWords().at(page - 1))
            << "page " << page;
    }
}

// Hostile packages built here, one table: the probe's exit code and message, in time.
TEST(XpsHostile, PackagesFailOneObjectNeverTheProcess)
{
    const QString dir = testsupport::tempDir() + "/hostile";
    QDir().mkpath(dir);
    // A file beside the package that its names point at: nothing may be read from it.
    const QByteArray beside = "<FixedPage Width=\"1\" Height=\"1\"><Path Data=\"M 0,0 L 1,1\" "
                              "Stroke=\"#000\"/></FixedPage>";
    // The file is a valid page with a visible stroke, so if the loader ever followed a name out to
    // the disk, the case would succeed or show a shape instead of failing as expected.
    testsupport::writeFile(dir + "/secret.fpage", beside);

    QByteArray zeros(1 << 20, '\0');
    QByteArray bomb;
    {
        // Negative window bits give deflate data without a zlib header, the form a zip entry
        // holds. The lowest level is chosen because a gigabyte has to pass through it.
        z_stream s {};
        deflateInit2(&s, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        QByteArray chunk(1 << 16, '\0');
        // The same megabyte of zeros goes in 1024 times, which makes 1 GiB without ever holding it
        // in memory. The last round finishes the stream; without that the data would have no
        // proper end.
        for (int i = 0; i < 1024; ++i) {
            s.next_in = reinterpret_cast<Bytef *>(zeros.data());
            s.avail_in = uInt(zeros.size());
            // A full output buffer means more may be waiting, so deflate is called again for the
            // same input until it leaves room.
            do {
                s.next_out = reinterpret_cast<Bytef *>(chunk.data());
                s.avail_out = uInt(chunk.size());
                deflate(&s, i == 1023 ? Z_FINISH : Z_NO_FLUSH);
                bomb.append(chunk.constData(), chunk.size() - qsizetype(s.avail_out));
            } while (s.avail_out == 0);
        }
        deflateEnd(&s);
    }
    // The check sum is carried through the same 1024 blocks and matches what the data inflates to.
    // With size and sum both true, the entry can't be refused for a mismatch.
    uLong crc = crc32(0, nullptr, 0);
    for (int i = 0; i < 1024; ++i)
        crc = crc32(crc, reinterpret_cast<const Bytef *>(zeros.constData()), uInt(zeros.size()));

    // The elements are left open: the reader accepts that at moderate depth, so depth is what has
    // to stop it.
    QString nested;
    for (int i = 0; i < 100000; ++i)
        nested += "<Canvas>";
    QByteArray outline = "<DocumentStructure><DocumentStructure.Outline><DocumentOutline>";
    // The levels run 1, 2, 3, 1 and so on, giving a long list of small trees instead of one deep
    // one.
    for (int i = 0; i < 200000; ++i)
        outline += "<OutlineEntry OutlineLevel=\"" + QByteArray::number(1 + i % 3)
            + "\" Description=\"e\"/>";
    outline += "</DocumentOutline></DocumentStructure.Outline></DocumentStructure>";

    struct Case
    {
        const char *what;
        QByteArray bytes; // the package
        QStringList command; // with FILE for the package
        // It also selects the stream that is searched for message.
        int exitCode;
        const char *message; // in the output (exit 0) or the error output
    };
    auto page = [](const QByteArray &markup) { return documentParts({markup}); };
    QList<Case> cases;
    {
        QList<RawEntry> e = rawEntries(page(""));
        // Odd names must not spoil the rest of the archive: the page still opens and has no
        // shapes.
        e << storedEntry("../x", "outside") << storedEntry("/abs", "absolute");
        cases << Case {
            "entries named ../x and /abs", rawZip(e), {"shapes", "FILE", "1"}, 0, "\"shapes\":[]"};
    }
    {
        Parts p = page("");
        // Both targets climb past the root and resolve to /secret.fpage, a part the package does
        // not hold. The expected message carries that resolved name, which shows the lookup stayed
        // inside the package.
        setPart(p, "Documents/1/FixedDocument.fdoc",
                "<FixedDocument><PageContent Source=\"../../../secret.fpage\"/>"
                "<PageContent Source=\"/../secret.fpage\"/></FixedDocument>");
        cases << Case {"page targets beside the package",
                       packageBytes(p),
                       {"shapes", "FILE", "1"},
                       1,
                       "(/secret.fpage) cannot be read"};
    }
    {
        // Both references end up as names missing from the package. The glyph run and the filled
        // path are dropped, and the page itself still opens with exit code 0.
        Parts p = page("<Glyphs FontUri=\"../../../../etc/passwd\" FontRenderingEmSize=\"9\" "
                       "OriginX=\"0\" OriginY=\"9\" Fill=\"#000\" UnicodeString=\"x\"/>"
                       "<Path Data=\"M 0,0 L 9,9 0,9 Z\"><Path.Fill><ImageBrush "
                       "ImageSource=\"../../../../secret.fpage\"/></Path.Fill></Path>");
        cases << Case {"font and image outside the package",
                       packageBytes(p),
                       {"shapes", "FILE", "1"},
                       0,
                       "\"shapes\":[]"};
    }
    {
        QList<RawEntry> e = rawEntries(page(""));
        RawEntry big;
        big.name = "Documents/1/Pages/1.fpage";
        big.data = bomb;
        big.declaredSize = quint32(1u << 30);
        big.crc = quint32(crc);
        big.deflated = true;
        // documentParts adds the FixedDocument after the pages, so the last page is always next to
        // last. A change of that order would put the bomb in another part.
        e[e.size() - 2] = big; // the page part
        cases << Case {
            "zeros declaring 1 GiB", rawZip(e), {"shapes", "FILE", "1"}, 1, "cannot be read"};
    }
    {
        QList<RawEntry> e = rawEntries(page(""));
        // The header declares 16 bytes less than 4 GiB. Reserving memory from that number before
        // looking at the data would fail or exhaust the machine.
        e[e.size() - 2].data = "0123456789";
        e[e.size() - 2].declaredSize = 0xFFFFFFF0u;
        cases << Case {"4 GiB declared, 10 bytes held",
                       rawZip(e),
                       {"shapes", "FILE", "1"},
                       1,
                       "cannot be read"};
    }
    {
        // Three links of the chain from package to page are cut in turn, each from a fresh
        // document. Without the relationships or the FixedDocument no page is known at all;
        // without the page part a page is listed but can't be read, hence the other message.
        Parts p = page("");
        removePart(p, "_rels/.rels");
        cases << Case {
            "no package relationships", packageBytes(p), {"shapes", "FILE", "1"}, 1, "no page"};
        p = page("");
        removePart(p, "Documents/1/FixedDocument.fdoc");
        cases << Case {"no FixedDocument", packageBytes(p), {"shapes", "FILE", "1"}, 1, "no page"};
        p = page("");
        removePart(p, "Documents/1/Pages/1.fpage");
        cases << Case {
            "no page part", packageBytes(p), {"shapes", "FILE", "1"}, 1, "cannot be read"};
    }
    {
        Parts p = page("<FixedPage.Resources><ResourceDictionary Source=\"/a.dict\"/>"
                       "</FixedPage.Resources><Path Data=\"M 0,0 L 9,9\" Stroke=\"#000\"/>");
        // The two dictionaries name each other, so following Source without a memory of the way or
        // a limit would never end. The page's own path needs neither and must still come out.
        setPart(p, "a.dict", "<ResourceDictionary Source=\"b.dict\"/>");
        setPart(p, "b.dict", "<ResourceDictionary Source=\"/a.dict\"/>");
        cases << Case {"dictionaries naming each other",
                       packageBytes(p),
                       {"shapes", "FILE", "1"},
                       0,
                       "\"type\":\"Path\""};
    }
    cases << Case {
        "a visual brush inside itself",
        packageBytes(page("<FixedPage.Resources><ResourceDictionary><VisualBrush x:Key=\"V\" "
                          "TileMode=\"Tile\" Viewbox=\"0,0,2,2\" Viewport=\"0,0,2,2\"><VisualBrush."
                          "Visual><Path Data=\"M 0,0 L 100,0 100,100 Z\" Fill=\"{StaticResource V}"
                          "\"/></VisualBrush.Visual></VisualBrush></ResourceDictionary>"
                          "</FixedPage.Resources><Path Data=\"M 0,0 L 800,0 800,800 Z\" "
                          "Fill=\"{StaticResource V}\"/>")),
        {"shapes", "FILE", "--all"},
        0,
        "\"pages\":1"};
    // Brushes whose visual (a red mark and a page-sized path) fills the path with a brush of
    // 64x64 tiles: every level multiplies the draws by 4096.
    auto tiledBrush = [](const char *key, const char *inner) {
        // 800 units shown in 12.5 make 64 tiles a side, and 64 times 64 is 4096. The inner key
        // names the brush for the page-sized path, so calls can be chained into loops or long
        // descents.
        return QByteArray("<VisualBrush x:Key=\"") + key
            + "\" TileMode=\"Tile\" Viewbox=\"0,0,800,800\" Viewport=\"0,0,12.5,12.5\">"
              "<VisualBrush.Visual><Canvas><Path Data=\"M 0,0 L 400,0 400,400 Z\" "
              "Fill=\"#f00\"/><Path Data=\"M 0,0 L 800,0 800,800 0,800 Z\" "
              "Fill=\"{StaticResource "
            + inner + "}\"/></Canvas></VisualBrush.Visual></VisualBrush>";
    };
    // The brushes go into the page's resources, and the path covering the page is filled with V,
    // so whatever is chained has to begin at V.
    auto filledWith = [&](const QByteArray &brushes) {
        return packageBytes(page("<FixedPage.Resources><ResourceDictionary>" + brushes
                                 + "</ResourceDictionary></FixedPage.Resources><Path "
                                   "Data=\"M 0,0 L 800,0 800,800 0,800 Z\" "
                                   "Fill=\"{StaticResource V}\"/>"));
    };
    cases << Case {"a brush of 64x64 tiles filling itself",
                   filledWith(tiledBrush("V", "V")),
                   {"shapes", "FILE", "1"},
                   0,
                   "\"type\":\"Path\""};
    // Here no brush names itself, so a check for direct self-reference would miss the loop; it
    // closes only after two steps.
    cases << Case {"two brushes of 64x64 tiles filling each other",
                   filledWith(tiledBrush("V", "W") + tiledBrush("W", "V")),
                   {"shapes", "FILE", "1"},
                   0,
                   "\"type\":\"Path\""};
    // There is no loop here: Z is not defined, so the chain ends. Four levels still multiply to
    // 4096 to the fourth power, about 281 trillion draws, which detecting loops alone would not
    // stop; the work itself has to be bounded.
    cases << Case {"four brushes of 64x64 tiles, each filling the next",
                   filledWith(tiledBrush("V", "W") + tiledBrush("W", "X") + tiledBrush("X", "Y")
                              + tiledBrush("Y", "Z")),
                   {"shapes", "FILE", "1"},
                   0,
                   "\"type\":\"Path\""};
    // The XML reader's depth limit refuses this page, so it fails like a part that is missing.
    cases << Case {"100,000 nested Canvas",
                   packageBytes(page(nested.toUtf8())),
                   {"shapes", "FILE", "1"},
                   1,
                   "cannot be read"};
    {
        Parts p = page("");
        // The relationships belong to the FixedDocument, so the target s.struct is looked up
        // beside it, in Documents/1.
        setPart(p, "Documents/1/_rels/FixedDocument.fdoc.rels",
                "<Relationships><Relationship Type=\"http://schemas.microsoft.com/xps/2005/06/"
                "documentstructure\" Target=\"s.struct\"/></Relationships>");
        setPart(p, "Documents/1/s.struct", outline);
        // Listing 200,000 entries takes the sanitizer build minutes on a busy machine: the
        // outline is built in process by XpsPackage.LongOutlineBuildsWithoutRecursion, and
        // here the package opens as any other.
        cases << Case {"200,000 OutlineEntry", packageBytes(p), {"info", "FILE"}, 0, "\"pages\":1"};
    }
    // 800 units in steps of 0.011 are about 72,700 tiles a side and more than five billion in all.
    cases << Case {"a tile bomb",
                   packageBytes(page("<Path Data=\"M 0,0 L 800,0 800,800 0,800 Z\"><Path.Fill>"
                                     "<VisualBrush TileMode=\"Tile\" Viewbox=\"0,0,1,1\" "
                                     "Viewport=\"0,0,0.011,0.011\"><VisualBrush.Visual><Path "
                                     "Data=\"M 0,0 L 1,1\" Stroke=\"#000\"/></VisualBrush.Visual>"
                                     "</VisualBrush></Path.Fill></Path>")),
                   {"shapes", "FILE", "1"},
                   0,
                   // Too many tiles: one fill in the brush's average colour instead.
                   "\"type\":\"Path\""};
    {
        // Ten bytes are fewer than the 12-byte header a TrueType file begins with. The font can't
        // load, so the run gives no shape and the page still opens.
        Parts p = page("<Glyphs FontUri=\"/f.odttf\" FontRenderingEmSize=\"9\" OriginX=\"0\" "
                       "OriginY=\"9\" Fill=\"#000\" UnicodeString=\"x\"/>");
        setPart(p, "f.odttf", "0123456789");
        setPart(p, "30330696-415B-12D7-BA42-7D6CA10FDD1E.odttf", "0123456789");
        cases << Case {
            "a 10-byte .odttf", packageBytes(p), {"shapes", "FILE", "1"}, 0, "\"shapes\":[]"};
    }

    {
        // A fuzz find: a 1.5 KB package whose FixedDocument (with link targets) declares
        // 100 MB, below the cap on one package entry, and holds 329 bytes (here 150). Opened
        // with the outline, which asks for the link targets too.
        const QByteArray fdoc = "<FixedDocument><PageContent Source=\"Pages/1.fpage\"><PageContent."
                                "LinkTargets><LinkTarget Name=\"P1\"/></PageContent.LinkTargets>"
                                "</PageContent></FixedDocument>";
        QList<RawEntry> e = rawEntries(page(""));
        RawEntry &d = e.last();
        // The case relies on the FixedDocument being the last part; the check stops the test if
        // documentParts ever changes its order.
        ASSERT_EQ(d.name, "Documents/1/FixedDocument.fdoc");
        d.data = deflatedRaw(fdoc);
        d.deflated = true;
        // The sum is that of the real bytes, so the declared size is the one untrue value in the
        // header.
        d.crc = quint32(
            crc32(0, reinterpret_cast<const Bytef *>(fdoc.constData()), uInt(fdoc.size())));
        d.declaredSize = 100663625u;
        cases << Case {"a FixedDocument declaring 100 MB, holding 150 bytes",
                       rawZip(e),
                       {"outline", "FILE"},
                       1,
                       "no page"};
        // An honest FixedDocument above the cap on document lists: refused with a log line
        // before it is inflated.
        Parts p = page("");
        // The blanks alone are 17 MiB and compress to very little, so the package file stays small
        // while its declared size is true. This tells the cap apart from the check for false sizes
        // above.
        setPart(p, "Documents/1/FixedDocument.fdoc",
                "<FixedDocument><PageContent Source=\"Pages/1.fpage\"/>" + QByteArray(17 << 20, ' ')
                    + "</FixedDocument>");
        cases << Case {
            "a 17 MB FixedDocument", packageBytes(p), {"outline", "FILE"}, 1, "above the cap"};
    }

    // Each case gets its own file and its own process, so one that crashes or hangs is reported
    // under its name and the rest still run.
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        const QString file = dir + QString("/case%1.xps").arg(i);
        ASSERT_TRUE(testsupport::writeFile(file, c.bytes)) << c.what;
        QStringList args = c.command;
        // FILE is replaced wherever it occurs inside an argument, so no other word of a command
        // may contain it in capitals.
        args.replaceInStrings("FILE", file);
        // A case that never finishes is stopped and reported as a run failure; how long the
        // others take is the benchmarks' business, not a test's.
        const auto r = testsupport::runProbe(args, 240000);
        EXPECT_TRUE(testsupport::runFailure(r).isEmpty())
            << c.what << ": " << testsupport::runFailure(r).constData();
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.err.constData();
        // A successful run is judged by its standard output, a refused one by its error output.
        EXPECT_TRUE((c.exitCode == 0 ? r.out : r.err).contains(c.message))
            << c.what << ": " << r.out.left(300).constData() << r.err.constData();
    }
}

// The bomb fails fast and small: the probe's peak memory stays far below the declared size.
TEST(XpsHostile, DeclaredGigabyteIsNeverInflated)
{
    REQUIRE_TOOL("/usr/bin/time");
    QList<RawEntry> e = rawEntries(documentParts({""}));
    RawEntry &big = e[e.size() - 2];
    // A thousand bytes stand for the page while the header says 1 GiB. A reader that sized its
    // buffer by the header would show up in the peak memory whether or not the data inflates.
    big.data = QByteArray(1000, '\0');
    big.declaredSize = quint32(1u << 30);
    big.deflated = true;
    const QString file = testsupport::tempDir() + "/gig.xps";
    ASSERT_TRUE(testsupport::writeFile(file, rawZip(e)));
    // time writes its own line to the error stream, where the probe's message goes too; that is
    // why both are looked for in r.err.
    const auto r = testsupport::runTool(
        "/usr/bin/time",
        {"-f", "maxrss=%M", testsupport::probePathFor("shapes"), "shapes", file, "1"});
    const QRegularExpressionMatch m = QRegularExpression("maxrss=(\\d+)").match(r.err);
    ASSERT_TRUE(m.hasMatch()) << r.err.constData();
    // time reports kilobytes, so the bound is 400 MiB, against the 1,048,576 kilobytes that the
    // declared size would take.
    EXPECT_LT(m.captured(1).toLongLong(), 400 * 1024) << "kilobytes (sanitizer build)";
    EXPECT_TRUE(r.err.contains("cannot be read")) << r.err.constData();
}

// Two halves of a page, each filled by red painted past it and clipped to it, drawn from
// the shapes at resolutions where the middle falls on a whole pixel and where it does not:
// no column of the white page may show between them, whichever way the clip rectangle is
// drawn and whatever paints the red (a colour, a gradient, a picture, tiles of a picture).
QByteArray pngBytes(const QImage &image)
{
    // The buffer writes straight into png, so the array is complete once save returns and can be
    // handed out.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return png;
}

// A picture of smooth colour ramps, which survives JPEG and resampling.
QImage rampPicture(int size)
{
    // Red grows with x and green with y while blue stays fixed, so a picture that is mirrored,
    // turned or shifted gives other colours. At size 48 the last column has red 47 * 255 / 48 =
    // 249.
    QImage image(size, size, QImage::Format_RGB32);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x)
            image.setPixel(x, y, qRgb(x * 255 / size, y * 255 / size, 96));
    }
    return image;
}

// A one-page package of 200 x 200 with the markup libgxps asks for (xml:lang).
Parts squarePage(const QByteArray &markup)
{
    // The page part is replaced as a whole because the root element made by documentParts has
    // neither the namespace nor xml:lang. The size is therefore given again in the new markup.
    Parts parts = documentParts({""}, 200, 200);
    setPart(parts, "Documents/1/Pages/1.fpage",
            "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" xml:lang=\"en\" "
            "Width=\"200\" Height=\"200\">"
                + markup + "</FixedPage>");
    return parts;
}

// Like farFraction it gives -1 when there was nothing to compare, so callers check for that first.
double farAgainst(const QString &ours, const QString &reference)
{
    return farFraction(testsupport::runProbe({"raster-diff", ours, reference}).out);
}

// Markup that other writers produce: alternate content for readers of newer markup and
// dashed strokes under a transform. Each page at 72 dpi against libgxps or, for dashes (libgxps
// draws them without the stroke's width), against poppler drawing the same stroke from a PDF.
TEST(OracleXps, MarkupOfOtherWritersDrawsLikeTheReference)
{
    REQUIRE_TOOL("xpstopng");
    REQUIRE_TOOL("pdftoppm");
    const QString dir = testsupport::tempDir();
    struct Case
    {
        const char *what;
        Parts package;
        QByteArray pdfContent; // empty: libgxps is the reference
    };
    // The canvas scale 0.5 and the 0.75 points of a unit make the 0.375 of the PDF matrix, and
    // dashes of 2 times the thickness 20 make 40. The line lies at 200 * 0.375 = 75 points, the
    // middle of the 150 point page, so turning the y axis round does not move it.
    const Case cases[] = {
        {"alternate content with a fallback",
         squarePage("<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/"
                    "markup-compatibility/2006\" xmlns:v9=\"http://example.com/v9\">"
                    "<mc:Choice Requires=\"v9\"><v9:Circle Radius=\"20\"/></mc:Choice>"
                    "<mc:Fallback><Path Fill=\"#FF0000\" Data=\"M 20,20 L 180,20 180,100 "
                    "20,100 Z\"/></mc:Fallback></mc:AlternateContent>"),
         {}},
        {"a dashed stroke in a scaled canvas",
         squarePage("<Canvas RenderTransform=\"0.5,0,0,0.5,0,0\"><Path Stroke=\"#000000\" "
                    "StrokeThickness=\"20\" StrokeDashArray=\"2 2\" Data=\"M 40,200 L 360,200\"/>"
                    "</Canvas>"),
         // The same stroke in points (3/4 of a markup unit), y upwards on a 150 pt page.
         "0.375 0 0 0.375 0 0 cm 20 w 0 J [40 40] 0 d 40 200 m 360 200 l S"},
    };
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        const QString xps = dir + QString("/other%1.xps").arg(i);
        ASSERT_TRUE(writePackage(xps, c.package)) << c.what;
        const QString ref = dir + QString("/other%1_ref").arg(i);
        // The content decides which program draws the reference: none means xpstopng with the
        // package itself, otherwise pdftoppm with a PDF built around it.
        if (c.pdfContent.isEmpty()) {
            ASSERT_EQ(testsupport::runTool("xpstopng", {"-r", "72", xps, ref}).exitCode, 0)
                << c.what;
        } else {
            const QString pdf = dir + QString("/other%1.pdf").arg(i);
            QMap<int, QByteArray> objects;
            objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
            objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
            // The box of 150 points is the 200 unit page at 0.75 point a unit, so both drawings
            // have the same number of pixels.
            objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 150 150] /Contents 4 0 R >>";
            // Length counts the content alone; the line break ahead of endstream is not part of
            // it.
            objects[4] = "<< /Length " + QByteArray::number(c.pdfContent.size()) + " >>\nstream\n"
                + c.pdfContent + "\nendstream";
            ASSERT_TRUE(testsupport::writeFile(pdf, pdffixture::build(objects, "/Root 1 0 R")));
            ASSERT_EQ(testsupport::runTool("pdftoppm", {"-r", "72", "-png", pdf, ref}).exitCode, 0);
        }
        const QString ours = dir + QString("/other%1.ppm").arg(i);
        const auto r = testsupport::runProbe({"render", xps, "1", "--dpi", "72", "--out", ours});
        ASSERT_EQ(r.exitCode, 0) << c.what << r.err.constData();
        // Both tools name the first page of a one-page document with the suffix -1.png, so one
        // line serves both kinds of reference.
        const double far = farAgainst(ours, ref + "-1.png");
        ASSERT_GE(far, 0) << c.what;
        EXPECT_LE(far, 0.01) << c.what;
    }
}

// A picture drawn many times (the tiles of an image brush, and again on a second page) is
// stored once in a saved package, which libgxps reads back and draws like the original.
TEST(OracleXps, SavedPackageStoresARepeatedPictureOnce)
{
    REQUIRE_TOOL("xpstopng");
    const QString dir = testsupport::tempDir();
    // Tiles of 50 units on a page of 200 make 4 by 4, so the first page draws the picture 16 times
    // and the second page once more. A writer that stored each draw would leave 17 copies.
    const QByteArray tiles = "<Path Data=\"M 0,0 L 200,0 200,200 0,200 Z\"><Path.Fill>"
                             "<ImageBrush ImageSource=\"/ramp.png\" Viewbox=\"0,0,48,48\" "
                             "ViewboxUnits=\"Absolute\" Viewport=\"0,0,50,50\" "
                             "ViewportUnits=\"Absolute\" TileMode=\"Tile\"/></Path.Fill></Path>";
    const QByteArray once = "<Path Data=\"M 50,50 L 100,50 100,100 50,100 Z\"><Path.Fill>"
                            "<ImageBrush ImageSource=\"/ramp.png\" Viewbox=\"0,0,48,48\" "
                            "ViewboxUnits=\"Absolute\" Viewport=\"50,50,50,50\" "
                            "ViewportUnits=\"Absolute\"/></Path.Fill></Path>";
    Parts parts = documentParts({"", ""}, 200, 200);
    const QByteArray pages[] = {tiles, once};
    for (int i = 0; i < 2; ++i)
        setPart(parts, QString("Documents/1/Pages/%1.fpage").arg(i + 1),
                "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" xml:lang=\"en\" "
                "Width=\"200\" Height=\"200\">"
                    + pages[i] + "</FixedPage>");
    // Both pages name this one part, so the input holds the picture once as well.
    setPart(parts, "ramp.png", pngBytes(rampPicture(48)));
    const QString in = dir + "/tiles.xps", out = dir + "/saved.xps";
    ASSERT_TRUE(writePackage(in, parts));
    const auto saved = testsupport::runProbe({"export", in, out, "--format", "xps"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();

    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(out).constData(), ZIP_RDONLY, &error);
    ASSERT_NE(z, nullptr);
    int pictures = 0;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        // Pictures are recognised by the folder in their entry name. If the writer came to store
        // them elsewhere, the count would be 0 and the test would fail, not pass unnoticed.
        if (QByteArray(zip_get_name(z, zip_uint64_t(i), 0)).contains("/Images/"))
            ++pictures;
    }
    zip_discard(z);
    EXPECT_EQ(pictures, 1);

    const QString ref = dir + "/saved_ref";
    // libgxps draws the saved package while the probe draws the original input, so the comparison
    // covers the export as well as the reading.
    const auto gxps = testsupport::runTool("xpstopng", {"-r", "72", out, ref});
    ASSERT_EQ(gxps.exitCode, 0) << gxps.err.constData();
    for (int page = 1; page <= 2; ++page) {
        const QString ours = dir + QString("/tiles%1.ppm").arg(page);
        const auto r = testsupport::runProbe(
            {"render", in, QString::number(page), "--dpi", "72", "--out", ours});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const double far = farAgainst(ours, ref + QString("-%1.png").arg(page));
        ASSERT_GE(far, 0);
        // libgxps smooths the edges of each tile it draws: thin seams where tiles meet.
        EXPECT_LE(far, page == 1 ? 0.06 : 0.02) << "page " << page;
    }
}

TEST(XpsRender, NeighbouringClipsMeetWithoutASeam)
{
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(red.save(&buffer, "png"));

    // The outline covers the whole page, so what limits each half is its clip. In the cases using
    // it, the middle edge comes from clipping and not from the shape.
    const QByteArray full = "M 0,0 L 400,0 400,300 0,300 Z";
    struct Case
    {
        const char *what;
        // The words CLIP and VIEW are filled in for each side. Matching is case-sensitive, so the
        // attribute name Clip is left alone.
        QByteArray half; // markup with CLIP for the half's clip and its own fill
        bool counterClockwise;
    };
    const QByteArray gradient
        = "<Path.Fill><LinearGradientBrush MappingMode=\"Absolute\" StartPoint=\"0,0\" "
          "EndPoint=\"400,0\"><LinearGradientBrush.GradientStops><GradientStop "
          "Color=\"#FF0000\" Offset=\"0\"/><GradientStop Color=\"#FF0000\" Offset=\"1\"/>"
          "</LinearGradientBrush.GradientStops></LinearGradientBrush></Path.Fill>";
    // VIEW and TILE are places to fill: the single picture keeps VIEW until its side is known,
    // while the tiled one gets both at once.
    const QByteArray picture = "<Path.Fill><ImageBrush ImageSource=\"/r.png\" Viewbox=\"0,0,1,1\" "
                               "ViewboxUnits=\"RelativeToBoundingBox\" Viewport=\"VIEW\" "
                               "ViewportUnits=\"Absolute\" TILE/></Path.Fill>";
    QByteArray halfPicture = picture;
    halfPicture.replace("TILE", "");
    QByteArray tiles = picture;
    // Tiles of 37 by 29 divide neither 200 nor 300, so the middle of the page cuts through a tile.
    // As VIEW is used up here, the replacement for each side finds nothing left to change.
    tiles.replace("VIEW", "0,0,37,29").replace("TILE", "TileMode=\"Tile\"");
    const Case cases[] = {
        {"a path clip drawn clockwise",
         "<Path Clip=\"CLIP\" Fill=\"#FF0000\" Data=\"" + full + "\"/>", false},
        {"a path clip drawn the other way",
         "<Path Clip=\"CLIP\" Fill=\"#FF0000\" Data=\"" + full + "\"/>", true},
        {"a canvas clip",
         "<Canvas Clip=\"CLIP\"><Path Fill=\"#FF0000\" Data=\"" + full + "\"/></Canvas>", true},
        {"a gradient", "<Path Clip=\"CLIP\" Data=\"" + full + "\">" + gradient + "</Path>", false},
        {"a picture as large as its half",
         "<Path Clip=\"CLIP\" Data=\"CLIP\">" + halfPicture + "</Path>", false},
        {"tiles of a picture", "<Path Clip=\"CLIP\" Data=\"" + full + "\">" + tiles + "</Path>",
         false},
    };
    const QString dir = testsupport::tempDir();
    // The middle lies at 200 units: pixel 150 at 72 dpi and 200 at 96, but 208.33 at 100, 278.54
    // at 133.7 and 312.5 at 150. The last three leave a pixel column shared by both halves, where
    // a seam would appear.
    const QStringList dpis = {"72", "96", "100", "133.7", "150"};
    QList<QStringList> commands;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        QByteArray page;
        for (int side = 0; side < 2; ++side) {
            const int x0 = side == 0 ? 0 : 200, x1 = side == 0 ? 200 : 400;
            const QByteArray a = QByteArray::number(x0), b = QByteArray::number(x1);
            // Both texts name the same rectangle. The first starts at the lower right corner and
            // goes up, which is counter-clockwise on a page whose y runs down; the second goes
            // clockwise from the upper left.
            const QByteArray clip = cases[i].counterClockwise
                ? "M " + b + ",300 L " + b + ",0 " + a + ",0 " + a + ",300 Z"
                : "M " + a + ",0 L " + b + ",0 " + b + ",300 " + a + ",300 Z";
            QByteArray half = cases[i].half;
            half.replace("VIEW", a + ",0,200,300").replace("CLIP", clip);
            page += half;
        }
        Parts parts = documentParts({page}, 400, 300);
        setPart(parts, "r.png", png);
        const QString file = dir + QString("/halves%1.xps").arg(i);
        ASSERT_TRUE(writePackage(file, parts));
        // The order of the commands matters: all resolutions of one case, then the next case. The
        // results are found again by that order.
        for (const QString &dpi : dpis)
            commands << QStringList {"render",
                                     file,
                                     "1",
                                     "--dpi",
                                     dpi,
                                     "--out",
                                     dir + QString("/halves%1_%2.ppm").arg(i).arg(dpi)};
    }
    const auto results = testsupport::runProbeBatch(commands);
    // Checked before the loops index results, because a short batch would be read past its end.
    ASSERT_EQ(results.size(), size_t(commands.size()));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        for (int k = 0; k < dpis.size(); ++k) {
            // With five resolutions, case 2 at the second one is result 2 * 5 + 1 = 11.
            const auto &r = results[size_t(i * dpis.size() + k)];
            ASSERT_EQ(r.exitCode, 0) << cases[i].what << r.err.constData();
            const QImage image(dir + QString("/halves%1_%2.ppm").arg(i).arg(dpis[k]));
            ASSERT_FALSE(image.isNull()) << cases[i].what;
            // Every pixel of the middle row but the page's own edges.
            int seam = -1;
            // The first and last columns are left out because the page may end within a pixel: 400
            // units at 133.7 dpi are 557.08 pixels. The search stops at the first bad column,
            // which the message names.
            for (int x = 1; x + 1 < image.width() && seam < 0; ++x) {
                const QRgb c = image.pixel(x, image.height() / 2);
                // White showing through raises green and blue, and a column half covered would
                // have them near 128. Three levels allow for rounding in gradients and resampled
                // pictures.
                if (qRed(c) < 252 || qGreen(c) > 3 || qBlue(c) > 3)
                    seam = x;
            }
            EXPECT_EQ(seam, -1) << cases[i].what << " at " << qPrintable(dpis[k])
                                << " dpi: background shows in column " << seam << " of "
                                << image.width();
        }
    }
}
