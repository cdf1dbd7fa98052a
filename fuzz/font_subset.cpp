// Font bytes: the subset program of the face's first glyphs, which FreeType must load with
// every one of its glyphs.
#include "writer/QFontSubset.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Glyphs taken into the subset: enough to reach composite and far glyphs, few enough to
// keep one input quick.
constexpr long kMaxGlyphs = 48;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib))
        return 0;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, data, FT_Long(size), 0, &face) == 0) {
        QByteArray program;
        int count = 0;
        {
            QFontSubset subset(face, 0, 1);
            subset.faceData = true;
            const long n = face->num_glyphs < kMaxGlyphs ? face->num_glyphs : kMaxGlyphs;
            for (long g = 1; g < n; ++g)
                subset.subsetGlyphIndex(int(g), int(0x20 + g));
            // A glyph index the face does not have becomes an empty glyph.
            subset.subsetGlyphIndex(int(face->num_glyphs) + 1, 0x41);
            program = subset.buildSubsetProgram();
            subset.cidWidths();
            subset.toUnicodeCMap();
            count = subset.glyphCount();
        }
        FT_Done_Face(face);
        // What the writer embeds must load, glyph by glyph.
        FT_Face out = nullptr;
        if (program.isEmpty()
            || FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte *>(program.constData()),
                                  FT_Long(program.size()), 0, &out)) {
            std::fprintf(stderr, "font_subset: the subset program does not load\n");
            std::abort();
        }
        if (out->num_glyphs != count) {
            std::fprintf(stderr, "font_subset: %ld glyphs, not %d\n", out->num_glyphs, count);
            std::abort();
        }
        for (int i = 0; i < count; ++i) {
            if (FT_Load_Glyph(out, FT_UInt(i), FT_LOAD_NO_SCALE)) {
                std::fprintf(stderr, "font_subset: glyph %d does not load\n", i);
                std::abort();
            }
        }
        FT_Done_Face(out);
    }
    FT_Done_FreeType(lib);
    return 0;
}
