// The subset font program built from real faces: its tables, and its glyphs drawn by
// FreeType against the source glyphs.
#include "writer/QFontSubset.h"
#include "writer/QFontSubsetProgram.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QtEndian>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <memory>

SCRIVET_TEST_KIND("SubsetProgramGlyphs", "unit", 180);

namespace {

const QString kDejaVu = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
const QString kNimbusType1 = QStringLiteral("/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb");
const QString kNimbusCff
    = QStringLiteral("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf");
const QString kDroidFallback
    = QStringLiteral("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf");

quint32 be32(const QByteArray &b, qsizetype at)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(b.constData()) + at);
}
int be16(const QByteArray &b, qsizetype at)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(b.constData()) + at);
}
qint16 bes16(const QByteArray &b, qsizetype at)
{
    return qFromBigEndian<qint16>(reinterpret_cast<const uchar *>(b.constData()) + at);
}

struct Table
{
    quint32 offset = 0;
    quint32 length = 0;
};

// The table directory of an sfnt file, by tag, in file order.
QList<QPair<QByteArray, Table>> directory(const QByteArray &font)
{
    QList<QPair<QByteArray, Table>> out;
    const int n = be16(font, 4);
    for (int i = 0; i < n; ++i) {
        const qsizetype at = 12 + 16 * i;
        out.append({font.mid(at, 4), Table {be32(font, at + 8), be32(font, at + 12)}});
    }
    return out;
}

Table tableOf(const QByteArray &font, const char *tag)
{
    for (const auto &e : directory(font)) {
        if (e.first == tag)
            return e.second;
    }
    return Table();
}

struct FtLibrary
{
    FtLibrary() { FT_Init_FreeType(&lib); }
    ~FtLibrary() { FT_Done_FreeType(lib); }
    FT_Library lib = nullptr;
};

struct FtFace
{
    FtFace(FT_Library lib, const QString &path)
    {
        if (FT_New_Face(lib, QFile::encodeName(path).constData(), 0, &face))
            face = nullptr;
    }
    FtFace(FT_Library lib, const QByteArray &bytes)
        : data(bytes)
    {
        if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte *>(data.constData()),
                               FT_Long(data.size()), 0, &face))
            face = nullptr;
    }
    ~FtFace()
    {
        if (face)
            FT_Done_Face(face);
    }
    QByteArray data;
    FT_Face face = nullptr;
};

bool requireFont(const QString &path)
{
    if (QFile::exists(path))
        return true;
    if (testsupport::underCi())
        ADD_FAILURE() << "font missing: " << qPrintable(path);
    return false;
}

// The glyph drawn unhinted at the given pixel size, set at (size, 2 size) of a square of
// 3 x size pixels, anti-aliased coverage taken as set at one half.
QImage drawGlyph(FT_Face face, int glyph, int size, bool bitmap)
{
    QImage canvas(3 * size, 3 * size, QImage::Format_Grayscale8);
    canvas.fill(0);
    if (bitmap) {
        if (FT_Select_Size(face, 0))
            return QImage();
    } else if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(size))) {
        return QImage();
    }
    if (FT_Load_Glyph(face, FT_UInt(glyph), FT_LOAD_NO_HINTING | FT_LOAD_RENDER))
        return QImage();
    const FT_Bitmap &b = face->glyph->bitmap;
    for (unsigned r = 0; r < b.rows; ++r) {
        for (unsigned c = 0; c < b.width; ++c) {
            const uchar *row = b.buffer + qsizetype(r) * b.pitch;
            const bool on = b.pixel_mode == FT_PIXEL_MODE_MONO ? (row[c / 8] >> (7 - c % 8)) & 1
                                                               : row[c] >= 128;
            const int x = size + face->glyph->bitmap_left + int(c);
            const int y = 2 * size - face->glyph->bitmap_top + int(r);
            if (on && x >= 0 && y >= 0 && x < canvas.width() && y < canvas.height())
                canvas.scanLine(y)[x] = 255;
        }
    }
    return canvas;
}

// Pixels that differ between the two drawings, against the glyph's em square (size x size).
double differingShare(const QImage &a, const QImage &b, int size)
{
    int differ = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *ra = a.constScanLine(y);
        const uchar *rb = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x)
            differ += (ra[x] != 0) != (rb[x] != 0);
    }
    return double(differ) / (double(size) * size);
}

// Builds the subset of a face for the characters of a text (all glyphs when empty: up to
// `limit` of them) and checks it: the program loads, every glyph loads, and each glyph drawn
// at `size` pixels matches the source glyph within 1 % of the em square's pixels.
void expectGlyphsMatch(FT_Library lib, const QString &path, const QString &text, int limit,
                       int size, bool bitmap = false)
{
    FtFace source(lib, path);
    ASSERT_TRUE(source.face) << qPrintable(path);
    QFontSubset subset(source.face, 0, 1);
    subset.faceData = true;
    if (text.isEmpty()) {
        for (int g = 1; g < source.face->num_glyphs && g <= limit; ++g)
            subset.subsetGlyphIndex(g, 0);
    } else {
        for (char32_t c : text.toUcs4())
            subset.subsetGlyphIndex(int(FT_Get_Char_Index(source.face, c)), int(c));
    }
    const QByteArray program = subset.buildSubsetProgram();
    ASSERT_FALSE(program.isEmpty()) << qPrintable(path);
    EXPECT_EQ(sfntChecksum(program), 0xB1B0AFBAu) << qPrintable(path);
    FtFace out(lib, program);
    ASSERT_TRUE(out.face) << qPrintable(path);
    ASSERT_EQ(out.face->num_glyphs, subset.glyphCount());
    EXPECT_EQ(out.face->units_per_EM, 2048);
    double worst = 0;
    int worstGlyph = -1;
    for (int i = 0; i < subset.glyphCount(); ++i) {
        ASSERT_EQ(FT_Load_Glyph(out.face, FT_UInt(i), FT_LOAD_NO_SCALE), 0)
            << qPrintable(path) << " glyph " << i;
        const QImage want = drawGlyph(source.face, subset.glyphs[i], size, bitmap);
        // The program is an outline font: a bitmap face's glyphs are drawn at its strike size.
        const QImage got = drawGlyph(out.face, i, size, false);
        ASSERT_FALSE(want.isNull());
        ASSERT_FALSE(got.isNull());
        const double share = differingShare(want, got, size);
        if (share > worst) {
            worst = share;
            worstGlyph = subset.glyphs[i];
        }
    }
    EXPECT_LT(worst, 0.01) << qPrintable(path) << " worst glyph " << worstGlyph;
    std::printf("%s: %d glyphs, worst %.3f %% of the em square\n", qPrintable(path),
                subset.glyphCount(), worst * 100);
}

// A BDF font of two 8 x 8 glyphs ('A' a frame with a hole, 'B' a bar), at one or eight bits
// a pixel.
QByteArray bdfFont(int bitsPerPixel)
{
    const char *frame[8] = {"FF", "81", "81", "99", "99", "81", "81", "FF"};
    const char *bar[8] = {"00", "00", "FF", "FF", "00", "00", "00", "00"};
    QByteArray out = "STARTFONT 2.1\nFONT -misc-test-medium-r-normal--8-80-75-75-c-80-iso10646-1\n";
    out += bitsPerPixel == 1 ? "SIZE 8 75 75\n" : "SIZE 8 75 75 8\n";
    out += "FONTBOUNDINGBOX 8 8 0 -1\nSTARTPROPERTIES 4\nFONT_ASCENT 7\nFONT_DESCENT 1\n"
           "CHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\nENDPROPERTIES\nCHARS 2\n";
    const auto glyph = [&](const char *name, int code, const char *const *rows) {
        out += QByteArray("STARTCHAR ") + name + "\nENCODING " + QByteArray::number(code)
            + "\nSWIDTH 1000 0\nDWIDTH 8 0\nBBX 8 8 0 -1\nBITMAP\n";
        for (int r = 0; r < 8; ++r) {
            if (bitsPerPixel == 1) {
                out += QByteArray(rows[r]) + "\n";
            } else {
                const int bits = QByteArray(rows[r]).toInt(nullptr, 16);
                for (int c = 0; c < 8; ++c)
                    out += (bits >> (7 - c)) & 1 ? "FF" : "00";
                out += "\n";
            }
        }
        out += "ENDCHAR\n";
    };
    glyph("A", 'A', frame);
    glyph("B", 'B', bar);
    out += "ENDFONT\n";
    return out;
}

} // namespace

TEST(SubsetProgram, GlyphZeroOnly)
{
    if (!requireFont(kDejaVu))
        GTEST_SKIP();
    FtLibrary lib;
    FtFace face(lib.lib, kDejaVu);
    QFontSubset subset(face.face, 0, 1);
    subset.faceData = true;
    const QByteArray font = subset.buildSubsetProgram();
    ASSERT_FALSE(font.isEmpty());
    EXPECT_EQ(be16(font, font.size() > 0 ? tableOf(font, "maxp").offset + 4 : 0), 1);
    EXPECT_EQ(tableOf(font, "loca").length, 4u); // two short entries
    EXPECT_EQ(tableOf(font, "hmtx").length, 4u); // one pair
    EXPECT_EQ(subset.widths.size(), 1);
}

TEST(SubsetProgram, TablesAreOrderedAlignedAndChecksummed)
{
    if (!requireFont(kDejaVu))
        GTEST_SKIP();
    FtLibrary lib;
    FtFace face(lib.lib, kDejaVu);
    QFontSubset subset(face.face, 0, 1);
    subset.faceData = true;
    for (char32_t c : QStringLiteral("Typeset").toUcs4())
        subset.subsetGlyphIndex(int(FT_Get_Char_Index(face.face, c)), int(c));
    const QByteArray font = subset.buildSubsetProgram();
    QList<QByteArray> tags;
    for (const auto &e : directory(font)) {
        tags << e.first;
        EXPECT_EQ(e.second.offset % 4, 0u) << e.first.constData();
    }
    EXPECT_EQ(tags,
              QList<QByteArray>({"OS/2", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name"}));
    EXPECT_EQ(sfntChecksum(font), 0xB1B0AFBAu);
    EXPECT_EQ(be16(font, 4), 8);
    EXPECT_EQ(be16(font, 6), 128);
    EXPECT_EQ(be16(font, 8), 3);
    EXPECT_EQ(be16(font, 10), 0);
    const Table hhea = tableOf(font, "hhea");
    EXPECT_EQ(bes16(font, hhea.offset + 12), -31030);
    EXPECT_EQ(bes16(font, hhea.offset + 14), 31030);
    // The widest advance of the subset's own glyphs.
    int widest = 0;
    for (int w : subset.widths)
        widest = std::max(widest, w);
    EXPECT_EQ(be16(font, hhea.offset + 10), widest);
    // Short loca for a small program.
    EXPECT_EQ(bes16(font, tableOf(font, "head").offset + 50), 0);
}

TEST(SubsetProgram, ThousandUnitEmIsRescaled)
{
    // A Type 1 face with a 1000-unit em: unitsPerEm 2048, coordinates and hhea line metrics in
    // 2048 units; without sfnt tables the name table is generated.
    if (!requireFont(kNimbusType1))
        GTEST_SKIP();
    FtLibrary lib;
    FtFace face(lib.lib, kNimbusType1);
    ASSERT_TRUE(face.face);
    ASSERT_EQ(face.face->units_per_EM, 1000);
    QFontSubset subset(face.face, 0, 1);
    subset.faceData = true;
    subset.subsetGlyphIndex(int(FT_Get_Char_Index(face.face, 'H')), 'H');
    const QByteArray font = subset.buildSubsetProgram();
    const Table head = tableOf(font, "head");
    EXPECT_EQ(be16(font, head.offset + 18), 2048);
    const Table hhea = tableOf(font, "hhea");
    EXPECT_NEAR(bes16(font, hhea.offset + 4), face.face->ascender * 2.048, 1);
    EXPECT_NEAR(bes16(font, hhea.offset + 6), face.face->descender * 2.048, 1);
    // Read back, the program has the face's ascent in em: the saved file's descriptor keeps
    // its /Ascent when it is saved again.
    FtFace back(lib.lib, font);
    ASSERT_TRUE(back.face);
    EXPECT_NEAR(back.face->ascender * 1000.0 / back.face->units_per_EM, face.face->ascender, 1);
    EXPECT_EQ(directory(font).size(), 7); // no OS/2
    EXPECT_NE(tableOf(font, "name").length, 0u);
    // 'H' is about 0.72 em wide: its advance in 2048 units.
    EXPECT_NEAR(subset.widths[1], 722 * 2.048, 2);
}

TEST(SubsetProgram, LongLocaForLargePrograms)
{
    if (!requireFont(kDroidFallback))
        GTEST_SKIP();
    FtLibrary lib;
    FtFace face(lib.lib, kDroidFallback);
    QFontSubset subset(face.face, 0, 1);
    subset.faceData = true;
    for (int g = 1000; g < 2500; ++g)
        subset.subsetGlyphIndex(g, 0);
    const QByteArray font = subset.buildSubsetProgram();
    const Table glyf = tableOf(font, "glyf");
    ASSERT_GT(glyf.length, 131072u);
    EXPECT_EQ(bes16(font, tableOf(font, "head").offset + 50), 1);
    EXPECT_EQ(tableOf(font, "loca").length, 4u * 1502);
    FtFace out(lib.lib, font);
    ASSERT_TRUE(out.face);
    EXPECT_EQ(FT_Load_Glyph(out.face, 1500, FT_LOAD_NO_SCALE), 0);
}

TEST(SubsetProgram, GlyphThatDoesNotLoadIsEmpty)
{
    // A glyph index past the face's glyphs: an empty glyph with no advance, not the glyph
    // loaded before it.
    if (!requireFont(kDejaVu))
        GTEST_SKIP();
    FtLibrary lib;
    FtFace face(lib.lib, kDejaVu);
    QFontSubset subset(face.face, 0, 1);
    subset.faceData = true;
    subset.subsetGlyphIndex(int(FT_Get_Char_Index(face.face, 'W')), 'W');
    subset.subsetGlyphIndex(int(face.face->num_glyphs) + 10, 'X');
    const QByteArray font = subset.buildSubsetProgram();
    EXPECT_GT(subset.widths[1], 0);
    EXPECT_EQ(subset.widths[2], 0);
    const Table loca = tableOf(font, "loca");
    EXPECT_EQ(be16(font, loca.offset + 4), be16(font, loca.offset + 6));
}

TEST(SubsetProgram, BitmapFacesAreTraced)
{
    FtLibrary lib;
    const QString dir = testsupport::tempDir();
    const QString mono = dir + "/mono.bdf";
    const QString grey = dir + "/grey.bdf";
    ASSERT_TRUE(testsupport::writeFile(mono, bdfFont(1)));
    ASSERT_TRUE(testsupport::writeFile(grey, bdfFont(8)));

    FtFace face(lib.lib, mono);
    ASSERT_TRUE(face.face) << "FreeType reads no BDF";
    ASSERT_FALSE(FT_IS_SCALABLE(face.face));
    QFontSubset subset(face.face, 0, 1);
    subset.faceData = true;
    EXPECT_EQ(subset.metrics().emSquare, 8 * 64);
    const int a = subset.subsetGlyphIndex(int(FT_Get_Char_Index(face.face, 'A')), 'A');
    const QByteArray font = subset.buildSubsetProgram();
    FtFace out(lib.lib, font);
    ASSERT_TRUE(out.face);
    ASSERT_EQ(FT_Load_Glyph(out.face, FT_UInt(a), FT_LOAD_NO_SCALE), 0);
    // The frame, its hole and the block inside it: three contours.
    EXPECT_EQ(out.face->glyph->outline.n_contours, 3);
    EXPECT_EQ(subset.widths[a], 2048);
    expectGlyphsMatch(lib.lib, mono, QStringLiteral("AB"), 0, 8, true);

    // Grey strikes give empty glyphs; the program still loads.
    FtFace greyFace(lib.lib, grey);
    ASSERT_TRUE(greyFace.face);
    QFontSubset greySubset(greyFace.face, 0, 1);
    greySubset.faceData = true;
    const int b = greySubset.subsetGlyphIndex(int(FT_Get_Char_Index(greyFace.face, 'B')), 'B');
    FtFace greyOut(lib.lib, greySubset.buildSubsetProgram());
    ASSERT_TRUE(greyOut.face);
    ASSERT_EQ(FT_Load_Glyph(greyOut.face, FT_UInt(b), FT_LOAD_NO_SCALE), 0);
    EXPECT_EQ(greyOut.face->glyph->outline.n_contours, 0);
}

TEST(SubsetProgramGlyphs, DrawLikeTheirSource)
{
    FtLibrary lib;
    const QString text = QStringLiteral("Quorvel Scrivet: 0123456789 @&%$ ÆØß ΩλЖ fi");
    for (const QString &path : {kDejaVu, kNimbusType1, kNimbusCff}) {
        if (!requireFont(path))
            continue;
        expectGlyphsMatch(lib.lib, path, QString(), 400, 64);
        expectGlyphsMatch(lib.lib, path, text, 0, 64);
    }
    if (requireFont(kDroidFallback))
        expectGlyphsMatch(lib.lib, kDroidFallback, QStringLiteral("中文字體測試漢字編輯器"), 0, 64);
}
