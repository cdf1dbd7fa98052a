// The build lays out fonts/ and cmaps/ beside the executables; every substitute font name
// the program looks for must open as a font.
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

TEST(RuntimeData, EverySubstituteFontNameLoads)
{
    // Paths below fonts/. FreeType recognises a font by its content, so the names without an
    // extension can open as well.
    const char *names[] = {
        "NimbusMonL-Regu",
        "NimbusMonL-Bold",
        "NimbusMonL-ReguObli",
        "NimbusMonL-BoldObli",
        "NimbusSanL-Regu",
        "NimbusSanL-Bold",
        "NimbusSanL-ReguItal",
        "NimbusSanL-BoldItal",
        "NimbusRomNo9L-Regu",
        "NimbusRomNo9L-Medi",
        "NimbusRomNo9L-ReguItal",
        "NimbusRomNo9L-MediItal",
        "StandardSymL",
        "Dingbats",
        "droid/DroidSans.ttf",
        "droid/DroidSans-Bold.ttf",
        "droid/DroidSansMono.ttf",
        "droid/DroidSansFallback.ttf",
    };
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    for (const char *name : names) {
        const QString path = testsupport::binDir() + "/fonts/" + QString::fromLatin1(name);
        // Set to null for each name, so that a failed open cannot leave the previous, already
        // released face to be examined.
        FT_Face face = nullptr;
        // A failure is recorded without ending the test, so one run reports every name that does
        // not open.
        EXPECT_EQ(FT_New_Face(lib, QFile::encodeName(path).constData(), 0, &face), 0) << name;
        if (face) {
            EXPECT_GT(face->num_glyphs, 0) << name;
            // Faces are released before the library they were opened with.
            FT_Done_Face(face);
        }
    }
    FT_Done_FreeType(lib);
}

TEST(RuntimeData, CMapsAreFlat)
{
    for (const char *name : {"Identity-H", "UniJIS-UCS2-H", "Adobe-Japan1-UCS2", "GBK-EUC-H"}) {
        const QFileInfo info(testsupport::binDir() + "/cmaps/" + QString::fromLatin1(name));
        // The file must lie directly in cmaps/, and an empty one counts as a failure too.
        EXPECT_TRUE(info.exists() && info.size() > 0) << name;
    }
}
