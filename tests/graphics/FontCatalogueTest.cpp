// The font catalogue (application substitutes and installed fonts) and the document's
// list of font faces.
#include "graphics/font_face.h"
#include "graphics/sys_font_list.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

const char *const kSubstituteFiles[] = {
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
    "droid/DroidSansFallback.ttf",
    "droid/DroidSansMono.ttf",
};

const QString kDejaVu = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
const QString kDejaVuBold = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");

struct FreeTypeLibrary
{
    FreeTypeLibrary() { FT_Init_FreeType(&lib); }
    ~FreeTypeLibrary() { FT_Done_FreeType(lib); }
    FT_Library lib = nullptr;
};

// Copies the build's substitute files into a new application folder.
QString freshAppDir(bool withMarker)
{
    const QString app = testsupport::tempDir();
    QDir(app).mkpath("fonts/droid");
    for (const char *name : kSubstituteFiles) {
        if (!withMarker && QLatin1String(name) == QLatin1String("NimbusMonL-Regu"))
            continue;
        const QString src = QFileInfo(testsupport::binDir() + "/fonts/" + name).canonicalFilePath();
        EXPECT_TRUE(QFile::copy(src, app + "/fonts/" + name)) << name;
    }
    return app;
}

// A TrueType collection of two fonts: each font's table offsets are shifted by its place.
QByteArray makeCollection(const QByteArray &first, const QByteArray &second)
{
    const QList<QByteArray> fonts = {first, second};
    QByteArray out("ttcf");
    out += QByteArray::fromHex("0001000000000002");
    QList<quint32> offsets;
    quint32 base = 12 + 4 * fonts.size();
    for (const QByteArray &f : fonts) {
        offsets << base;
        base += (f.size() + 3) & ~3;
    }
    for (quint32 o : offsets) {
        char be[4];
        qToBigEndian(o, be);
        out.append(be, 4);
    }
    for (int k = 0; k < fonts.size(); ++k) {
        QByteArray f = fonts[k];
        const int tables = qFromBigEndian<quint16>(f.constData() + 4);
        for (int i = 0; i < tables; ++i) {
            char *field = f.data() + 12 + 16 * i + 8;
            qToBigEndian(qFromBigEndian<quint32>(field) + offsets[k], field);
        }
        while (f.size() % 4)
            f.append('\0');
        out += f;
    }
    return out;
}

} // namespace

TEST(FontCatalogue, ApplicationFontsNeedTheirMarkerFile)
{
    SysFontList withMarker;
    addApplicationFonts(freshAppDir(true), withMarker);
    ASSERT_EQ(withMarker.size(), 18);
    EXPECT_EQ(withMarker[0].displayName, "Courier");
    EXPECT_EQ(withMarker[11].familyName, "Times Bold Italic");
    EXPECT_TRUE(withMarker[11].bold && withMarker[11].italic);
    EXPECT_EQ(withMarker[16].displayName, "DroidSans Fallback");
    EXPECT_TRUE(withMarker[16].path.endsWith("/fonts/droid/DroidSansFallback.ttf"));

    SysFontList without;
    addApplicationFonts(freshAppDir(false), without);
    EXPECT_TRUE(without.isEmpty());
}

TEST(FontCatalogue, EverySubstituteRowOpensFromAFreshFolder)
{
    SysFontList list;
    addApplicationFonts(freshAppDir(true), list);
    ASSERT_EQ(list.size(), 18);
    FontFaceList faces;
    for (const sys_font_list_t &row : list) {
        EXPECT_GE(addFontFaceFromFile(faces, row.displayName, row.path, false), 0)
            << qPrintable(row.path);
        // Each row is the answer for its own name and style.
        EXPECT_EQ(findSystemFontFile(list, row.familyName, row.bold, row.italic), row.path);
        EXPECT_EQ(findSystemFontFileByDisplayName(list, row.displayName), row.path);
    }
    EXPECT_EQ(faces.count(), 18);
}

TEST(FontCatalogue, ScanKeepsFirstFaceAndAcceptedSuffixesOnly)
{
    const QString dir = testsupport::tempDir();
    QDir(dir).mkpath("b-sub");
    const QByteArray regular = testsupport::readFile(kDejaVu);
    const QByteArray bold = testsupport::readFile(kDejaVuBold);
    ASSERT_FALSE(regular.isEmpty());
    ASSERT_TRUE(testsupport::writeFile(dir + "/a.ttc", makeCollection(bold, regular)));
    ASSERT_TRUE(testsupport::writeFile(dir + "/b-sub/Upper.TTF", regular));
    ASSERT_TRUE(testsupport::writeFile(dir + "/c.pfb", regular));
    ASSERT_TRUE(testsupport::writeFile(dir + "/d.fon", regular));
    ASSERT_TRUE(testsupport::writeFile(dir + "/e.otf", "not a font"));
    ASSERT_TRUE(testsupport::writeFile(dir + "/f.ttf", bold));

    FreeTypeLibrary ft;
    SysFontList list;
    scanFontDirectory(ft.lib, dir, list);
    ASSERT_EQ(list.size(), 3);
    // The collection lists its first face only.
    EXPECT_EQ(list[0].path, QFileInfo(dir + "/a.ttc").absoluteFilePath());
    EXPECT_EQ(list[0].displayName, "DejaVu Sans Bold");
    EXPECT_TRUE(list[0].bold);
    EXPECT_FALSE(list[0].italic);
    EXPECT_TRUE(list[1].path.endsWith("/b-sub/Upper.TTF"));
    EXPECT_EQ(list[1].familyName, "DejaVu Sans");
    EXPECT_EQ(list[1].displayName, "DejaVu Sans Book"); // only "Regular" is left out
    EXPECT_TRUE(list[2].path.endsWith("/f.ttf"));
}

TEST(FontCatalogue, RegularStyleIsLeftOutOfTheDisplayName)
{
    FreeTypeLibrary ft;
    SysFontList list;
    const QString regular = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    if (!QFile::exists(regular)) {
        if (testsupport::underCi())
            FAIL() << "NimbusSans-Regular.otf not installed";
        GTEST_SKIP() << "NimbusSans-Regular.otf not installed";
    }
    ASSERT_TRUE(addFontFileEntry(ft.lib, regular, list));
    EXPECT_EQ(list[0].displayName, list[0].familyName);
}

TEST(FontCatalogue, FindSystemFontFile)
{
    SysFontList list;
    addApplicationFonts(freshAppDir(true), list);
    const auto row = [&](const char *display) {
        return findSystemFontFileByDisplayName(list, QLatin1String(display));
    };
    const auto arial = [](const char *path, bool b, bool i) {
        return sys_font_list_t {QLatin1String(path), "Arial", "Arial", quint8(b), quint8(i)};
    };
    list << arial("/x/arial.ttf", false, false) << arial("/x/arialbd.ttf", true, false)
         << arial("/x/arialbd2.ttf", true, false)
         << sys_font_list_t {"/x/arialblk.ttf", "Arial Black", "Arial Black", 1, 0}
         << arial("/x/arialbi.ttf", true, true);

    struct Case
    {
        const char *name;
        bool bold, italic;
        QString expected;
    };
    const Case cases[] = {
        {"Times-Bold", true, false, row("Times Bold")}, // exact key: the search stops
        {"Times-Roman", false, false, row("Times")}, // "times" inside "timesroman"
        {"Arial,Bold", true, false, "/x/arialbd2.ttf"}, // last bold, non-italic match
        {"Arial Black", true, false, "/x/arialblk.ttf"}, // exact key: the search stops
        {"Arial", true, true, "/x/arialbi.ttf"},
        {"Helvetica", false, true, row("Helvetica Italic")},
        {"NoSuchFont", false, false, QString()},
        {"", true, true, "/x/arialbi.ttf"}, // an empty key matches every entry: the last one wins
    };
    for (const Case &c : cases)
        EXPECT_EQ(findSystemFontFile(list, c.name, c.bold, c.italic).toStdString(),
                  c.expected.toStdString())
            << c.name;

    EXPECT_TRUE(findSystemFontFileByDisplayName(list, "helvetica").isNull());
}

SCRIVET_TEST_KIND("FontCatalogue.BackgroundBuildMatchesTheDirectOne", "unit threads", 60);

// The catalogue built on a thread of its own holds what the direct build holds, its lookups
// wait for the build, and a list may go while its build still runs.
TEST(FontCatalogue, BackgroundBuildMatchesTheDirectOne)
{
    const QString appDir = freshAppDir(true);
    SysFontList direct;
    buildSystemFontList(direct, appDir);
    SysFontList background;
    startSystemFontList(background, appDir);
    // The lookup is the first reader: it waits for the build.
    EXPECT_EQ(findSystemFontFile(background, "Helvetica", true, false),
              findSystemFontFile(direct, "Helvetica", true, false));
    ASSERT_EQ(background.size(), direct.size());
    for (qsizetype i = 0; i < direct.size(); ++i)
        EXPECT_EQ(background.at(i).path, direct.at(i).path) << i;
    // Gone at once: the destructor waits for the thread that fills it.
    auto early = std::make_unique<SysFontList>();
    startSystemFontList(*early, appDir);
    early.reset();
}

SCRIVET_TEST_KIND("FontCatalogue.DeferredBuildStartsWhenAskedOrNeeded", "unit threads", 60);

// A deferred catalogue stays empty until it is started or first waited for, reports itself
// at once, calls its function once the entries are in, and one never started goes at once.
TEST(FontCatalogue, DeferredBuildStartsWhenAskedOrNeeded)
{
    const QString appDir = freshAppDir(true);
    SysFontList direct;
    buildSystemFontList(direct, appDir);
    ASSERT_FALSE(direct.isEmpty());

    std::atomic<int> calls {0};
    std::atomic<qsizetype> seen {-1};
    std::atomic<bool> readable {false};
    SysFontList asked;
    deferSystemFontList(asked, appDir, [&] {
        ++calls;
        seen = asked.size();
        // The window fills its font lists from a call queued here: the list must read as
        // built by then, or the fill is skipped and never comes again.
        readable = asked.isBuilt();
    });
    EXPECT_FALSE(asked.isBuilt());
    EXPECT_TRUE(asked.isEmpty());
    asked.startBuild();
    asked.startBuild(); // a second start is no second build
    asked.waitUntilBuilt();
    EXPECT_TRUE(asked.isBuilt());
    EXPECT_EQ(asked.size(), direct.size());
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(seen.load(), direct.size()); // the entries were in before the call
    EXPECT_TRUE(readable.load());

    // Never started: the first lookup starts the build and waits for it.
    SysFontList needed;
    deferSystemFontList(needed, appDir);
    EXPECT_EQ(findSystemFontFile(needed, "Helvetica", true, false),
              findSystemFontFile(direct, "Helvetica", true, false));
    EXPECT_TRUE(needed.isBuilt());

    // A list with nothing to build reads as built; one never started is destroyed at once.
    EXPECT_TRUE(SysFontList().isBuilt());
    auto unused = std::make_unique<SysFontList>();
    deferSystemFontList(*unused, appDir);
    unused.reset();
}

SCRIVET_TEST_KIND("OracleFontCatalogue", "oracle", 120);

TEST(OracleFontCatalogue, FamilyNamesAgreeWithFcQuery)
{
    REQUIRE_TOOL("fc-query");
    FreeTypeLibrary ft;
    SysFontList list;
    addInstalledFonts(ft.lib, list);
    ASSERT_FALSE(list.isEmpty());
    for (const sys_font_list_t &entry : list) {
        EXPECT_TRUE(isCatalogueFontSuffix(QFileInfo(entry.path).suffix()));
        const auto r
            = testsupport::runTool("fc-query", {"-i", "0", "-f", "%{family}\n", entry.path});
        ASSERT_TRUE(r.started);
        const QStringList families = QString::fromUtf8(r.out).trimmed().split(',');
        EXPECT_TRUE(families.contains(entry.familyName))
            << qPrintable(entry.path) << ": " << qPrintable(entry.familyName) << " not in "
            << r.out.constData();
    }
    // Every installed file of an accepted kind is listed.
    const auto all = testsupport::runTool("fc-list", {":", "file"});
    if (all.started) {
        for (QString line : QString::fromUtf8(all.out).split('\n', Qt::SkipEmptyParts)) {
            line = line.section(':', 0, 0).trimmed();
            if (!isCatalogueFontSuffix(QFileInfo(line).suffix()))
                continue;
            const bool listed = std::any_of(list.begin(), list.end(),
                                            [&](const auto &e) { return e.path == line; });
            EXPECT_TRUE(listed) << qPrintable(line);
        }
    }
}

TEST(FontFaceList, FileFacesAndLookups)
{
    FontFaceList faces;
    EXPECT_EQ(addFontFaceFromFile(faces, "Missing", "/no/such/font.ttf", false), -1);
    const QString junk = testsupport::tempDir() + "/junk.ttf";
    testsupport::writeFile(junk, "junk");
    EXPECT_EQ(addFontFaceFromFile(faces, "Junk", junk, false), -1);
    EXPECT_EQ(faces.count(), 0);

    ASSERT_EQ(addFontFaceFromFile(faces, "DejaVu", kDejaVu, false), 0);
    ASSERT_EQ(addFontFaceFromFile(faces, "DejaVuBold", kDejaVuBold, true), 1);
    const font_face_entry_t *e = faces.at(1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name, "DejaVuBold");
    EXPECT_EQ(e->lookupName, "DejaVuBold");
    EXPECT_EQ(e->path, kDejaVuBold);
    EXPECT_EQ(e->dataLength, 0);
    EXPECT_EQ(e->format, 2);
    EXPECT_EQ(e->bold, 1);
    EXPECT_EQ(e->fontId, -1);
    EXPECT_TRUE(e->temporary);
    EXPECT_NE(e->face->charmap, nullptr);

    EXPECT_EQ(fontFaceIndexOf(faces, "DejaVuBold"), 1);
    EXPECT_EQ(fontFaceIndexOf(faces, "dejavubold"), -1);
    EXPECT_EQ(fontFaceIndexOfName(faces, kDejaVu), 0);
    EXPECT_EQ(fontFaceIndexOfName(faces, "/other"), -1);
    EXPECT_EQ(fontFaceNameAt(faces, 0), "DejaVu");
    EXPECT_EQ(fontFaceNameAt(faces, -1), "");
    EXPECT_EQ(fontFaceNameAt(faces, 2), "");
    EXPECT_EQ(faces.at(2), nullptr);
    EXPECT_EQ(faces.faceAt(-1), nullptr);
    EXPECT_EQ(faces.familyNameAt(0), "DejaVu Sans");

    // Temporary faces go after a save; the others keep their entries (and addresses).
    const font_face_entry_t *first = faces.at(0);
    faces.removeTemporary();
    EXPECT_EQ(faces.count(), 1);
    EXPECT_EQ(faces.at(0), first);
}

TEST(FontFaceList, MemoryFaces)
{
    FontFaceList faces;
    const QByteArray bytes = testsupport::readFile(kDejaVu);
    EXPECT_EQ(addFontFaceFromMemory(faces, "junk", 4, "J", "J", "", false, false), -1);
    EXPECT_EQ(addFontFaceFromMemory(faces, nullptr, 0, "J", "J", "", false, false), -1);
    EXPECT_EQ(faces.count(), 0);

    ASSERT_EQ(addFontFaceFromMemory(faces, bytes.constData(), int(bytes.size()), "F1+DejaVu", "",
                                    "", true, false),
              0);
    const font_face_entry_t *e = faces.at(0);
    EXPECT_EQ(e->name, "DejaVu Sans"); // empty name: the face's family
    EXPECT_EQ(e->lookupName, "F1+DejaVu");
    EXPECT_EQ(e->dataLength, bytes.size());
    EXPECT_NE(static_cast<const void *>(e->data), static_cast<const void *>(bytes.constData()));
    EXPECT_EQ(e->bold, 1);
    EXPECT_EQ(e->face->size->metrics.x_ppem, 16); // size 1000 in 26.6 units at 72 dpi

    // An empty path is never found, even when an entry has one.
    EXPECT_EQ(fontFaceIndexOfName(faces, ""), -1);
}

TEST(FontFaceList, FallbackFaceIsRegisteredOnce)
{
    FontFaceList faces;
    const QString resources = testsupport::binDir() + "/";
    const int first = fallbackFontFaceIndex(faces, resources);
    ASSERT_GE(first, 0);
    EXPECT_EQ(fallbackFontFaceIndex(faces, resources), first);
    EXPECT_EQ(faces.count(), 1);
    EXPECT_EQ(fallbackFontFaceIndex(faces, "/no/such/dir/"), -1);
}
