#include "LoaderTestUtil.h"
#include "pdf/LogCapture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

// Three content streams are joined with a line feed after each, so that "cm" at the end of
// one and a number at the start of the next stay apart; non-streams are skipped.
TEST(LoaderPages, ContentJoinedAndBuiltOnce)
{
    QMap<int, QByteArray> extra;
    extra[10] = "<< /Length 14 >>\nstream\n1 0 0 1 5 5 cm\nendstream";
    extra[11] = "<< /Length 14 >>\nstream\n0 0 10 10 re f\nendstream";
    extra[12] = "<< /Length 1 >>\nstream\nQ\nendstream";
    LoaderFixture f;
    ASSERT_EQ(f.open(documentWith({"/MediaBox [0 0 612 792] /Resources << >> "
                                   "/Contents [10 0 R 13 0 R 11 0 R 12 0 R]",
                                   "/MediaBox [0 0 612 792] /Contents 11 0 R "
                                   "/Annots [<< /Subtype /Link /Rect [0 0 9 9] >>]"},
                                  "", extra)),
              0);
    QList<QPair<int, QByteArray>> runs;
    f.loader->onPageContent = [&](int slot, const QByteArray &c) { runs << qMakePair(slot, c); };
    QList<int> updates;
    QObject::connect(f.loader.get(), &QPDFParser::updatePage, [&](int slot) { updates << slot; });

    f.loader->loadPage(0, 0, true);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].second, QByteArray("1 0 0 1 5 5 cm\n0 0 10 10 re f\nQ\n"));
    EXPECT_EQ(updates, QList<int> {0});
    f.doc.pageLoaded(0);
    f.loader->loadPage(0, 0, true);
    EXPECT_EQ(runs.size(), 1);
    EXPECT_EQ(updates, QList<int> {0});

    // Out of range: page or slot.
    f.loader->loadPage(1, 2, true);
    f.loader->loadPage(2, 1, true);
    f.loader->loadPage(-1, 1, true);
    EXPECT_EQ(runs.size(), 1);

    // A page without resources runs its content (a fill that names no resource) and reads
    // its annotations.
    f.loader->loadPage(1, 1, false);
    EXPECT_EQ(f.doc.pages[1].shapes.size(), 2);
    EXPECT_TRUE(updates.size() == 1);
}

// A loader told to stop reads no further operator of the page it is building; the same page
// read by a loader that was not stopped has its shapes.
TEST(LoaderPages, StoppedLoaderLeavesThePage)
{
    QMap<int, QByteArray> extra;
    extra[10] = "<< /Length 29 >>\nstream\n0 0 10 10 re f 20 20 5 5 re f\nendstream";
    const QByteArray file
        = documentWith({"/MediaBox [0 0 612 792] /Resources << >> /Contents 10 0 R"}, "", extra);
    LoaderFixture running;
    ASSERT_EQ(running.open(file), 0);
    running.build(0);
    EXPECT_EQ(running.doc.pages[0].shapes.size(), 2);
    LoaderFixture stopped;
    ASSERT_EQ(stopped.open(file), 0);
    stopped.loader->setAbort();
    stopped.build(0);
    EXPECT_TRUE(stopped.doc.pages[0].shapes.isEmpty());
}

// Pages 0 to 2 of a three-page file after slot 4 of a six-page document become slots 5, 6
// and 7, each built and with a thumbnail, and the document is laid out once; a range past
// the other file's end stops at its last page.
TEST(LoaderPages, ImportAfterSlot)
{
    const QString other = LoaderFixture::write(
        documentWith({"/MediaBox [0 0 100 200]", "/MediaBox [0 0 100 200] /Rotate -90",
                      "/MediaBox [0 0 300 400] /Annots [<< /Subtype /Widget /FT /Tx /T (x) "
                      "/Rect [1 1 2 2] >>]"},
                     ""));
    LoaderFixture a;
    ASSERT_EQ(a.open(documentWith(plainPages(6), "")), 0);
    a.thumbnails.calls.clear();
    LoaderFixture b;
    b.loader->setDocument(&a.doc);
    b.loader->setThumbnails(&a.thumbnails);
    ASSERT_EQ(b.loader->importPages(other, QString(), 0, 9, 4), 0);
    ASSERT_EQ(a.doc.pages.size(), 9);
    EXPECT_EQ(a.doc.inserts, (QList<int> {5, 6, 7}));
    EXPECT_EQ(a.doc.pages[5].width, 100);
    EXPECT_EQ(a.doc.pages[6].width, 200);
    EXPECT_EQ(a.doc.pages[6].height, 100);
    EXPECT_EQ(a.doc.pages[7].shapes.size(), 1);
    EXPECT_EQ(a.doc.pages[8].width, 612);
    EXPECT_EQ(a.doc.loadedCalls, (QList<int> {5, 6, 7}));
    EXPECT_EQ(a.thumbnails.calls, (QList<QPair<int, bool>> {{5, false}, {6, false}, {7, false}}));
    EXPECT_EQ(a.doc.layouts, 1);

    LoaderFixture c;
    EXPECT_EQ(c.loader->importPages(LoaderFixture::write("not a pdf"), QString(), 0, 1, 0), -1);
    EXPECT_TRUE(c.doc.pages.isEmpty());
}

TEST(LoaderPages, ContentOfAnotherFile)
{
    const QString other = LoaderFixture::write(
        documentWith({"/MediaBox [0 0 100 200] /Resources << >> /Contents 10 0 R "
                      "/Annots [<< /Subtype /Link /Rect [0 0 9 9] >>]"},
                     "", {{10, "<< /Length 1 >>\nstream\nq\nendstream"}}));
    LoaderFixture f;
    ASSERT_EQ(f.open(documentWith(plainPages(1), "")), 0);
    QList<QByteArray> runs;
    f.loader->onPageContent = [&](int, const QByteArray &c) { runs << c; };
    LoaderFixture g;
    g.loader->setDocument(&f.doc);
    g.loader->onPageContent = f.loader->onPageContent;
    g.loader->loadPageFromFile(other, 0, 0);
    EXPECT_EQ(runs, QList<QByteArray> {"q\n"});
    EXPECT_TRUE(f.doc.pages[0].shapes.isEmpty());
    EXPECT_TRUE(QRegularExpression("^[0-5][0-9][0-5][0-9]$")
                    .match(QString::fromLatin1(g.loader->foreignFileTag()))
                    .hasMatch());
}

TEST(OracleLoaderOpen, PasswordRetryOnOneLoader)
{
    REQUIRE_TOOL("qpdf");
    const QString plain = LoaderFixture::write(documentWith(plainPages(2), ""));
    const QString locked = testsupport::tempDir() + "/locked.pdf";
    const testsupport::ToolResult r = testsupport::runTool(
        "qpdf", {"--encrypt", "user-secret", "owner-secret", "256", "--", plain, locked});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    LoaderFixture f;
    LogCapture log;
    EXPECT_EQ(f.loader->openFile(locked, "wrong-guess"), 1);
    EXPECT_TRUE(f.doc.pages.isEmpty());
    EXPECT_EQ(f.loader->openFile(locked, "user-secret"), 0);
    EXPECT_EQ(f.doc.pages.size(), 2);
    const QString logged = LogCapture::lines().join('\n');
    EXPECT_TRUE(logged.contains("QPDFParser : ERROR password : "));
    EXPECT_FALSE(logged.contains("wrong-guess"));
    EXPECT_FALSE(logged.contains("secret"));
}

// A file read ahead serves the next opening of that file without a password, once: an
// encrypted file still asks for its password, another file is read on its own, and a second
// opening reads the file as it is then.
TEST(OracleLoaderOpen, ReadAheadServesOneOpeningOfItsFile)
{
    REQUIRE_TOOL("qpdf");
    const QString two = LoaderFixture::write(documentWith(plainPages(2), ""));
    const QString three = LoaderFixture::write(documentWith(plainPages(3), ""));
    const QString locked = testsupport::tempDir() + "/locked-ahead.pdf";
    const testsupport::ToolResult r = testsupport::runTool(
        "qpdf", {"--encrypt", "user-secret", "owner-secret", "256", "--", two, locked});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();

    QPDFParser::readAhead(two);
    LoaderFixture other;
    EXPECT_EQ(other.loader->openFile(three, QString()), 0);
    EXPECT_EQ(other.doc.pages.size(), 3);
    LoaderFixture first;
    EXPECT_EQ(first.loader->openFile(two, QString()), 0);
    EXPECT_EQ(first.doc.pages.size(), 2);
    testsupport::writeFile(two, documentWith(plainPages(4), ""));
    LoaderFixture second;
    EXPECT_EQ(second.loader->openFile(two, QString()), 0);
    EXPECT_EQ(second.doc.pages.size(), 4);

    QPDFParser::readAhead(locked);
    LoaderFixture f;
    EXPECT_EQ(f.loader->openFile(locked, QString()), 1);
    EXPECT_EQ(f.loader->openFile(locked, "user-secret"), 0);
    EXPECT_EQ(f.doc.pages.size(), 2);
}
