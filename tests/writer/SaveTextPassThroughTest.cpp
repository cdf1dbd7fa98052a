// Text in fonts the user did not change goes through a plain save in the file's own fonts and
// character codes: pdffonts lists the same fonts (name, type, encoding, embedded, subset,
// Unicode map), pdftotext reads the same words, poppler draws every page as it drew the
// original, qpdf finds nothing wrong, and a second save draws the same pixels. A moved run
// keeps the file's font; a run whose text the user changed is written through the substitute
// and shows its new text.
// The saves write every page anew from its shapes (--rewrite-pages): a plain save copies a
// page the user did not change as read, and these check what the writer keeps when it does not.
#include "support/ImagePsnr.h"
#include "support/TestSupport.h"
#include "writer/PassThroughFixtures.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

#include <ostream>

SCRIVET_TEST_KIND("SaveTextPassThrough", "corpus oracle", 300);

namespace savetextpassthrough {

using passthrough::expectQpdfClean;
using passthrough::pageImage;
using testsupport::corpusDir;
using testsupport::runProbe;
using testsupport::runTool;
using testsupport::ToolResult;

struct TextCase
{
    const char *file; // below the corpus's pdf/ folder
    const char *what;
};

void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << c.file << " (" << c.what << ")";
}

const TextCase kTextCases[] = {
    {"pdfjs/bug850854.pdf", "Helvetica not embedded, WinAnsi"},
    {"pdfjs/standard_fonts.pdf", "the standard fonts, not embedded"},
    {"qpdf/reuse-xref-stream.pdf", "standard font not embedded"},
    {"pdfjs/issue7101.pdf", "Type 1C subset with a Unicode map"},
    {"pdfjs/bug1050040.pdf", "TrueType subset, WinAnsi"},
    {"pdfjs/issue3207r.pdf", "Type 1, MacRoman"},
    {"pdfjs/issue15012.pdf", "Type 1 with custom encodings and a ligature glyph name"},
    {"pdfjs/cid_cff.pdf", "CID CFF, Identity-H"},
    {"pdfjs/issue5202.pdf", "CID TrueType, Identity-H"},
    // Written upright, as the file shows it: poppler draws glyphs under a flipped text
    // matrix a fraction of a pixel apart.
    {"pdfjs/issue15557.pdf", "upright text in a clip, TrueType subset"},
    // Kerning of one thousandth between glyphs, kept in the run as the file gave it.
    {"pdfjs/issue3928.pdf", "TJ kerning of one thousandth, Type 1 subset"},
    // Lines moved to by Td at whole points beside lines of kerned glyphs: each is placed the
    // way the file placed it.
    {"pdfjs/calgray.pdf", "Td moves at whole points"},
    // Shown invisible on the page (the substitute has none of its letters), written in the
    // mode the file painted it in, which readers that have the font draw.
    {"pdfjs/issue17929.pdf", "TrueType not embedded, letters its substitute lacks"},
    // Type 3 runs the user left alone go out in the file's own font: its procedures, widths
    // and encoding, which text extraction reads as it read the file's.
    {"pdfjs/issue19532.pdf", "Type 3 with a /BaseFont"},
    // Word spacing applies to code 32, which has no procedure: the gaps and the words stay.
    {"pdfjs/Type3WordSpacing.pdf", "Type 3, word spacing on a code without a glyph"},
    // Glyphs of inline images, a word shown in several strings: the pieces still join into
    // one word, as poppler sizes the font by its glyph names and widths.
    {"pdfjs/issue9655_reduced.pdf", "Type 3 of image glyphs, words in pieces"},
    // The code of "9" has no procedure: it draws nothing and is still text.
    {"pdfjs/issue5039.pdf", "Type 3 code without a procedure"},
    // Shown at 9.93756 Tf: written at that size, not in a matrix of it in single precision,
    // which poppler rounds some glyphs of to the next pixel.
    {"pdfjs/bug1001080.pdf", "Type 3 at a size of six digits"},
    // Glyphs in strings of their own a hair's breadth from the pen ([<0453>-0.11<03de>]):
    // each string stays a string, so pdftotext makes the same words of them.
    {"pdfjs/ThuluthFeatures.pdf", "CID TrueType, strings kept apart"},
    // An operator inside a TJ array is passed over; the strings around it are shown.
    {"pdfjs/operator-in-TJ-array.pdf", "an operator inside a TJ array"},
    // "(Pot" ends the first content stream and "ato) Tj" begins the second: one string, one
    // word, with nothing put between its pieces.
    {"qpdf/split-content-stream.pdf", "a string split between two content streams"},
    // Text that only clips (7 Tr) and a fill under its clip: the run keeps its font and word,
    // and the fill is clipped by the glyphs as in the file.
    {"pdfjs/text_clip_cff_cid.pdf", "CID CFF text as a clip"},
    // Fonts given in place in the resources (not as objects), stroked with round joins while
    // they clip: the runs keep the file's fonts, and their corners stay round.
    {"differences/OverlappingGlyphClipping__OverlappingGlyphClipping.pdf",
     "fonts given in place, stroked with round joins as a clip"},
    // Text filled with a tiling pattern of small cells: the run keeps its font, and the
    // pattern fills its glyphs as in the file, not a picture of them.
    {"verapdf/PDF_A-1b__6.2_Graphics__6.2.3.3_Uncalibrated_color_space__veraPDF_test_suite_"
     "6-2-3-3-t02-fail-a.pdf",
     "text filled with a tiling pattern"},
};

// The rows of pdffonts without the object numbers: name, type, encoding, emb, sub, uni. A
// font given in place in the resources has no number ("[none]").
QStringList fontRows(const QString &pdf)
{
    QStringList rows;
    const QList<QByteArray> lines = runTool("pdffonts", {pdf}).out.split('\n');
    static const QRegularExpression tail("\\s+(\\d+\\s+\\d+|\\[none\\])\\s*$");
    for (const QByteArray &line : lines.mid(2)) {
        QString row = QString::fromLatin1(line).remove(tail).simplified();
        if (!row.isEmpty())
            rows << row;
    }
    rows.sort();
    return rows;
}

QStringList words(const QString &pdf)
{
    return QString::fromUtf8(runTool("pdftotext", {"-enc", "UTF-8", pdf, "-"}).out)
        .split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
}

int pageCount(const QString &pdf)
{
    static const QRegularExpression pages("Pages:\\s+(\\d+)");
    const auto m = pages.match(QString::fromLatin1(runTool("pdfinfo", {pdf}).out));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

class SaveTextPassThrough : public ::testing::TestWithParam<TextCase>
{
protected:
    void SetUp() override
    {
        REQUIRE_CORPUS();
        for (const char *tool : {"pdffonts", "pdftotext", "pdftoppm", "pdfinfo", "qpdf"})
            REQUIRE_TOOL(tool);
    }
};

TEST_P(SaveTextPassThrough, PlainSaveKeepsFontsTextAndPixels)
{
    const QString in = corpusDir() + "/pdf/" + GetParam().file;
    ASSERT_TRUE(QFile::exists(in)) << qPrintable(in);
    QTemporaryDir dir;
    const QString out = dir.filePath("out.pdf"), again = dir.filePath("again.pdf");
    for (const auto &[from, to] : {std::pair {in, out}, std::pair {out, again}}) {
        const ToolResult save = runProbe({"save", from, to, "--rewrite-pages"});
        ASSERT_EQ(save.exitCode, 0) << save.err.right(400).constData();
    }
    EXPECT_EQ(fontRows(out), fontRows(in));
    EXPECT_EQ(words(out), words(in));
    expectQpdfClean(out);
    const int pages = pageCount(in);
    ASSERT_GT(pages, 0);
    ASSERT_EQ(pageCount(out), pages);
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE(page);
        const QImage a = pageImage(in, page, 100, dir.filePath("a"));
        const QImage b = pageImage(out, page, 100, dir.filePath("b"));
        const QImage c = pageImage(again, page, 100, dir.filePath("c"));
        ASSERT_FALSE(a.isNull());
        EXPECT_GE(testsupport::imagePsnr(a, b), 45.0);
        // The file's fonts and codes read back are written back the same way.
        EXPECT_EQ(b, c);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, SaveTextPassThrough, testing::ValuesIn(kTextCases));

// Edits of the one line of bug1050040.pdf: moved, it keeps the file's TrueType font and is
// drawn where it went; with new text it is written through the substitute and reads anew.
TEST_F(SaveTextPassThrough, MovedRunKeepsTheFontAndEditedRunTakesTheSubstitute)
{
    const QString in = corpusDir() + "/pdf/pdfjs/bug1050040.pdf";
    ASSERT_TRUE(QFile::exists(in)) << qPrintable(in);
    QTemporaryDir dir;
    const QString moved = dir.filePath("moved.pdf"), edited = dir.filePath("edited.pdf");
    const QString moveScript = dir.filePath("move.txt"), editScript = dir.filePath("edit.txt");
    ASSERT_TRUE(testsupport::writeFile(moveScript, "move 1 0 6 4\n"));
    const ToolResult move = runProbe({"edit", in, moved, moveScript});
    ASSERT_EQ(move.exitCode, 0) << move.out.constData() << move.err.right(400).constData();
    EXPECT_EQ(fontRows(moved), fontRows(in));
    EXPECT_EQ(words(moved), words(in));
    expectQpdfClean(moved);
    // Moved by 6 4 points: at 72 dpi the page shows the original's pixels 6 right, 4 down.
    const QImage a = pageImage(in, 1, 72, dir.filePath("a"));
    const QImage b = pageImage(moved, 1, 72, dir.filePath("b"));
    ASSERT_FALSE(a.isNull());
    ASSERT_EQ(a.size(), b.size());
    const QRect kept(0, 0, a.width() - 6, a.height() - 4);
    EXPECT_GE(testsupport::imagePsnr(a.copy(kept), b.copy(kept.translated(6, 4))), 45.0);
    EXPECT_LT(testsupport::imagePsnr(a, b), 45.0);

    const QStringList before = words(in);
    ASSERT_FALSE(before.isEmpty());
    const QString old = before.constFirst();
    ASSERT_TRUE(testsupport::writeFile(editScript,
                                       "replace-text 1 \"" + old.toUtf8() + "\" \"Quorvel\"\n"));
    const ToolResult edit = runProbe({"edit", in, edited, editScript});
    ASSERT_EQ(edit.exitCode, 0) << edit.out.constData() << edit.err.right(400).constData();
    expectQpdfClean(edited);
    const QStringList after = words(edited);
    EXPECT_TRUE(after.contains("Quorvel")) << after.join(' ').toStdString();
    EXPECT_FALSE(after.contains(old)) << after.join(' ').toStdString();
    // The changed run's font is a CID TrueType subset beside the file's own.
    const QString listed = fontRows(edited).join('\n');
    EXPECT_TRUE(listed.contains("CID TrueType")) << listed.toStdString();
}

// The words of every page as pdftotext -bbox places them: each word and its box.
QList<std::pair<QString, QRectF>> placedWords(const QString &pdf)
{
    static const QRegularExpression word("xMin=\"([-\\d.]+)\" yMin=\"([-\\d.]+)\" "
                                         "xMax=\"([-\\d.]+)\" yMax=\"([-\\d.]+)\">([^<]*)<");
    QList<std::pair<QString, QRectF>> out;
    const QString html = QString::fromUtf8(runTool("pdftotext", {"-bbox", pdf, "-"}).out);
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out.append({m.captured(5),
                    QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                           QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return out;
}

// Runs keep the numbers the file wrote. A size of five decimals (as TeX writes them) stays
// that size: a rounded size scales every advance, and the last words of a long justified line
// stood two thousandths of a point from where the file put them. A run under a soft mask
// (written into a form of its own) keeps the file's text matrix and no adjustments of
// single-precision noise: in a mirrored, slightly turned run such a gap of a millionth of an
// em split "PGF" into two words. A line moved by many Td operators in a row (as TeX writes a
// paragraph with formulas) ends where the file's numbers add up to, not a ten-thousandth of a
// point off: a glyph stacked over another at the same x stays at that x.
TEST_F(SaveTextPassThrough, RunsKeepTheNumbersTheFileWrote)
{
    QByteArray moves = "BT /F1 9.9626 Tf";
    for (const char *move :
         {"482.22 394",  "7.837 6.834", "-345.33 -27.432",  "17.499 0",    "18.088 0",
          "4.981 0",     "4.982 0",     "4.981 0",          "100.602 0",   "10.516 0",
          "9.787 0",     "20.623 0",    "4.981 0",          "7.749 0",     "15.321 0",
          "33.08 0",     "7.746 0",     "-260.936 -11.955", "14.008 0",    "9.185 0",
          "56.673 0",    "8.296 0",     "85.724 0",         "7.749 0",     "4.981 0",
          "4.981 0",     "8.033 0",     "18.656 0",         "10.801 0",    "4.981 0",
          "4.981 0",     "4.982 0",     "-244.031 -11.955", "4.805 3.615", "5.565 -3.615",
          "11.715 3.922"})
        moves += QByteArray(" ") + move + " Td (x) Tj";
    moves += " ET";
    const QByteArray helvetica
        = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    const QByteArray mask = "<< /Type /XObject /Subtype /Form /BBox [0 0 595.276 841.89] /Group "
                            "<< /S /Transparency /CS /DeviceGray >> /Length 29 >>\nstream\n"
                            "0.6 g 0 0 595.276 841.89 re f\nendstream";
    const QList<passthrough::PageCase> pages {
        {"long line",
         "/Font << /F1 5 0 R >>",
         "BT /F1 9.96264 Tf 1 0 0 1 63.78 700.123 Tm [(Lorem)-333(ipsum)-333(dolor)-333(sit)-333"
         "(amet,)-333(consectetur)-333(adipiscing)-333(elit,)-333(sed)-333(do)-333(eiusmod)-333"
         "(tempor)-333(incididunt)-333(ut)-333(labore)-333(et)-333(dolore)-333(magna)]TJ ET",
         {{5, helvetica}},
         {}},
        {"mirrored run under a soft mask",
         "/Font << /F1 5 0 R >> /ExtGState << /G1 << /SMask << /S /Luminosity /G 7 0 R >> >> >>",
         "q 1 0 0 1 81.256 136.626 cm 2.0 -0.1 0.0 -2.0 0.0 0.0 cm /G1 gs BT /F1 24.78705 Tf "
         "1 0 0 1 3.317 0 Tm (PGF) Tj ET Q",
         {{5, helvetica}, {7, mask}},
         {}},
        {"many line moves", "/Font << /F1 5 0 R >>", moves, {{5, helvetica}}, {}},
    };
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf"),
                  again = dir.filePath("again.pdf");
    ASSERT_TRUE(
        testsupport::writeFile(in, passthrough::casesFile(pages, "[0 0 595.276 841.89]", "")));
    ASSERT_NO_FATAL_FAILURE(passthrough::saveTwiceQpdfClean(in, out, again));
    const auto before = placedWords(in);
    ASSERT_GT(before.size(), 19);
    for (const QString &saved : {out, again}) {
        const auto after = placedWords(saved);
        ASSERT_EQ(after.size(), before.size()) << qPrintable(saved);
        for (qsizetype i = 0; i < before.size(); ++i) {
            SCOPED_TRACE(before[i].first.toStdString());
            EXPECT_EQ(after[i].first, before[i].first);
            EXPECT_LT(std::abs(after[i].second.left() - before[i].second.left()), 5e-5);
            EXPECT_LT(std::abs(after[i].second.right() - before[i].second.right()), 5e-5);
        }
    }
}

// Fonts given in place in a page's resources (dictionaries, not objects) keep their names,
// types and encodings through a plain save, and a run stroked with round joins and caps (and
// clipping what follows) keeps its corners: poppler draws the saved pages as the originals.
TEST_F(SaveTextPassThrough, FontsGivenInPlaceAndStrokeStylesAreKept)
{
    const QByteArray times = "/Font << /T1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Bold "
                             ">> >>";
    const QList<passthrough::PageCase> pages {
        {"stroked with round joins as a clip",
         times,
         "15 w 1 j 1 J 1 0 0 RG BT /T1 150 Tf 5 Tr 1 0 0 1 10 40 Tm (8B) Tj ET "
         "0 0 1 rg 20 30 200 100 re f",
         {},
         {}},
        {"filled", times, "BT /T1 60 Tf 1 0 0 1 10 60 Tm (Quorvel) Tj ET", {}, {}},
    };
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf"),
                  again = dir.filePath("again.pdf");
    ASSERT_TRUE(testsupport::writeFile(in, passthrough::casesFile(pages, "[0 0 260 180]", "")));
    ASSERT_NO_FATAL_FAILURE(passthrough::saveTwiceQpdfClean(in, out, again));
    EXPECT_EQ(fontRows(out), fontRows(in));
    EXPECT_EQ(words(out), words(in));
    for (int page = 1; page <= int(pages.size()); ++page) {
        SCOPED_TRACE(pages[page - 1].name);
        const QImage a = pageImage(in, page, 150, dir.filePath("a"));
        const QImage b = pageImage(out, page, 150, dir.filePath("b"));
        ASSERT_FALSE(a.isNull());
        EXPECT_GE(testsupport::imagePsnr(a, b), 45.0);
    }
}

// Turning the page turns a Type 3 font's glyph records, which the file's procedures do not
// follow: the turned run is written from the records and draws as qpdf's turn of the file.
TEST_F(SaveTextPassThrough, TurnedType3RunDrawsAsTheTurnedFile)
{
    const QString in = corpusDir() + "/pdf/pdfjs/Type3WordSpacing.pdf";
    ASSERT_TRUE(QFile::exists(in)) << qPrintable(in);
    QTemporaryDir dir;
    const QString turned = dir.filePath("turned.pdf"), oracle = dir.filePath("oracle.pdf");
    const QString script = dir.filePath("turn.txt");
    ASSERT_TRUE(testsupport::writeFile(script, "rotate-pages 1 90\n"));
    const ToolResult edit = runProbe({"edit", in, turned, script});
    ASSERT_EQ(edit.exitCode, 0) << edit.out.constData() << edit.err.right(400).constData();
    ASSERT_EQ(runTool("qpdf", {"--rotate=+90", in, oracle}).exitCode, 0);
    expectQpdfClean(turned);
    const QImage a = pageImage(oracle, 1, 72, dir.filePath("a"));
    const QImage b = pageImage(turned, 1, 72, dir.filePath("b"));
    ASSERT_FALSE(a.isNull());
    ASSERT_EQ(a.size(), b.size());
    EXPECT_GE(testsupport::imagePsnr(a, b), 45.0);
}

} // namespace savetextpassthrough
