// scrivet-probe subset: builds the subset font program of a font file for the characters of a
// text, as the PDF writer embeds it.
#include "ProbeCommands.h"

#include "graphics/font_face.h"
#include "writer/QFontSubset.h"

#include <QFile>

int probeSubset(const QStringList &args)
{
    ProbeArgs a(args);
    if (!a.ok() || a.count() < 2 || !a.has("out")) {
        probeErr(a.ok() ? QString("usage: subset FONT TEXT --out F.ttf") : a.error());
        return 2;
    }
    FontFaceList faces;
    const int index = addFontFaceFromFile(faces, QStringLiteral("subset"), a.at(0), false);
    FT_Face face = faces.faceAt(index);
    if (!face) {
        probeErr(QString("subset: cannot open the font %1").arg(a.at(0)));
        return 1;
    }
    QFontSubset subset(face, 0, 1);
    subset.faceData = true;
    const QString text = a.at(1);
    // Going through UCS-4 joins surrogate pairs, so a character above U+FFFF is looked up once, by
    // its full code point.
    for (char32_t c : text.toUcs4()) {
        FT_UInt glyph = 0;
        {
            FontFaceLocker lock(face);
            // FreeType returns 0, the missing-glyph index, for a character the font lacks. It is
            // passed on like any other, so such a character does not fail the command.
            glyph = FT_Get_Char_Index(face, FT_ULong(c));
        }
        subset.subsetGlyphIndex(int(glyph), int(c));
    }
    const QByteArray program = subset.buildSubsetProgram();
    if (program.isEmpty()) {
        probeErr(QString("subset: the program could not be built"));
        return 1;
    }
    QFile out(a.value("out"));
    // The flush brings a late write error, such as a full disk, to light here, while it can still
    // be reported; close returns no result.
    if (!out.open(QIODevice::WriteOnly) || out.write(program) != program.size() || !out.flush()) {
        probeErr(QString("subset: cannot write %1").arg(a.value("out")));
        return 1;
    }
    out.close();
    probeOutLine(QString("subset glyphs=%1 bytes=%2").arg(subset.glyphCount()).arg(program.size()));
    return 0;
}
