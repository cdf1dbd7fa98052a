// scrivet-probe subset over the substitute fonts beside the program and a few installed ones
// (TrueType, CFF, Type 1, a bitmap font): fontTools reads every glyph of the program, the
// file sums to the sfnt magic, and FreeType loads every glyph.
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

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

} // namespace

TEST(ProbeSubsetOracle, ProgramsReadByFontToolsAndFreeType)
{
    REQUIRE_TOOL(python());
    if (runTool(python(), {"-c", "import fontTools"}).exitCode != 0) {
        if (underCi())
            FAIL() << "fontTools missing (python3-fonttools)";
        GTEST_SKIP() << "fontTools missing";
    }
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

        const ToolResult check = runTool(python(), {"-c", kCheck, out});
        ASSERT_EQ(check.exitCode, 0) << check.err.constData();
        EXPECT_EQ(check.out.trimmed(), m.captured(1).toUtf8() + " B1B0AFBA");

        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte *>(program.constData()),
                                     FT_Long(program.size()), 0, &face),
                  0);
        EXPECT_EQ(face->num_glyphs, m.captured(1).toInt());
        for (int g = 0; g < face->num_glyphs; ++g)
            EXPECT_EQ(FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE), 0) << g;
        FT_Done_Face(face);
        ++checked;
    }
    FT_Done_FreeType(lib);
    EXPECT_GE(checked, 10);

    // A file that is no font fails with exit 1.
    writeFile(dir + "/not.ttf", "not a font");
    EXPECT_EQ(runProbe({"subset", dir + "/not.ttf", "A", "--out", dir + "/x.ttf"}).exitCode, 1);
}
