// Font programs the writer makes, read by fontTools and FreeType: scrivet-probe subset over the
// substitute fonts beside the program and a few installed ones (TrueType, CFF, Type 1, a
// bitmap font), and the subsets in files saved from the corpus (with pdffonts and pdftotext).
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

using namespace testsupport;

SCRIVET_TEST_KIND("ProbeSubsetOracle", "oracle", 300);

namespace {

QString python()
{
    return QFile::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3")
                                             : QStringLiteral("python3");
}

// fontTools: every glyph decompiled; prints the glyph count and the file's checksum.
const char kCheck[] = "import sys, struct\n"
                      "from fontTools.ttLib import TTFont\n"
                      "data = open(sys.argv[1], 'rb').read()\n"
                      "s = sum(struct.unpack('>%dI' % (len(data) // 4), data)) & 0xffffffff\n"
                      "f = TTFont(sys.argv[1])\n"
                      "g = f['glyf']\n"
                      "for n in f.getGlyphOrder():\n"
                      "    g[n].getCoordinates(g)\n"
                      "print(f['maxp'].numGlyphs, '%08X' % s)\n";

// fontTools decompiles every glyph of the program and the file sums to the sfnt magic;
// FreeType loads every glyph. Returns the glyph count (-1 when a check failed).
int checkProgram(FT_Library lib, const QString &file)
{
    const ToolResult check = runTool(python(), {"-c", kCheck, file});
    EXPECT_EQ(check.exitCode, 0) << check.err.constData();
    const QList<QByteArray> words = check.out.trimmed().split(' ');
    EXPECT_EQ(words.value(1), "B1B0AFBA") << check.out.constData();
    const QByteArray program = readFile(file);
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte *>(program.constData()),
                           FT_Long(program.size()), 0, &face)
        != 0) {
        ADD_FAILURE() << "FreeType cannot open " << qPrintable(file);
        return -1;
    }
    const int glyphs = int(face->num_glyphs);
    EXPECT_EQ(glyphs, words.value(0).toInt());
    for (int g = 0; g < face->num_glyphs; ++g)
        EXPECT_EQ(FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE), 0) << g;
    FT_Done_Face(face);
    return check.exitCode == 0 && words.value(1) == "B1B0AFBA" ? glyphs : -1;
}

bool requireFontTools()
{
    if (!haveTool(python()) || runTool(python(), {"-c", "import fontTools"}).exitCode != 0) {
        if (underCi())
            ADD_FAILURE() << "fontTools missing (python3-fonttools)";
        return false;
    }
    return true;
}

} // namespace

TEST(ProbeSubsetOracle, ProgramsReadByFontToolsAndFreeType)
{
    if (!requireFontTools())
        GTEST_SKIP() << "fontTools missing";
    const QString dir = tempDir();
    QStringList fonts;
    // Every other substitute font (each probe run starts a sanitizer build).
    const QFileInfoList substitutes = QDir(binDir() + "/fonts").entryInfoList(QDir::Files);
    for (qsizetype i = 0; i < substitutes.size(); i += 2)
        fonts << substitutes[i].absoluteFilePath();
    fonts << binDir() + "/fonts/droid/DroidSansFallback.ttf"
          << "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"
          << "/usr/share/fonts/opentype/urw-base35/C059-Italic.otf"
          << "/usr/share/fonts/X11/Type1/URWGothic-Book.pfb";
    const QString bdf = dir + "/bitmap.bdf";
    writeFile(bdf,
              "STARTFONT 2.1\nFONT -misc-t-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
              "SIZE 8 75 75\nFONTBOUNDINGBOX 8 8 0 -1\nSTARTPROPERTIES 2\nFONT_ASCENT 7\n"
              "FONT_DESCENT 1\nENDPROPERTIES\nCHARS 1\nSTARTCHAR A\nENCODING 65\n"
              "SWIDTH 1000 0\nDWIDTH 8 0\nBBX 8 8 0 -1\nBITMAP\nFF\n81\n81\n99\n99\n81\n"
              "81\nFF\nENDCHAR\nENDFONT\n");
    fonts << bdf;
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    const QString text = QString::fromUtf8("Hamburgefonstiv 0123 ÆØ αβγ 中文字");
    int checked = 0;
    for (const QString &font : fonts) {
        SCOPED_TRACE(font.toStdString());
        if (!QFile::exists(font)) {
            if (underCi())
                ADD_FAILURE() << "font missing";
            continue;
        }
        const QString out = dir + "/subset.ttf";
        QFile::remove(out);
        const ToolResult r = runProbe({"subset", font, text, "--out", out});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const QRegularExpressionMatch m = QRegularExpression("^subset glyphs=(\\d+) bytes=(\\d+)")
                                              .match(QString::fromUtf8(r.out));
        ASSERT_TRUE(m.hasMatch()) << r.out.constData();
        const QByteArray program = readFile(out);
        EXPECT_EQ(program.size(), m.captured(2).toInt());

        EXPECT_EQ(checkProgram(lib, out), m.captured(1).toInt());
        ++checked;
    }
    FT_Done_FreeType(lib);
    EXPECT_GE(checked, 10);

    // A file that is no font fails with exit 1.
    writeFile(dir + "/not.ttf", "not a font");
    EXPECT_EQ(runProbe({"subset", dir + "/not.ttf", "A", "--out", dir + "/x.ttf"}).exitCode, 1);
}

// One pdffonts row.
struct FontRow
{
    QString name, type, encoding;
    bool embedded = false, subset = false, unicode = false;
};

QList<FontRow> fontRows(const QString &file)
{
    QList<FontRow> rows;
    const ToolResult r = runTool("pdffonts", {file});
    // Fixed-width columns, as the line of dashes under the heading marks them: a name may
    // hold blanks.
    const QList<QByteArray> lines = r.out.split('\n');
    if (lines.size() < 2)
        return rows;
    QList<std::pair<qsizetype, qsizetype>> spans;
    static const QRegularExpression dashes("-+");
    for (auto it = dashes.globalMatch(QString::fromLatin1(lines.at(1))); it.hasNext();) {
        const auto m = it.next();
        spans.append({m.capturedStart(), m.capturedLength()});
    }
    if (spans.size() < 7)
        return rows;
    for (const QByteArray &line : lines.mid(2)) {
        const QString text = QString::fromLatin1(line);
        QStringList cells;
        for (const auto &[start, length] : spans)
            cells << text.mid(start, length + 1).trimmed();
        if (cells.at(0).isEmpty())
            continue;
        rows.append({cells.at(0), cells.at(1), cells.at(2), cells.at(3) == "yes",
                     cells.at(4) == "yes", cells.at(5) == "yes"});
    }
    return rows;
}

QString rawText(const QString &file)
{
    return QString::fromUtf8(runTool("pdftotext", {"-raw", file, "-"}).out).simplified();
}

SCRIVET_TEST_KIND("OracleSaveFonts", "oracle corpus", 600);

// Corpus files with TrueType, CFF, multiple-master Type 1, CID and Type 3 fonts, saved three
// times as PDF/A, which embeds every font it shows (a plain save passes the file's own fonts
// through): pdffonts shows every font of the pages as an embedded subset TrueType with
// Identity-H and a ToUnicode map (Type 3 stays Type 3 with one), fontTools and FreeType read
// every glyph of every FontFile2, and pdftotext -raw gives the original's text each round.
TEST(OracleSaveFonts, SavedSubsetsReadBackOverThreeRounds)
{
    REQUIRE_CORPUS();
    for (const char *tool : {"pdffonts", "pdftotext", "qpdf"})
        REQUIRE_TOOL(tool);
    if (!requireFontTools())
        GTEST_SKIP() << "fontTools missing";
    const struct
    {
        const char *name;
        bool sameText; // false: the original's text is not characters (see the file)
    } files[] = {
        {"bug1868759.pdf", true},
        // The text map of its Arabic font gives glyph numbers (U+0003, U+03B0, ...), not
        // characters; the page holds no characters for those glyphs.
        {"ThuluthFeatures.pdf", false},
        {"bug1937438_af_from_latex.pdf", true},
        {"arial_unicode_ab_cidfont.pdf", true},
        {"Type3WordSpacing.pdf", true},
        {"mmtype1.pdf", true},
        {"basicapi.pdf", true},
    };
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    const QString dir = tempDir() + "/save-fonts";
    QDir().mkpath(dir);
    int programs = 0;
    for (const auto &file : files) {
        const QString name = QString::fromLatin1(file.name);
        SCOPED_TRACE(file.name);
        QString in = corpusDir() + "/pdf/pdfjs/" + name;
        if (!QFile::exists(in)) {
            ADD_FAILURE() << "corpus file missing";
            continue;
        }
        const QString original = rawText(in);
        // The three saves, each of the one before, run in one program start.
        QList<QStringList> saves;
        for (int round = 1; round <= 3; ++round) {
            const QString out = QString("%1/%2-%3").arg(dir).arg(round).arg(name);
            saves << QStringList {"save", in, out, "--pdfa"};
            in = out;
        }
        const std::vector<ToolResult> saved = testsupport::runProbeBatch(saves);
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE(round);
            const QString out = saves.at(round - 1).at(2);
            const ToolResult &r = saved.at(size_t(round - 1));
            ASSERT_EQ(r.exitCode, 0) << r.err.constData();
            const QList<FontRow> rows = fontRows(out);
            EXPECT_FALSE(rows.isEmpty());
            for (const FontRow &f : rows) {
                SCOPED_TRACE(f.name.toStdString());
                if (f.type == "CID TrueType") {
                    EXPECT_EQ(f.encoding, "Identity-H");
                    EXPECT_TRUE(f.embedded && f.subset && f.unicode);
                    EXPECT_TRUE(QRegularExpression("^[A-Z]{6}\\+.").match(f.name).hasMatch());
                } else if (f.type == "Type 3") {
                    EXPECT_TRUE(f.unicode);
                } else {
                    // Only the fonts of form fields' text may stay unembedded.
                    EXPECT_FALSE(f.embedded) << qPrintable(f.type);
                }
            }
            if (file.sameText) {
                EXPECT_EQ(rawText(out), original);
            }
            // Every FontFile2 program of the first round.
            if (round == 1) {
                const ToolResult json = runTool("qpdf", {"--json=2", "--json-key=qpdf", out});
                static const QRegularExpression ff2("\"/FontFile2\": \"(\\d+) 0 R\"");
                for (auto it = ff2.globalMatch(QString::fromLatin1(json.out)); it.hasNext();) {
                    const QString number = it.next().captured(1);
                    const ToolResult data = runTool(
                        "qpdf", {"--show-object=" + number, "--filtered-stream-data", out});
                    const QString font = dir + "/font-" + number + ".ttf";
                    writeFile(font, data.out);
                    EXPECT_GT(checkProgram(lib, font), 0) << "object " << qPrintable(number);
                    ++programs;
                }
            }
        }
    }
    FT_Done_FreeType(lib);
    EXPECT_GE(programs, 10);
    std::printf("%d subset programs read back\n", programs);
}

// A saved subset is named as the file named its font: the subset tag and the font's
// /BaseFont, not the PostScript name of its program (which a subset may lack, giving
// "Font", or spell otherwise); the program's name table carries the same name. The files
// hold an embedded CID TrueType font and non-embedded TrueType fonts with style suffixes;
// they are saved as PDF/A, which writes every font as a subset.
TEST(OracleSaveFonts, SubsetsKeepTheNamesTheFileGave)
{
    REQUIRE_CORPUS();
    for (const char *tool : {"pdffonts", "qpdf"})
        REQUIRE_TOOL(tool);
    if (!requireFontTools())
        GTEST_SKIP() << "fontTools missing";
    const QString dir = tempDir() + "/save-font-names";
    QDir().mkpath(dir);
    const char kNames[] = "import sys\n"
                          "from fontTools.ttLib import TTFont\n"
                          "print(TTFont(sys.argv[1])['name'].getDebugName(6))\n";
    static const QRegularExpression tagged("^[A-Z]{6}\\+(.+)$");
    // fraction-highlight.pdf names its font with blanks ("Times New Roman");
    // issue9915_reduced.pdf names its composite font otherwise than its descendant.
    for (const char *name : {"issue11922_reduced.pdf", "issue12295.pdf", "fraction-highlight.pdf",
                             "issue9915_reduced.pdf"}) {
        SCOPED_TRACE(name);
        const QString in = corpusDir() + "/pdf/pdfjs/" + QString::fromLatin1(name);
        ASSERT_TRUE(QFile::exists(in)) << "corpus file missing";
        QStringList original;
        for (const FontRow &f : fontRows(in))
            original << QString(f.name).remove(QRegularExpression("^[A-Z]{6}\\+"));
        const QString out = dir + '/' + QString::fromLatin1(name);
        const ToolResult r = runProbe({"save", in, out, "--pdfa"});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const QList<FontRow> rows = fontRows(out);
        EXPECT_FALSE(rows.isEmpty());
        for (const FontRow &f : rows) {
            SCOPED_TRACE(f.name.toStdString());
            const auto m = tagged.match(f.name);
            ASSERT_TRUE(m.hasMatch());
            EXPECT_TRUE(original.contains(m.captured(1))) << qPrintable(original.join(' '));
        }
        // The name table of every embedded program: the same tagged name.
        const QByteArray json = runTool("qpdf", {"--json", "--json-key=qpdf", out}).out;
        static const QRegularExpression descriptor(
            "\"/FontFile2\": \"(\\d+) 0 R\",\\s*\"/FontName\": \"/([^\"]+)\"");
        int programs = 0;
        for (auto it = descriptor.globalMatch(QString::fromUtf8(json)); it.hasNext();) {
            const auto d = it.next();
            const QString font = dir + "/names-" + d.captured(1) + ".ttf";
            writeFile(
                font,
                runTool("qpdf", {"--show-object=" + d.captured(1), "--filtered-stream-data", out})
                    .out);
            // The PDF name's escapes ("#20") decoded.
            QByteArray fontName = d.captured(2).toUtf8();
            for (qsizetype h = fontName.indexOf('#'); h >= 0 && h + 2 < fontName.size();
                 h = fontName.indexOf('#', h + 1))
                fontName.replace(h, 3, QByteArray::fromHex(fontName.mid(h + 1, 2)));
            EXPECT_EQ(runTool(python(), {"-c", kNames, font}).out.trimmed(), fontName);
            ++programs;
        }
        EXPECT_GT(programs, 0);
    }
}
