/*
 * Checks how font names from PDF files map to display names, to PostScript names and to a QFont.
 * The two string mappings run from tables of input and expected result without any application
 * object, whereas the tests that call fontFromFamilyName create a GuiApp first. The table loops
 * use EXPECT and print the input, so one wrong pair neither hides the others nor leaves its row
 * unclear.
 */
#include "pdf/PdfFontNames.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QGuiApplication>

// Slanted styles are spelled by family: Italic for Times, Oblique for Courier and Helvetica. An
// unknown family just loses its spaces, a blank name falls back to Helvetica, and lower-case
// "helvetica" comes back unchanged.
TEST(FontNames, PostScriptName)
{
    const struct
    {
        const char *display;
        const char *postScript;
    } cases[] = {
        {"Times Bold Italic", "Times-BoldItalic"},
        {"Times", "Times"},
        {"Courier Italic", "Courier-Oblique"},
        {"Helvetica Bold Italic", "Helvetica-BoldOblique"},
        {"ZapfDingbats", "ZapfDingbats"},
        {"Arial Narrow", "ArialNarrow"},
        {"   ", "Helvetica"},
        {"", "Helvetica"},
        {"helvetica", "helvetica"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(standardFontPostScriptName(c.display), c.postScript) << c.display;
}

// Look-alike families fold into the standard ones, with Oblique read as Italic and Black as Bold.
// Other names are split where the case changes, though "aBcDef" stays whole. An empty name stays
// empty here.
TEST(FontNames, DisplayName)
{
    const struct
    {
        const char *family;
        const char *display;
    } cases[] = {
        {"ArialMT", "Helvetica"},
        {"Arial-BoldItalicMT", "Helvetica Bold Italic"},
        {"TimesNewRomanPS-BoldMT", "Times Bold"},
        {"Times-Italic", "Times Italic"},
        {"CourierNewPSMT", "Courier"},
        {"LucidaConsole", "Courier"},
        {"DejaVuSansMono-Oblique", "Courier Italic"},
        {"Arial Black", "Helvetica Bold"},
        {"MyriadPro-Regular", "Myriad Pro Regular"},
        {"ZapfDingbats", "Zapf Dingbats"},
        {"aBcDef", "aBcDef"},
        {"MinionProSemiboldIt", "Minion Pro Semibold It"},
        {"Symbol", "Symbol"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(standardFontDisplayName(c.family), c.display) << c.family;
}

namespace {

// A GUI application for the length of one test; the font database needs one.
struct GuiApp
{
    // QGuiApplication takes argc by reference and needs argv for its whole life, so these members
    // stand before app: they are built first and destroyed last.
    int argc = 1;
    char name[9] = "test_pdf";
    char *argv[2] = {name, nullptr};
    QGuiApplication app {argc, argv};
};

} // namespace

SCRIVET_TEST_KIND("GuiFontNames", "gui", 60);

TEST(GuiFontNames, StandardFamiliesAndStyles)
{
    GuiApp gui;
    const QFont helv = fontFromFamilyName("Arial-BoldItalicMT");
    EXPECT_EQ(helv.family(), "Helvetica");
    EXPECT_EQ(helv.weight(), QFont::Bold);
    EXPECT_EQ(helv.style(), QFont::StyleItalic);

    const QFont times = fontFromFamilyName("TimesNewRoman");
    EXPECT_EQ(times.family(), "Times");
    EXPECT_EQ(times.weight(), QFont::Normal);
    EXPECT_EQ(times.style(), QFont::StyleNormal);

    EXPECT_EQ(fontFromFamilyName("CourierNew-Bold").family(), "Courier");
}

TEST(GuiFontNames, InstalledFamilyMatching)
{
    GuiApp gui;
    // Pick an installed family whose name says nothing about a standard family.
    QString family;
    for (const QString &f : QFontDatabase::families()) {
        const QString lower = f.toLower();
        // The space makes the compact form differ from the family name, and a style word in the
        // name would blur the weight check.
        if (f.contains(' ') && !lower.contains("mono") && !lower.contains("times")
            && !lower.contains("arial") && !lower.contains("helvetica")
            && !lower.contains("courier") && !lower.contains("lucida") && !lower.contains("console")
            && !lower.contains("bold") && !lower.contains("black") && !lower.contains("italic")) {
            family = f;
            break;
        }
    }
    if (family.isEmpty())
        GTEST_SKIP() << "no installed family with a space in its name";
    QString compact = family;
    compact.remove(' ');

    // An exact match (spaces removed, case ignored) wins.
    EXPECT_EQ(fontFromFamilyName(compact.toUpper()).family(), family);
    // A PostScript-style name that contains the family finds it; the weight comes from the
    // name.
    const QFont bold = fontFromFamilyName(compact + "-Bold");
    // Only three letters are compared, so a sibling family also passes. Spaces go first because
    // "DM Sans" would otherwise not start with "DMS".
    EXPECT_TRUE(bold.family().remove(' ').startsWith(compact.left(3))) << qPrintable(bold.family());
    EXPECT_EQ(bold.weight(), QFont::Bold);
    // A name that matches nothing becomes the family itself.
    EXPECT_EQ(fontFromFamilyName("Qzxqv").family(), "Qzxqv");
}
