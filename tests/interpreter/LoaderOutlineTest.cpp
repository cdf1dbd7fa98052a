/*
 * Checks what a loader reads from a document's catalog: the opening page, named destinations, the
 * outline and embedded files. The tests write small PDFs whose pages are objects 3, 4, 5 and so
 * on, with further objects from 10 up, and open them through a LoaderFixture. Outline entries and
 * attachments are recorded during opening, while named destinations are asked of the loader
 * afterwards. Page numbers in results count from 1, and -1 means that no page was found.
 */
#include "LoaderTestUtil.h"

#include <gtest/gtest.h>

TEST(LoaderOpenAction, Destinations)
{
    // Pages 1 to 3 are objects 3 to 5, so [5 0 R /Fit] is page 3. A plain number counts from 0, so
    // [2 /Fit] is page 3 as well. Object 1 is the catalog and not a page, which gives -1, while a
    // name that leads nowhere leaves the opening page at 1.
    const struct
    {
        QByteArray openAction;
        int page;
    } cases[] = {
        {"", 1},
        {"/OpenAction [5 0 R /Fit]", 3},
        {"/OpenAction [2 /Fit]", 3},
        {"/OpenAction << /S /GoTo /D [4 0 R /XYZ 0 0 0] >>", 2},
        {"/OpenAction [1 0 R /Fit]", -1},
        {"/OpenAction (named)", 1},
        {"/OpenAction << /S /GoTo /D (named) >>", 1},
        {"/OpenAction [3 0 R]", 1},
    };
    for (const auto &c : cases) {
        // A new loader for each row, so that no opening page is carried over from the row before.
        LoaderFixture f;
        ASSERT_EQ(f.open(documentWith(plainPages(3), c.openAction)), 0);
        EXPECT_EQ(f.loader->openingPage(), c.page) << c.openAction.constData();
    }
}

// Kids two levels deep, a later leaf repeating a name, the three value forms, and a /Kids
// loop that must end.
TEST(LoaderNamedDests, NameTreeWalk)
{
    QMap<int, QByteArray> extra;
    extra[10] = "<< /Dests 11 0 R >>";
    // The third kid is the node itself; a walk that did not remember visited nodes would never end
    // here.
    extra[11] = "<< /Kids [12 0 R 13 0 R 11 0 R] >>";
    extra[12] = "<< /Kids [14 0 R] >>";
    // Object 13 is walked after 12 and its leaf 14, so this "a" replaces the one found there: page
    // 2 with top 700 instead of page 1.
    extra[13] = "<< /Names [(b) [4 0 R /XYZ 10 20 1.5] (a) 16 0 R] >>";
    extra[14] = "<< /Names [(a) 3 0 R (c) << /D [5 0 R /Fit] >> (d) 15 0 R (e) 42] >>";
    // The zoom is left out here, and the incomplete /XYZ is expected to give top 0, not the 2 it
    // holds.
    extra[15] = "[2 /XYZ 1 2]";
    extra[16] = "<< /D [4 0 R /XYZ 72 700 0] >>";
    LoaderFixture f;
    ASSERT_EQ(f.open(documentWith(plainPages(3), "/Names 10 0 R", extra)), 0);
    const auto &dests = f.loader->namedDestinations();
    // "e" is missing because its value, 42, is no form of destination.
    EXPECT_EQ(dests.keys(), (QList<QString> {"a", "b", "c", "d"}));
    EXPECT_EQ(dests["a"].page, 2);
    EXPECT_EQ(dests["a"].top, 700);
    EXPECT_EQ(dests["b"].page, 2);
    EXPECT_EQ(dests["b"].left, 10);
    // Zoom is kept as a whole number, so 1.5 is cut to 1.
    EXPECT_EQ(dests["b"].zoom, 1);
    EXPECT_EQ(dests["c"].page, 3);
    EXPECT_EQ(dests["d"].page, 3);
    EXPECT_EQ(dests["d"].top, 0);
}

TEST(LoaderNamedDests, CatalogDestsDictionary)
{
    QMap<int, QByteArray> extra;
    // The older form, a plain dictionary in the catalog instead of a name tree. It takes the same
    // three value forms: an array, a bare page reference and a dictionary with /D. The 1 in /third
    // counts from 0 and so means page 2.
    extra[10] = "<< /first [3 0 R /XYZ 5 6 2] /second 4 0 R /third << /D [1 /Fit] >> >>";
    LoaderFixture f;
    ASSERT_EQ(f.open(documentWith(plainPages(2), "/Dests 10 0 R", extra)), 0);
    const auto &dests = f.loader->namedDestinations();
    EXPECT_EQ(dests.size(), 3);
    EXPECT_EQ(dests["first"].page, 1);
    EXPECT_EQ(dests["first"].zoom, 2);
    EXPECT_EQ(dests["second"].page, 2);
    EXPECT_EQ(dests["third"].page, 2);
}

// Names looked up one by one give what the whole map holds. A tree with correct limits
// answers without the whole map being read; limits that lie, a missing name or a tree
// without limits make the loader read the whole map and answer from it.
TEST(LoaderNamedDests, LookUpByName)
{
    QMap<int, QByteArray> limited;
    limited[10] = "<< /Dests 11 0 R >>";
    // The first kid spans "a" to "f" through two leaves and the second is itself a leaf for "g" to
    // "z", so look-ups descend to different depths.
    limited[11] = "<< /Kids [12 0 R 13 0 R] >>";
    limited[12] = "<< /Limits [(a) (f)] /Kids [14 0 R 15 0 R] >>";
    // "z" stands three times and only the middle value is a destination. A look-up that stopped at
    // the first match would find nothing, although the whole map has the name.
    limited[13] = "<< /Limits [(g) (z)] /Names [(g) [0 /Fit] (z) /Nope "
                  "(z) [4 0 R /XYZ 7 8 2] (z) 42] >>";
    limited[14] = "<< /Limits [(a) (c)] /Names [(a) [3 0 R /XYZ 1 2 0] (c) 16 0 R] >>";
    limited[15] = "<< /Limits [(d) (f)] /Names [(d) 4 0 R (f) << /D [5 0 R /Fit] >>] >>";
    limited[16] = "[5 0 R /XYZ 9 10 0]";
    QMap<int, QByteArray> lying = limited;
    // "m" sits in a leaf whose limits end at "f".
    lying[15] = "<< /Limits [(d) (f)] /Names [(d) 4 0 R (m) [3 0 R /Fit]] >>";
    const QMap<int, QByteArray> unlimited
        = {{10, "<< /Dests 11 0 R >>"},
           {11, "<< /Kids [12 0 R] >>"},
           {12, "<< /Names [(a) [3 0 R /Fit] (b) [4 0 R /Fit]] >>"}};
    // The root holds the names itself, so there are no limits to doubt: even the missing "b" is
    // answered without reading the whole map.
    const QMap<int, QByteArray> leafRoot = {{10, "<< /Dests << /Names [(a) [4 0 R /Fit]] >> >>"}};
    const struct
    {
        const char *tree;
        QMap<int, QByteArray> objects;
        QByteArray catalog;
        QStringList names;
        // The state expected once the row's names have been asked for; one name that needs the
        // whole map is enough to make it true.
        bool wholeMapRead;
    } cases[] = {
        {"limits", limited, "/Names 10 0 R", {"a", "c", "d", "f", "g", "z"}, false},
        {"limits, missing name", limited, "/Names 10 0 R", {"b"}, true},
        {"lying limits", lying, "/Names 10 0 R", {"m", "d"}, true},
        {"no limits", unlimited, "/Names 10 0 R", {"a", "b", "c"}, true},
        {"one leaf", leafRoot, "/Names 10 0 R", {"a", "b"}, false},
        {"catalog dictionary",
         {{10, "<< /x [3 0 R /Fit] /y 4 0 R /n 7 >>"}},
         "/Dests 10 0 R",
         {"x", "y", "n", "missing"},
         false},
    };
    for (const auto &c : cases) {
        const QByteArray file = documentWith(plainPages(3), c.catalog, c.objects);
        // This loader reads the whole map to give the expected answers. The look-ups need a second
        // loader, since on this one the map would already be read.
        LoaderFixture whole;
        ASSERT_EQ(whole.open(file), 0) << c.tree;
        const auto &dests = whole.loader->namedDestinations();
        LoaderFixture f;
        ASSERT_EQ(f.open(file), 0) << c.tree;
        for (const QString &name : c.names) {
            pdf_dest_t d;
            ASSERT_EQ(f.loader->findNamedDestination(name, d), dests.contains(name))
                << c.tree << " " << qPrintable(name);
            // For a missing name this is a default destination, so the comparison below also
            // requires a failed look-up to leave d with default values.
            const pdf_dest_t want = dests.value(name);
            EXPECT_EQ(QList<int>({d.page, d.left, d.top, d.zoom}),
                      QList<int>({want.page, want.left, want.top, want.zoom}))
                << c.tree << " " << qPrintable(name);
        }
        EXPECT_EQ(f.loader->namedDestinationsRead(), c.wholeMapRead) << c.tree;
        // Once the whole map is read, every name in it and one that is not answer as the
        // map does.
        if (!f.loader->namedDestinationsRead())
            continue;
        for (auto it = dests.cbegin(); it != dests.cend(); ++it) {
            pdf_dest_t d;
            ASSERT_TRUE(f.loader->findNamedDestination(it.key(), d))
                << c.tree << " " << qPrintable(it.key());
            EXPECT_EQ(QList<int>({d.page, d.left, d.top, d.zoom}),
                      QList<int>({it->page, it->left, it->top, it->zoom}))
                << c.tree << " " << qPrintable(it.key());
        }
        pdf_dest_t none;
        EXPECT_FALSE(f.loader->findNamedDestination("not in the map", none)) << c.tree;
    }
    // The values the limits lead to, as the whole map has them.
    LoaderFixture f;
    ASSERT_EQ(f.open(documentWith(plainPages(3), "/Names 10 0 R", limited)), 0);
    pdf_dest_t z, c, missing;
    ASSERT_TRUE(f.loader->findNamedDestination("z", z));
    EXPECT_EQ(QList<int>({z.page, z.left, z.top, z.zoom}), QList<int>({2, 7, 8, 2}));
    ASSERT_TRUE(f.loader->findNamedDestination("c", c));
    EXPECT_EQ(QList<int>({c.page, c.top}), QList<int>({3, 10}));
    // "n" lies within the limits "g" to "z" but is in no leaf, so limits that cover a name do not
    // count as finding it.
    EXPECT_FALSE(f.loader->findNamedDestination("n", missing));
}

// Look-ups read their nodes anew each time: on a large flat tree, many of them end in the
// whole map being read once, and the answers stay the same.
TEST(LoaderNamedDests, ManyLookUpsReadTheWholeMapOnce)
{
    QByteArray names;
    // Starting at 10000 keeps the digits equal in number, so the names are in string order, as a
    // name tree needs. Each left value is the index, which shows whether the right entry was
    // found.
    for (int i = 0; i < 2000; ++i)
        names += QByteArray("(n") + QByteArray::number(10000 + i) + ") [3 0 R /XYZ "
            + QByteArray::number(i) + " 0 0] ";
    LoaderFixture f;
    ASSERT_EQ(f.open(documentWith(plainPages(1), "/Names 10 0 R",
                                  {{10, "<< /Dests << /Names [" + names + "] >> >>"}})),
              0);
    int lookUps = 0;
    // Ends as soon as the map is read. Steps of 7 allow at most 286 look-ups, so the upper bound
    // of 200 below means the switch came well before the names ran out.
    for (int i = 0; i < 2000 && !f.loader->namedDestinationsRead(); i += 7, ++lookUps) {
        pdf_dest_t d;
        ASSERT_TRUE(f.loader->findNamedDestination("n" + QString::number(10000 + i), d));
        EXPECT_EQ(d.left, i);
    }
    EXPECT_TRUE(f.loader->namedDestinationsRead());
    // The first few look-ups must not trigger the full read, or a single search would cost as much
    // as reading the map.
    EXPECT_GT(lookUps, 10);
    EXPECT_LT(lookUps, 200);
    pdf_dest_t last;
    // 1999 is not a multiple of 7, so this name was not asked for in the loop and its answer
    // cannot be a remembered one.
    ASSERT_TRUE(f.loader->findNamedDestination("n11999", last));
    EXPECT_EQ(last.left, 1999);
}

// What was found in one file never answers for the next file the loader reads, nor once the
// file is closed.
TEST(LoaderNamedDests, ForgottenWithTheFile)
{
    // The two files differ only in the page object that "a" leads to: object 3 is page 1 and
    // object 5 is page 3.
    const auto fileLeadingTo = [](const QByteArray &page) {
        return LoaderFixture::write(
            documentWith(plainPages(3), "/Names 10 0 R",
                         {{10, "<< /Dests << /Names [(a) [" + page + " 0 R /Fit]] >> >>"}}));
    };
    const QString first = fileLeadingTo("3");
    const QString second = fileLeadingTo("5");
    LoaderFixture f;
    pdf_dest_t d;
    ASSERT_EQ(f.loader->openFile(first, QString()), 0);
    ASSERT_TRUE(f.loader->findNamedDestination("a", d));
    EXPECT_EQ(d.page, 1);
    // Counting the pages of another file also changes the file that names are looked up in: "a"
    // now leads to page 3, and an answer kept from the first file would still say 1.
    ASSERT_EQ(f.loader->pageCountOfFile(second, QString()), 3);
    ASSERT_TRUE(f.loader->findNamedDestination("a", d));
    EXPECT_EQ(d.page, 3);
    f.loader->closeFile();
    EXPECT_FALSE(f.loader->findNamedDestination("a", d));
}

// Nesting and order, titles, colours, styles, named and explicit destinations, an action in
// place of a destination, and a /Next loop that visits every item once.
TEST(LoaderOutline, TreeRecordsAndLoops)
{
    QMap<int, QByteArray> extra;
    extra[10] = "<< /Type /Outlines /First 11 0 R /Last 13 0 R >>";
    // The title is UTF-16 with a byte order mark and reads "Ch". The colour parts are scaled to
    // 255 and cut to whole numbers, so 0.5 gives 127.
    extra[11] = "<< /Title <FEFF00430068> /Parent 10 0 R /Next 12 0 R /First 14 0 R "
                "/Dest (chapter1) /C [1 0.5 0] /F 2 >>";
    extra[12] = "<< /Title (Two) /Parent 10 0 R /Next 13 0 R /Dest [4 0 R /XYZ 0 0 1.5] >>";
    // /Next leads back to the first item, closing the loop among the top-level items.
    extra[13] = "<< /Title (Three) /Parent 10 0 R /Next 11 0 R "
                "/A << /S /URI /URI (http://example.org/a b) >> >>";
    extra[14] = "<< /Title (Child) /Parent 11 0 R /Next 15 0 R /Dest [0 /Fit] >>";
    // /First leads back to the outline root, two levels up, so visited nodes must be remembered
    // across depths and not just among siblings.
    extra[15] = "<< /Title (Grandparent loop) /Parent 11 0 R /First 10 0 R "
                "/A << /S /Named /N /LastPage >> >>";
    // Here /Dests holds the name as a plain key, without /Names or /Kids, and the item's
    // (chapter1) is still expected to resolve to page 3.
    extra[16] = "<< /Dests << /chapter1 [5 0 R /XYZ 72 700 0] >> >>";
    LoaderFixture f;
    ASSERT_EQ(f.open(documentWith(plainPages(3), "/Outlines 10 0 R /Names 16 0 R", extra)), 0);
    const QList<FakeBookmark> &b = f.bookmarks.entries;
    ASSERT_EQ(b.size(), 5);
    // In the order of the walk: an item, then its children, then its next sibling, so both
    // children of "Ch" come before "Two". "Three" has a web address instead of a destination and
    // therefore page -1.
    const struct
    {
        QString title;
        int depth, page, style, red, green, blue;
    } want[] = {{"Ch", 0, 3, 2, 255, 127, 0},
                {"Child", 1, 1, 0, 0, 0, 0},
                {"Grandparent loop", 1, 3, 0, 0, 0, 0},
                {"Two", 0, 2, 0, 0, 0, 0},
                {"Three", 0, -1, 0, 0, 0, 0}};
    for (int i = 0; i < 5; ++i) {
        const pdf_bookmarks &r = b[i].record;
        EXPECT_EQ(r.title, want[i].title);
        EXPECT_EQ(b[i].depth, want[i].depth) << i;
        EXPECT_EQ(r.page, want[i].page) << i;
        EXPECT_EQ(r.style, want[i].style) << i;
        EXPECT_EQ(QList<int>({r.red, r.green, r.blue}),
                  QList<int>({want[i].red, want[i].green, want[i].blue}))
            << i;
    }
    ASSERT_EQ(b[0].record.actions.size(), 1);
    const pdf_action_t &go = b[0].record.actions[0];
    // A plain /Dest is recorded as a GoTo action too, so a bookmark's target can be read from its
    // actions whichever key the file used.
    EXPECT_EQ(go.kind, "GoTo");
    EXPECT_EQ(go.trigger, "A");
    // Measured down from the top of the page: 792 - 700 = 92.
    EXPECT_EQ(go.top, 92);
    EXPECT_EQ(go.left, 72);
    EXPECT_EQ(go.zoom, 0);
    // Zoom is a percentage in the action: 1.5 is first cut to 1 and then becomes 100. value(0)
    // gives a default action if the list is empty, so a missing action fails the check instead of
    // ending the program.
    EXPECT_EQ(b[3].record.actions.value(0).zoom, 100);
    ASSERT_EQ(b[4].record.actions.size(), 1);
    EXPECT_EQ(b[4].record.actions[0].kind, "URI");
    EXPECT_EQ(b[4].record.actions[0].uri, "http://example.org/a b");
}

// An outline item is on no page: its next-page and previous-page actions lead to no page
// that the panel could list, while the first and last page are fixed.
TEST(LoaderOutline, RelativeNamedActionsLeadNowhere)
{
    QMap<int, QByteArray> extra;
    extra[10] = "<< /First 11 0 R >>";
    extra[11] = "<< /Title (Next) /Next 12 0 R /A << /S /Named /N /NextPage >> >>";
    extra[12] = "<< /Title (Prev) /Next 13 0 R /A << /S /Named /N /PrevPage >> >>";
    extra[13] = "<< /Title (Last) /A << /S /Named /N /LastPage >> >>";
    LoaderFixture f;
    ASSERT_EQ(f.open(documentWith(plainPages(5), "/Outlines 10 0 R", extra)), 0);
    // Loads the last page after opening, so that a page now being current is shown not to give the
    // relative actions a target.
    f.loader->loadPage(4, 4, false);
    const QList<FakeBookmark> &b = f.bookmarks.entries;
    ASSERT_EQ(b.size(), 3);
    EXPECT_EQ(b[0].record.page, -1);
    EXPECT_EQ(b[1].record.page, -1);
    EXPECT_EQ(b[2].record.page, 5);
}

// The destination's own page height, not the last page's, turns its top around.
TEST(LoaderOutline, TopMeasuredOnTheTargetPage)
{
    QMap<int, QByteArray> extra;
    extra[10] = "<< /First 11 0 R >>";
    // The target page is 400 high, so the top is 400 - 350 = 50; with the last page's height it
    // would be 792 - 350 = 442.
    extra[11] = "<< /Title (Short page) /Dest [3 0 R /XYZ 0 350 0] >>";
    LoaderFixture f;
    ASSERT_EQ(f.open(documentWith({"/MediaBox [0 0 500 400]", "/MediaBox [0 0 612 792]"},
                                  "/Outlines 10 0 R", extra)),
              0);
    ASSERT_EQ(f.bookmarks.entries.size(), 1);
    EXPECT_EQ(f.bookmarks.entries[0].record.actions.value(0).top, 50);
}

TEST(LoaderAttachments, EmbeddedFileTree)
{
    QMap<int, QByteArray> extra;
    extra[10] = "<< /EmbeddedFiles 11 0 R >>";
    extra[11] = "<< /Kids [12 0 R 13 0 R] >>";
    extra[12] = "<< /Kids [14 0 R] >>";
    // /UF is preferred to /F for the name, so k3 is listed as "unicode.txt". k4 has no /EF, hence
    // no data, and is left out of the list.
    extra[13] = "<< /Names [(k2) << /F (only-f.txt) /EF << /F 20 0 R >> >> "
                "(k3) << /F (a) /UF (unicode.txt) /Desc (described) /EF << /F 21 0 R >> >> "
                "(k4) << /F (no data) >>] >>";
    extra[14] = "<< /Names [(k1) << /F (deep.bin) /EF << /F 22 0 R >> >> (k5) "
                "<< /F (empty) /EF << /F 23 0 R >> >>] >>";
    extra[20] = "<< /Length 1 /Params << /ModDate (D:20240102030405Z) >> >>\nstream\n"
                "x\nendstream";
    // /Length must equal the number of bytes written; 1536 is one and a half kilobytes, to show
    // which way the size is rounded.
    extra[21] = "<< /Length 1536 /Params << /ModDate (short) >> >>\nstream\n"
        + QByteArray(1536, 'a') + "\nendstream";
    extra[22] = "<< /Length 2048 >>\nstream\n" + QByteArray(2048, 'b') + "\nendstream";
    extra[23] = "<< /Length 0 >>\nstream\n\nendstream";
    LoaderFixture f;
    ASSERT_EQ(f.open(documentWith(plainPages(1), "/Names 10 0 R", extra)), 0);
    const QList<FakeAttachment> &a = f.attachments.entries;
    ASSERT_EQ(a.size(), 4);
    // In the order of the walk, not of the keys: k1 and k5 share the deeper leaf and come before
    // k2 and k3. Dates lose a leading "D:" and are otherwise kept as they are, even "short". Sizes
    // are cut to whole kilobytes, so 1536 bytes give 1 KB, but a file with any bytes shows at
    // least 1 KB and only an empty one shows 0.
    const struct
    {
        QString name, description, date, size;
        qsizetype bytes;
    } want[] = {{"deep.bin", "", "", "2 KB", 2048},
                {"empty", "", "", "0 KB", 0},
                {"only-f.txt", "", "20240102030405Z", "1 KB", 1},
                {"unicode.txt", "described", "short", "1 KB", 1536}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a[i].name, want[i].name);
        EXPECT_EQ(a[i].description, want[i].description) << i;
        EXPECT_EQ(a[i].date, want[i].date) << i;
        EXPECT_EQ(a[i].sizeText, want[i].size) << i;
        EXPECT_EQ(a[i].bytes.size(), want[i].bytes) << i;
        EXPECT_TRUE(a[i].documentLevel);
        // These files belong to the document and not to an annotation on a page, so their key is
        // -1.
        EXPECT_EQ(a[i].key, -1);
    }
}

// A document whose embedded files alone are encrypted opens without its password; its file
// is listed without bytes and read, with the password, when it is asked for.
TEST(LoaderAttachments, EncryptedEmbeddedFileWaitsForThePassword)
{
    // 3000 bytes are more than two but less than three kilobytes, which gives the "2 KB" below.
    const QByteArray attachment(3000, 'q');
    LoaderFixture f;
    ASSERT_EQ(f.open(pdffixture::embeddedFilesOnlyEncrypted(attachment)), 0);
    const QList<FakeAttachment> &a = f.attachments.entries;
    ASSERT_EQ(a.size(), 1);
    EXPECT_EQ(a[0].name, "a.txt");
    EXPECT_EQ(a[0].sizeText, "2 KB"); // whole kilobytes of the declared /Size
    EXPECT_TRUE(a[0].bytes.isEmpty());
    ASSERT_TRUE(a[0].reader);
    QByteArray bytes;
    // The wrong password comes first, to show that a failed try does not keep the same reader from
    // succeeding with the right one.
    EXPECT_FALSE(a[0].reader("wrong", &bytes));
    EXPECT_TRUE(a[0].reader("user", &bytes));
    EXPECT_EQ(bytes, attachment);
}
