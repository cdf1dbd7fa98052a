/*
 * Builds a three-page document in memory with one link on its last page and checks the actions the
 * loader reads from that link. linkActions puts the given keys into the link, opens the document,
 * loads the page and returns the actions of its first shape. One test covers where destinations
 * lead, the other the order, triggers and fields of several actions on one link. An empty list
 * means that opening failed or no shape was found, so the tests check the size before they index.
 */
#include "LoaderTestUtil.h"

#include <gtest/gtest.h>

namespace {

// The actions of one link on the third of three 612 x 792 pages (objects 3, 4, 5), with a
// named destination "known" on the second page.
QVector<pdf_action_t> linkActions(const QByteArray &keys, const QMap<int, QByteArray> &extra = {})
{
    QList<QByteArray> pages = plainPages(2);
    pages << "/MediaBox [0 0 612 792] /Annots [<< /Subtype /Link /Rect [0 0 1 1] " + keys + " >>]";
    QMap<int, QByteArray> objects = extra;
    // Set after the extra objects are copied, so number 30 is taken: an extra object with that
    // number would be replaced.
    objects[30] = "<< /Dests << /known [4 0 R /XYZ 5 700 2] >> >>";
    LoaderFixture f;
    if (f.open(documentWith(pages, "/Names 30 0 R", objects)) != 0)
        return {};
    f.loader->loadPage(2, 2, false);
    const QList<PdfShape> shapes = f.doc.pages.value(2).shapes;
    return shapes.isEmpty() ? QVector<pdf_action_t>() : shapes.first().m_annot->actions;
}

struct Want
{
    QString kind, trigger;
    // Pages count from 1, and -1 means no target page. top is measured down from the page's upper
    // edge, and zoom is a percentage, 0 when none is given.
    int page, left, top, zoom;
};

} // namespace

TEST(LoaderActions, Destinations)
{
    // On a page 792 high, y 756 becomes top 36, and zoom 1.25 becomes 125. A page given as a
    // number counts from 0, so [1 /XYZ ...] is page 2. Named moves start from the link's own page
    // 3, and NextPage gives 4 without being held to the page count.
    const struct
    {
        QByteArray keys;
        Want want;
    } cases[] = {
        {"/Dest [4 0 R /XYZ 36 756 0]", {"GoTo", "A", 2, 36, 36, 0}},
        {"/A << /S /GoTo /D [4 0 R /XYZ 36 0 1.25] >>", {"GoTo", "A", 2, 36, 792, 125}},
        {"/A << /S /GoTo /D [1 /XYZ 0 0 null] >>", {"GoTo", "A", 2, 0, 792, 0}},
        {"/A << /S /GoTo /D [4 0 R /Fit] >>", {"GoTo", "A", 2, 0, 0, 0}},
        {"/Dest (missing)", {"GoTo", "A", 0, 0, 792, 0}},
        {"/Dest /known", {"GoTo", "A", 2, 5, 92, 200}},
        {"/A << /S /GoTo /D (known) >>", {"GoTo", "A", 2, 5, 92, 200}},
        {"/A << /S /GoTo /D (absent) >>", {"GoTo", "A", -1, 0, 0, 0}},
        {"/A << /S /Named /N /NextPage >>", {"GoTo", "A", 4, 0, 0, 0}},
        {"/A << /S /Named /N /PrevPage >>", {"GoTo", "A", 2, 0, 0, 0}},
        {"/A << /S /Named /N /FirstPage >>", {"GoTo", "A", 1, 0, 0, 0}},
        {"/A << /S /Named /N /LastPage >>", {"GoTo", "A", 3, 0, 0, 0}},
        {"/A << /S /Named /N /Print >>", {"GoTo", "A", -1, 0, 0, 0}},
        {"/A << /S /GoToR /F (other.pdf) >>", {"GoToR", "A", -1, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        const QVector<pdf_action_t> actions = linkActions(c.keys);
        ASSERT_EQ(actions.size(), 1) << c.keys.constData();
        const pdf_action_t &a = actions[0];
        EXPECT_EQ(a.kind, c.want.kind) << c.keys.constData();
        EXPECT_EQ(a.trigger, c.want.trigger) << c.keys.constData();
        EXPECT_EQ(a.page, c.want.page) << c.keys.constData();
        EXPECT_EQ(a.left, c.want.left) << c.keys.constData();
        EXPECT_EQ(a.top, c.want.top) << c.keys.constData();
        EXPECT_EQ(a.zoom, c.want.zoom) << c.keys.constData();
        EXPECT_EQ(a.id, 0);
    }
}

TEST(LoaderActions, KindsChainsAndTriggers)
{
    QMap<int, QByteArray> extra;
    // Objects 20 and 21 name each other as /Next; the chain must end once both have been read.
    extra[20] = "<< /S /URI /URI (u2) /Next 21 0 R >>";
    extra[21] = "<< /S /JavaScript /JS 22 0 R /Next 20 0 R >>";
    extra[22] = "<< /Length 8 >>\nstream\napp.x();\nendstream";
    const QVector<pdf_action_t> a
        = linkActions("/Dest [3 0 R /Fit] /A << /S /URI /URI (u1) /Next 20 0 R >> "
                      "/AA << /X << /S /SubmitForm /Flags 36 /F << /F () /UF (http://h/s) >> "
                      "/Fields [(f1) 5 0 R (f2)] >> /U << /S /Hide /T [(a) (b)] >> "
                      "/D << /S /Launch /F (prog) >> /Fo << /S /ResetForm /Fields (r) /Flags 1 >> "
                      "/E << /S /SubmitForm /Flags 256 >> /K << /S /URI /URI (not read) >> >>",
                      extra);
    // /Dest comes first, then /A with its chain, then the /AA entries in a fixed order (U, E, X,
    // D, Fo) whatever their order in the file. U is reported with trigger A, and K is not read.
    // Ids run on across all triggers.
    const QStringList kinds = {"GoTo",       "URI",        "URI",    "JavaScript", "Hide",
                               "SubmitForm", "SubmitForm", "Launch", "ResetForm"};
    const QStringList triggers = {"A", "A", "A", "A", "A", "E", "X", "D", "Fo"};
    ASSERT_EQ(a.size(), kinds.size());
    for (int i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].kind, kinds[i]) << i;
        EXPECT_EQ(a[i].trigger, triggers[i]) << i;
        EXPECT_EQ(a[i].id, i);
    }
    EXPECT_EQ(a[0].page, 1);
    EXPECT_EQ(a[2].uri, "u2");
    EXPECT_EQ(a[3].javaScript, "app.x();");
    EXPECT_EQ(a[4].fields, (QVector<QString> {"a", "b"}));
    EXPECT_EQ(a[4].hide, 0);
    // Flags 256 selects PDF; 36, which lacks that bit, gives FDF.
    EXPECT_EQ(a[5].submitFormat, "PDF");
    EXPECT_EQ(a[6].submitFormat, "FDF");
    EXPECT_EQ(a[6].submitFlags, 36);
    // /F is empty in this file specification, so the address comes from /UF.
    EXPECT_EQ(a[6].file, "http://h/s");
    // Object 5 is a page and adds no field name, so only the two strings remain.
    EXPECT_EQ(a[6].fields, (QVector<QString> {"f1", "f2"}));
    EXPECT_EQ(a[7].file, "prog");
    EXPECT_EQ(a[8].fields, (QVector<QString> {"r"}));
    EXPECT_EQ(a[8].resetFlags, 1);
}
