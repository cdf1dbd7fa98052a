#include "LogCapture.h"
#include "PdfFixtures.h"
#include "pdf/PdfKeptObjects.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A file whose widgets' appearance streams (11, 12, 13) each draw with one font (10).
std::unique_ptr<PdfParser> openAppearanceFile()
{
    const QByteArray stream = "<< /Length 18 /Resources << /Font << /F1 10 0 R >> >> >>\n"
                              "stream\nBT /F1 9 Tf ET q Q\nendstream";
    const QByteArray file
        = pdffixture::build({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                             {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                             {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
                             {10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                             {11, stream},
                             {12, stream},
                             {13, stream}},
                            "/Root 1 0 R");
    const QString path = testsupport::tempDir() + "/kept-cache.pdf";
    if (!testsupport::writeFile(path, file))
        return nullptr;
    return std::make_unique<PdfParser>(path, QString());
}

PdfKeptValue collectAppearance(PdfParser *parser, PdfKeptCache &cache, int number)
{
    PdfIndirectReference appearance(number, 0);
    PdfIndirectReference font(10, 0);
    return PdfKeptObjects::collect(parser, {{"AP", &appearance}, {"DAFont", &font}}, &cache);
}

// The cache shares the objects widgets have in common and holds on to them between pages,
// while a widget's own appearance goes with the last set that holds it; what is read again
// is the same object of the file.
TEST(PdfKeptCache, HoldsSharedObjectsAndLetsOthersGo)
{
    auto parser = openAppearanceFile();
    ASSERT_TRUE(parser);
    PdfKeptCache cache;
    std::weak_ptr<const PdfObject> firstAppearance;
    std::weak_ptr<const PdfObject> font;
    {
        const PdfKeptValue a = collectAppearance(parser.get(), cache, 11);
        const PdfKeptValue b = collectAppearance(parser.get(), cache, 12);
        ASSERT_TRUE(a && b);
        ASSERT_TRUE(a->object(10) && a->object(11) && b->object(12));
        // Both sets hold the font as one object.
        EXPECT_EQ(a->object(10), b->object(10));
        firstAppearance = a->objects().value(11);
        font = a->objects().value(10);
    }
    // The sets are gone: the font two of them shared stays, the appearance only one used
    // does not.
    EXPECT_TRUE(firstAppearance.expired());
    EXPECT_FALSE(font.expired());
    {
        const PdfKeptValue c = collectAppearance(parser.get(), cache, 13);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->object(10), font.lock().get());
        // The appearance read again after its set went is the file's object as before.
        const PdfKeptValue again = collectAppearance(parser.get(), cache, 11);
        ASSERT_TRUE(again && again->object(11));
        EXPECT_EQ(again->streamData(11), QByteArray("BT /F1 9 Tf ET q Q"));
        EXPECT_EQ(again->order(), (QList<QPair<int, int>> {{11, 0}, {10, 0}}));
    }
    cache.clear();
    EXPECT_TRUE(font.expired());
}

} // namespace

// A value over the limit is not kept by captureWithin, and nothing is logged (a large map is
// no fault of the file: its caller writes the value another way).
TEST(PdfKeptObjects, CaptureWithinDropsALargeValueQuietly)
{
    QMap<int, QByteArray> objects
        = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"}};
    // A chain of 20 arrays, each naming the next.
    for (int n = 10; n < 30; ++n)
        objects[n] = "[ /Name " + QByteArray::number(n + 1) + " 0 R ]";
    objects[30] = "[ /End ]";
    const QString path = testsupport::tempDir() + "/kept-within.pdf";
    ASSERT_TRUE(testsupport::writeFile(path, pdffixture::build(objects, "/Root 1 0 R")));
    PdfParser parser(path, QString());
    ASSERT_TRUE(parser.IsLoaded());
    PdfIndirectReference head(10, 0);
    const auto logged = [] {
        QMutexLocker lock(&LogCapture::mutex());
        return LogCapture::lines().filter("PdfKeptObjects").size();
    };
    {
        LogCapture log;
        PdfKeptValue whole = PdfKeptObjects::captureWithin(parser, &head, 100);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->objects().size(), 21);
        EXPECT_EQ(PdfKeptObjects::captureWithin(parser, &head, 21), nullptr);
        EXPECT_EQ(PdfKeptObjects::captureWithin(parser, &head, 5), nullptr);
        EXPECT_EQ(logged(), 0);
    }
}

// captureKeys keeps only the keys asked for, of a dictionary held in place or as an object:
// what they reach is kept (a stream with its data), a page becomes its index, and the other
// keys (the page tree) are not followed. A dictionary with none of them keeps nothing.
TEST(PdfKeptObjects, CaptureKeysKeepsOnlyTheKeysAskedFor)
{
    const QByteArray profile = "<< /N 3 /Length 4 >>\nstream\nICC!\nendstream";
    const QString path = testsupport::tempDir() + "/kept-keys.pdf";
    ASSERT_TRUE(testsupport::writeFile(
        path,
        pdffixture::build({{1,
                            "<< /Type /Catalog /Pages 2 0 R /PageLayout /TwoColumnLeft "
                            "/OutputIntents [<< /S /GTS_PDFA1 /DestOutputProfile 5 0 R >>] "
                            "/Names 6 0 R >>"},
                           {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                           {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
                           {5, profile},
                           {6, "<< /IDS << /Names [(a) << /O [3 0 R] >>] >> /Dests 7 0 R >>"},
                           {7, "<< /Names [] >>"}},
                          "/Root 1 0 R")));
    PdfParser parser(path, QString());
    ASSERT_TRUE(parser.IsLoaded());
    PdfKeptValue catalog = PdfKeptObjects::captureKeys(parser, parser.GetCatalog(),
                                                       {"PageLayout", "OutputIntents", "Version"});
    ASSERT_TRUE(catalog);
    const PdfObject *root = catalog->root();
    ASSERT_TRUE(root && root->IsDictionary());
    EXPECT_EQ(static_cast<const PdfDictionary *>(root)->entries.keys(),
              QStringList({"OutputIntents", "PageLayout"}));
    EXPECT_EQ(catalog->objects().keys(), QList<int>({5}));
    EXPECT_EQ(catalog->streamData(5), "ICC!");
    // An object held by reference, the page it names kept as the page's index.
    PdfIndirectReference names(6, 0);
    PdfKeptValue ids = PdfKeptObjects::captureKeys(parser, &names, {"IDS"});
    ASSERT_TRUE(ids);
    EXPECT_FALSE(ids->root()->GetKey("Dests"));
    EXPECT_EQ(ids->objects().size(), 0);
    EXPECT_EQ(ids->pageOf(3), 0);
    EXPECT_EQ(PdfKeptObjects::captureKeys(parser, &names, {"JavaScript"}), nullptr);
}
