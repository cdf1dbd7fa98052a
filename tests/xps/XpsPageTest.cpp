// Packages built by the test, opened with the loader into a recording document: package
// structure, page drawing, brushes and glyph runs.
#include "graphics/gfx_path.h"
#include "graphics/gfx_text_span.h"
#include "model/LoaderPanels.h"
#include "model/RecordingDocument.h"
#include "xps/XmlReader.h"
#include "xps/XpsFixtures.h"
#include "xps/XpsPageDevice.h"
#include "xps/XpsPageReader.h"
#include "xps/XpsParser.h"
#include "xps/ZipPackage.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstring>
#include <memory>

using namespace xpsfixtures;

namespace {

// Gives empty bytes when the font cannot be opened, so a test using it checks the result first;
// otherwise a machine without DejaVu Sans at this path would look like a loader failure.
QByteArray dejaVu()
{
    QFile f("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One package opened for a test. doc is declared before loader, so it is built first and destroyed
// last; the loader is given its address in the constructor and still draws into it on later
// loadPage calls.
struct Opened
{
    RecordingDocument doc;
    xpsParser loader;
    bool ok = false;
    // The bookmark sink is borrowed, not owned: a caller that passes one has to keep it alive as
    // long as this object. Opening does not throw or assert here; the result is left in ok for the
    // test to judge, because some packages are meant to fail.
    explicit Opened(const Parts &parts, BookmarkSink *bookmarks = nullptr)
    {
        // Has to come before openMemory: the outline reaches the sink while the package is being
        // opened, and the tests read the entries without any further call.
        loader.setBookmarksTree(bookmarks);
        ok = loader.openMemory(packageBytes(parts), nullptr, &doc);
    }
    // The device records of one page, built.
    std::vector<RecordingShapeSink::Record> page(int i)
    {
        // The document gathers records across loads, so it is emptied first; what is returned then
        // belongs to page i alone, even when a test draws several pages.
        doc.clearRecords();
        loader.loadPage(i, i, false);
        return doc.records();
    }
};

// Draws the markup as the first page of a one-page package. Parts in extra are set after the
// standard ones, so one with the same name replaces the standard part.
std::vector<RecordingShapeSink::Record> drawPage(const QByteArray &markup, Parts extra = {})
{
    Parts parts = documentParts({markup});
    for (const auto &p : extra)
        setPart(parts, p.first, p.second);
    Opened o(parts);
    // A fatal ASSERT needs a function returning void, so a failed open is noted here and an empty
    // list returned. Callers that count records then fail as well instead of reading past the end.
    EXPECT_TRUE(o.ok);
    return o.ok ? o.page(0) : std::vector<RecordingShapeSink::Record> {};
}

// Flattens the tree the loader builds into a list of depth and bookmark pairs. The depth travels
// in the UserRole data of the returned item, so when the loader hands that item back as a
// reference the next depth follows from it.
class Bookmarks : public BookmarkSink
{
public:
    QTreeWidgetItem *appendBookmark(bool child, const pdf_bookmarks &b,
                                    QTreeWidgetItem *reference) override
    {
        auto *item = new QTreeWidgetItem;
        // The item gets no tree or parent that would delete it, so the list owns it. It has to
        // stay alive after the return because the loader may pass it back as a later reference.
        items.emplace_back(item);
        // No reference means depth 0. A child is one deeper than its reference and a sibling is
        // level with it: under an item at depth 0, a child gets 1, and an entry added beside that
        // child gets 1 too.
        const int depth
            = reference ? reference->data(0, Qt::UserRole).toInt() + (child ? 1 : 0) : 0;
        item->setData(0, Qt::UserRole, depth);
        entries << qMakePair(depth, b);
        return item;
    }
    QList<QPair<int, pdf_bookmarks>> entries;
    std::vector<std::unique_ptr<QTreeWidgetItem>> items;
};

} // namespace

TEST(XpsPackage, StructureAndPageSizes)
{
    // Both pages start out with the default size; the second is then replaced by one with its own
    // Width and Height, so the sizes checked below can only come from that page part.
    Parts parts = documentParts({"", ""});
    setPart(parts, "Documents/1/Pages/2.fpage", "<FixedPage Width=\"816.96\" Height=\"500\"/>");
    // The same FixedDocument twice yields its pages once.
    setPart(parts, "FixedDocumentSequence.fdseq",
            "<FixedDocumentSequence><DocumentReference Source=\"Documents/1/FixedDocument.fdoc\"/>"
            "<DocumentReference Source=\"/Documents/1/FixedDocument.fdoc\"/>"
            "</FixedDocumentSequence>");
    Opened o(parts);
    ASSERT_TRUE(o.ok);
    // One reference is relative and the other absolute, yet both resolve to the same part.
    // Comparing the raw Source strings would miss that and give four pages.
    ASSERT_EQ(o.doc.pageCount(), 2);
    EXPECT_EQ(o.loader.pagePartName(1), "/Documents/1/Pages/2.fpage");
    // The fraction is cut off, not rounded: 816.96 becomes 816, where rounding would give 817.
    EXPECT_EQ(o.doc.pages[1].width, 816);
    EXPECT_EQ(o.doc.pages[1].height, 500);
}

// Separates damage that stops a package from opening from damage that costs just one page. The
// second kind must leave the page count and the numbering of later pages unchanged.
TEST(XpsPackage, DamagedStructures)
{
    struct Case
    {
        const char *what;
        // Edits the parts of an intact two-page package in place, so each row shows exactly one
        // kind of damage.
        std::function<void(Parts &)> change;
        bool opens;
        int pages;
    };
    const std::vector<Case> cases = {
        {"no package relationships", [](Parts &p) { removePart(p, "_rels/.rels"); }, false, 0},
        {"no FixedDocument", [](Parts &p) { removePart(p, "Documents/1/FixedDocument.fdoc"); },
         false, 0},
        {"no pages", [](Parts &p) { p = documentParts({}); }, false, 0},
        // A page that cannot be read keeps its place as an empty page of its PageContent's
        // size (here none: a letter page).
        {"missing first page", [](Parts &p) { removePart(p, "Documents/1/Pages/1.fpage"); }, true,
         2},
        {"page of another root",
         [](Parts &p) { setPart(p, "Documents/1/Pages/1.fpage", "<Canvas Width=\"1\"/>"); }, true,
         2},
    };
    for (const Case &c : cases) {
        // Pages of 300 by 200 make the two outcomes easy to tell apart: a page that was read is
        // 300 wide, while one that was not falls back to letter width, 8.5 inches at 96 units, or
        // 816.
        Parts parts = documentParts({"", ""}, 300, 200);
        c.change(parts);
        Opened o(parts);
        EXPECT_EQ(o.ok, c.opens) << c.what;
        EXPECT_EQ(o.doc.pageCount(), c.pages) << c.what;
        // Rows that do not open have no pages to index or load, so the checks on single pages are
        // limited to the two rows that keep both.
        if (c.pages == 2) {
            EXPECT_EQ(o.doc.pages[0].width, 816) << c.what;
            EXPECT_EQ(o.doc.pages[1].width, 300) << c.what;
            // The bad page is loaded before the good one on purpose. lastPageRead has to describe
            // the latest load, so the failure of page 0 must not linger once page 1 has been read.
            o.loader.loadPage(0, 0, false);
            EXPECT_FALSE(o.loader.lastPageRead());
            EXPECT_TRUE(o.loader.lastError().contains("/Documents/1/Pages/1.fpage"));
            o.loader.loadPage(1, 1, false);
            EXPECT_TRUE(o.loader.lastPageRead());
        }
    }
}

// A part may be stored as numbered pieces that are joined in order. The page width shows whether
// the joined bytes parsed: 100 comes from the markup, 816 from the fallback for an unreadable
// page.
TEST(XpsPackage, InterleavedPiecesAndCaseOfNames)
{
    const QByteArray page = "<FixedPage Width=\"100\" Height=\"50\"><Path Data=\"M 0,0 L 9,9\" "
                            "Stroke=\"#FF0000\"/></FixedPage>";
    struct Case
    {
        QList<QPair<QString, QByteArray>> pieces;
        bool read;
    };
    const QString name = "Documents/1/Pages/1.fpage";
    // The first row cuts the page at bytes 10 and 30, so the three pieces join to the exact
    // original. Ten bytes are just "<FixedPage", which is why the row with a gap in its numbering
    // cannot parse. The last row differs in letter case alone and is not found under the name the
    // document uses.
    const std::vector<Case> cases = {
        {{{name + "/[0].piece", page.left(10)},
          {name + "/[1].piece", page.mid(10, 20)},
          {name + "/[2].last.piece", page.mid(30)}},
         true},
        {{{name + "/[0].last.piece", page}}, true},
        // The middle piece missing: only the first is read, which does not parse.
        {{{name + "/[0].piece", page.left(10)}, {name + "/[2].last.piece", page.mid(10)}}, false},
        {{{"documents/1/pages/1.fpage", page}}, false},
    };
    for (const Case &c : cases) {
        Parts parts = documentParts({""});
        // The whole part is removed first; if it stayed, the loader could read it and the pieces
        // would prove nothing.
        removePart(parts, name);
        for (const auto &p : c.pieces)
            setPart(parts, p.first, p.second);
        Opened o(parts);
        // Opening succeeds in the unreadable rows too, since a bad page keeps its place; that is
        // what makes pages[0] valid to look at in every row.
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(o.doc.pages[0].width, c.read ? 100 : 816);
    }
    // A zero-length part reads as empty.
    ZipPackageReader *reader = ZipPackageReader::fromMemory(
        rawZip({storedEntry("a", ""), storedEntry("b/[0].piece", "xy")}));
    EXPECT_TRUE(reader->readPart("/a").isEmpty());
    // A lone first piece without a ".last" piece still yields its bytes: the run of pieces ends
    // where the next number is absent.
    EXPECT_EQ(reader->readPart("/b"), "xy");
    // Dot segments are resolved before the lookup, so "/x/../b" becomes "/b" although nothing
    // named x exists in the archive.
    EXPECT_EQ(reader->readPart("/x/../b"), "xy");
    // fromMemory passes ownership to the caller, who deletes the reader; the next test does the
    // same through a unique_ptr.
    delete reader;
}

// An entry whose declared size disagrees with the bytes it holds reads as empty, whether the size
// is too large or too small. The damage stays with that entry and its neighbours remain readable.
TEST(XpsPackage, SizesTheArchiveDeclares)
{
    RawEntry lying = storedEntry("big", QByteArray(10, 'x'));
    lying.declaredSize = 0xFFFFFFF0u; // 4 GiB declared, 10 bytes held
    RawEntry shortEntry = storedEntry("short", QByteArray(10, 'y'));
    shortEntry.declaredSize = 5;
    std::unique_ptr<ZipPackageReader> reader(
        ZipPackageReader::fromMemory(rawZip({lying, shortEntry, storedEntry("ok", "fine")})));
    // Wrong sizes of single entries do not make the archive unreadable; they show up when the part
    // is read. The names below have no leading slash, which the reader accepts as well as the form
    // with one.
    ASSERT_TRUE(reader->isReadable());
    EXPECT_TRUE(reader->readPart("big").isEmpty());
    EXPECT_TRUE(reader->readPart("short").isEmpty());
    EXPECT_EQ(reader->readPart("ok"), "fine");
    // The data begins with the signature of a zip entry but has no archive behind it. The factory
    // still returns an object, so callers have to ask isReadable and cannot rely on a null
    // pointer.
    std::unique_ptr<ZipPackageReader> none(ZipPackageReader::fromMemory("PK\3\4 not a zip"));
    EXPECT_FALSE(none->isReadable());
}

// Follows three chains of parts from one package: package relationships to the core properties,
// FixedDocument relationships to the document structure, and outline entries through LinkTarget
// names to page numbers.
TEST(XpsPackage, PropertiesOutlineAndLinkTargets)
{
    Parts parts = documentParts({"", "", ""});
    setPart(parts, "_rels/.rels",
            packageRels("<Relationship Id=\"R1\" Type=\"http://schemas.openxmlformats.org/"
                        "package/2006/relationships/metadata/core-properties\" "
                        "Target=\"docProps/core.xml\"/>"));
    setPart(parts, "docProps/core.xml",
            "<cp:coreProperties><dc:title>Report &amp; Co &#x263A;</dc:title>"
            "<dc:creator>ATS</dc:creator><dc:subject xml:lang=\"en\">x</dc:subject>"
            "<keywords>k1</keywords></cp:coreProperties>");
    setPart(parts, "Documents/1/FixedDocument.fdoc",
            "<FixedDocument><PageContent Source=\"Pages/1.fpage\"/>"
            "<PageContent Source=\"Pages/2.fpage\"/><PageContent Source=\"Pages/3.fpage\">"
            "<PageContent.LinkTargets><LinkTarget Name=\"PG_3\"/></PageContent.LinkTargets>"
            "</PageContent></FixedDocument>");
    // A relative target names a part beside the FixedDocument.
    setPart(parts, "Documents/1/_rels/FixedDocument.fdoc.rels",
            "<Relationships><Relationship Type=\"http://schemas.microsoft.com/xps/2005/06/"
            "documentstructure\" Target=\"Structure/Doc.struct\"/></Relationships>");
    // The fragment PG_3 is the LinkTarget name under the third PageContent, so entry A leads to
    // page 3. The other entries have an unknown target or none at all, and must still appear in
    // the outline.
    setPart(parts, "Documents/1/Structure/Doc.struct",
            "<DocumentStructure><DocumentStructure.Outline><DocumentOutline>"
            "<OutlineEntry OutlineLevel=\"1\" Description=\"A\" "
            "OutlineTarget=\"../FixedDocument.fdoc#PG_3\"/>"
            "<OutlineEntry OutlineLevel=\"2\" Description=\"A.1\" OutlineTarget=\"#nowhere\"/>"
            "<OutlineEntry OutlineLevel=\"2\" Description=\"A.2\"/>"
            "<OutlineEntry OutlineLevel=\"1\" Description=\"B\"/>"
            "</DocumentOutline></DocumentStructure.Outline></DocumentStructure>");
    Bookmarks bookmarks;
    Opened o(parts, &bookmarks);
    ASSERT_TRUE(o.ok);
    // Both kinds of reference are decoded: the named &amp; gives an ampersand and the numeric
    // &#x263A; gives the one character U+263A.
    EXPECT_EQ(o.loader.info().title(), QString("Report & Co \u263A"));
    EXPECT_EQ(o.loader.info().author(), "ATS");
    EXPECT_EQ(o.loader.info().subject(), ""); // written with an attribute: not found
    EXPECT_EQ(o.loader.info().keywords(), "k1");
    // The document properties the window and the probe save take every entry, creator and
    // producer included: nothing of a document read before stays.
    doc_properties_t props;
    // These fields are filled beforehand so that a value left untouched would show. The package
    // has no category, so that one has to be cleared, not skipped.
    props.creator = "earlier creator";
    props.producer = "earlier producer";
    props.category = "earlier";
    o.loader.readDocumentProperties(props);
    EXPECT_EQ(props.title, o.loader.info().title());
    EXPECT_EQ(props.author, "ATS");
    EXPECT_EQ(props.keywords, "k1");
    EXPECT_EQ(props.creator, o.loader.info().creator());
    EXPECT_EQ(props.producer, o.loader.info().producer());
    EXPECT_TRUE(props.category.isEmpty());
    ASSERT_EQ(bookmarks.entries.size(), 4);
    // OutlineLevel counts from 1 and depth from 0, so levels 1, 2, 2, 1 become 0, 1, 1, 0. The
    // last entry has to climb back to the top after the two children.
    const int depths[] = {0, 1, 1, 0};
    // Page numbers count from 1 here, which leaves 0 free to mean that no page was found for the
    // target.
    const int pages[] = {3, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bookmarks.entries[i].first, depths[i]) << i;
        EXPECT_EQ(bookmarks.entries[i].second.page, pages[i]) << i;
        // An entry without a usable target still carries its one GoTo action. The size is asserted
        // first because the next line indexes the list.
        ASSERT_EQ(bookmarks.entries[i].second.actions.size(), 1);
        EXPECT_EQ(bookmarks.entries[i].second.actions[0].kind, "GoTo");
    }
}

// The nesting stays within three levels while the number of entries is huge, so it is the count
// that would exhaust the stack if each entry cost a nested call.
TEST(XpsPackage, LongOutlineBuildsWithoutRecursion)
{
    Parts parts = documentParts({""});
    setPart(parts, "Documents/1/_rels/FixedDocument.fdoc.rels",
            "<Relationships><Relationship Type=\"http://schemas.microsoft.com/xps/2005/06/"
            "documentstructure\" Target=\"s.struct\"/></Relationships>");
    QByteArray outline = "<DocumentStructure><DocumentStructure.Outline><DocumentOutline>";
    // Levels repeat as 1, 2, 3. The loop ends at i = 199999, and 199999 % 3 is 1, so the last
    // entry has level 2 and lands at depth 1.
    for (int i = 0; i < 200000; ++i)
        outline += "<OutlineEntry OutlineLevel=\"" + QByteArray::number(1 + i % 3) + "\"/>";
    outline += "</DocumentOutline></DocumentStructure.Outline></DocumentStructure>";
    setPart(parts, "Documents/1/s.struct", outline);
    Bookmarks bookmarks;
    Opened o(parts, &bookmarks);
    ASSERT_TRUE(o.ok);
    ASSERT_EQ(bookmarks.entries.size(), 200000);
    EXPECT_EQ(bookmarks.entries.last().first, 1); // levels 1, 2, 3: the last is the third
}

// Fill and stroke of one path are separate records, fill first, so the first path yields r[0] and
// r[1]. The next three paths yield one each. The path scaled by 3e38 overflows float at coordinate
// 10 and the one without Data has no figure, so neither adds a record: five in all.
TEST(XpsPage, PathsFillsStrokesAndTransforms)
{
    auto r = drawPage("<Path Data=\"M 0,0 L 10,0 10,10 Z\" Fill=\"#FF0000FF\" Stroke=\"#80000000\" "
                      "StrokeThickness=\"2\"/>"
                      "<Path Data=\"M 0,0 L 10,0 10,10 Z\"><Path.Fill><SolidColorBrush "
                      "Color=\"#FF00FF00\" Opacity=\"0.5\"/></Path.Fill></Path>"
                      "<Path Data=\"M 0,0 L 10,0\" Stroke=\"#000\" StrokeThickness=\"3\" "
                      "StrokeDashArray=\"2 1\" StrokeDashOffset=\"1\"/>"
                      "<Canvas RenderTransform=\"2,0,0,2,10,10\"><Path Data=\"M 0,0 L 10,0\" "
                      "Stroke=\"#000\"/></Canvas>"
                      "<Path Data=\"M 0,0 L 10,0 5,5\" RenderTransform=\"3e38,0,0,3e38,0,0\" "
                      "Fill=\"#000\"/>"
                      "<Path Fill=\"#000\"/>");
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].brush.color(), QColor(0, 0, 255));
    EXPECT_EQ(r[1].pen.color(), QColor(0, 0, 0, 128));
    EXPECT_DOUBLE_EQ(r[1].pen.widthF(), 2);
    // The brush opacity multiplies the colour's alpha: 0.5 of 255 is 127.5, stored as 128.
    EXPECT_EQ(r[2].brush.color(), QColor(0, 255, 0, 128));
    ASSERT_TRUE(r[3].hasStroke);
    // Dash lengths and offset are given in multiples of the thickness. With thickness 3, the array
    // "2 1" becomes 6 and 3, and the offset 1 becomes 3.
    EXPECT_EQ(r[3].stroke.dash_count, 2);
    EXPECT_FLOAT_EQ(r[3].stroke.dash_list[0], 6);
    EXPECT_FLOAT_EQ(r[3].stroke.dash_list[1], 3);
    EXPECT_FLOAT_EQ(r[3].stroke.dash_phase, 3);
    // The Canvas matrix doubles and then shifts by 10, so the line from 0,0 to 10,0 runs from
    // 10,10 to 30,10. Its box is 20 wide and has no height.
    EXPECT_EQ(r[4].path.boundingRect(), QRectF(10, 10, 20, 0));
}

// Resources of the page count from where they stand in the markup, while those of a Canvas hold
// for all its content. Both dictionaries use the key S, so the stroke colour tells which one was
// in force.
TEST(XpsPage, ClipsResourcesAndTheirOrder)
{
    auto r = drawPage(
        "<Path Data=\"M 0,0 L 5,5\" Stroke=\"{StaticResource S}\"/>"
        "<FixedPage.Resources><ResourceDictionary><SolidColorBrush x:Key=\"S\" Color=\"#0000FF\"/>"
        "</ResourceDictionary></FixedPage.Resources>"
        "<Canvas Clip=\"M 0,0 L 50,0 50,50 0,50 Z\">"
        "<Path Data=\"M 0,0 L 5,5\" Stroke=\"{StaticResource S}\"/>"
        "<Canvas.Resources><ResourceDictionary><SolidColorBrush x:Key=\"S\" Color=\"#00FF00\"/>"
        "</ResourceDictionary></Canvas.Resources>"
        "<Canvas Clip=\"M 25,25 L 100,25 100,100 25,100 Z\"><Path Data=\"M 0,0 L 5,5\" "
        "Stroke=\"#000\"/></Canvas>"
        "<Path Data=\"M 0,0 L 5,5\" Stroke=\"#000\" OpacityMask=\"#80000000\"/></Canvas>"
        "<Path Data=\"M 0,0 L 5,5\" Stroke=\"{StaticResource S}\"/>"
        "<Canvas Clip=\"M 0,0 L 0,10\"><Path Data=\"M 0,0 L 5,5\" Stroke=\"#000\"/></Canvas>");
    ASSERT_EQ(r.size(), 5u);
    // Before the page's resources: the reference stays unresolved (opaque black).
    EXPECT_EQ(r[0].pen.color(), QColor(0, 0, 0));
    // The Canvas's own resource wins inside it, also for a Path before Canvas.Resources.
    EXPECT_EQ(r[1].pen.color(), QColor(0, 255, 0));
    // Nested clips intersect: 0 to 50 cut with 25 to 100 leaves 25 to 50 on both axes. The record
    // after the inner Canvas has the outer clip again, which shows that the inner one was removed
    // when its Canvas ended.
    EXPECT_EQ(r[1].clipPath.boundingRect(), QRectF(0, 0, 50, 50));
    EXPECT_EQ(r[2].clipPath.boundingRect(), QRectF(25, 25, 25, 25));
    EXPECT_EQ(r[3].clipPath.boundingRect(), QRectF(0, 0, 50, 50));
    EXPECT_EQ(r[4].pen.color(), QColor(0, 0, 255));
    // An empty clipPath in a record means that no clip is in force. A clip of zero area must not
    // be mistaken for that, or the last Canvas would be painted in full.
    EXPECT_TRUE(r[4].clipPath.isEmpty());
    // The zero-area clip hides its content (nothing recorded for it).
}

// A gradient over a page that declares a large size is rendered into an image of bounded
// size that still covers the whole area, its colours running from one end to the other.
TEST(XpsPage, GradientOnAHugePageIsBounded)
{
    // At one sample per unit this square would need 36 million samples, so the device has to
    // choose a coarser image and stretch it over the same area.
    Parts parts = documentParts(
        {"<Path Data=\"M 0,0 L 6000,0 6000,6000 0,6000 Z\"><Path.Fill><LinearGradientBrush "
         "MappingMode=\"Absolute\" StartPoint=\"0,0\" EndPoint=\"6000,0\"><LinearGradientBrush."
         "GradientStops><GradientStop Offset=\"0\" Color=\"#000000\"/><GradientStop Offset=\"1\" "
         "Color=\"#FFFFFF\"/></LinearGradientBrush.GradientStops></LinearGradientBrush>"
         "</Path.Fill></Path>"},
        6000, 6000);
    Opened o(parts);
    ASSERT_TRUE(o.ok);
    const auto records = o.page(0);
    ASSERT_EQ(records.size(), 1u);
    const QImage &image = records[0].image;
    // The product is formed in 64 bits so that an oversized image fails the comparison instead of
    // overflowing int and slipping under the limit.
    EXPECT_LE(qint64(image.width()) * image.height(), qint64(XpsPageDevice::kMaxShadingSamples));
    // A lower bound keeps the limit from being met by a tiny image, which would pass the size
    // check but show coarse bands across 6000 units.
    EXPECT_GE(image.width(), 1024);
    EXPECT_NEAR(records[0].rect.left(), 0, 3);
    EXPECT_NEAR(records[0].rect.right(), 6000, 3);
    EXPECT_NEAR(records[0].rect.bottom(), 6000, 3);
    const int y = image.height() / 2;
    // The samples are taken two pixels in from the sides, clear of any edge effect. With at least
    // 1024 columns the ramp has moved by less than one grey level there, so the limits of 10 and
    // 245 leave ample room.
    EXPECT_LT(qGray(image.pixel(2, y)), 10);
    EXPECT_GT(qGray(image.pixel(image.width() - 3, y)), 245);
    EXPECT_NEAR(qGray(image.pixel(image.width() / 2, y)), 128, 8);
}

// Whatever the markup holds, the reader returns stops in rising order that begin at 0 and end at
// 1, so the code that shades can look up any offset in that range without special cases at the
// ends.
TEST(XpsPage, GradientStops)
{
    struct Case
    {
        const char *stops;
        std::vector<std::array<float, 3>> expect; // offset, red, alpha
    };
    // Inside the range the end colours are held outwards. Stops beyond it are cut by
    // interpolation: black at -0.5 and white at 0.5 give 0.5 at offset 0. In the unsorted row,
    // offset 1 lies 0.5 into the 1.5 between 0.5 and 2, hence 1/3. A single stop becomes two equal
    // ends, and no stops at all give a ramp from black to white.
    const std::vector<Case> cases = {
        {"<GradientStop Offset=\"0.2\" Color=\"#FF0000\"/><GradientStop Offset=\"0.8\" "
         "Color=\"#0000FF\"/>",
         {{0, 1, 1}, {0.2f, 1, 1}, {0.8f, 0, 1}, {1, 0, 1}}},
        {"<GradientStop Offset=\"-0.5\" Color=\"#000000\"/><GradientStop Offset=\"0.5\" "
         "Color=\"#FFFFFF\"/>",
         {{0, 0.5f, 1}, {0.5f, 1, 1}, {1, 1, 1}}},
        {"<GradientStop Offset=\"0.5\" Color=\"#000000\"/><GradientStop Offset=\"1.5\" "
         "Color=\"#FFFFFF\"/>",
         {{0, 0, 1}, {0.5f, 0, 1}, {1, 0.5f, 1}}},
        {"<GradientStop Offset=\"2\" Color=\"#FFFFFF\"/><GradientStop Offset=\"-1\" "
         "Color=\"#000000\"/><GradientStop Offset=\"0.5\" Color=\"#000000\"/>"
         "<GradientStop Offset=\"-0.5\" Color=\"#000000\"/>",
         {{0, 0, 1}, {0.5f, 0, 1}, {1, 1.0f / 3, 1}}},
        {"<GradientStop Offset=\"0.3\" Color=\"#8000FF00\"/>",
         {{0, 0, 128 / 255.0f}, {1, 0, 128 / 255.0f}}},
        {"<Other/>", {{0, 0, 1}, {1, 1, 1}}},
    };
    for (const Case &c : cases) {
        // XML needs a single root, so the stops are wrapped in an element; the reader is then
        // given the first child and walks its siblings.
        const std::string text = std::string("<S>") + c.stops + "</S>";
        xml_node_t *root = xml_parse_buffer(text.c_str(), int(text.size()));
        ASSERT_NE(root, nullptr);
        xps_gradient_stop_t stops[256];
        const int n = readGradientStops(root->first_child, stops, 256);
        // Fatal on purpose: the loop below uses the returned count to index the expected list, so
        // the two must agree first.
        ASSERT_EQ(size_t(n), c.expect.size()) << c.stops;
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(stops[i].offset, c.expect[size_t(i)][0], 1e-4) << c.stops << " " << i;
            EXPECT_NEAR(stops[i].r, c.expect[size_t(i)][1], 1e-4) << c.stops << " " << i;
            EXPECT_NEAR(stops[i].a, c.expect[size_t(i)][2], 1e-4) << c.stops << " " << i;
        }
        xml_node_free(root);
    }
}

// Five brushes on one page, each with a different limit to respect: cut tiles, a huge tile count,
// an image that is not in the package, a gradient with one stop, and a visual that refers to
// itself.
TEST(XpsPage, BrushesPaintInsideTheirPath)
{
    QImage tile(10, 10, QImage::Format_RGB32);
    tile.fill(Qt::red);
    // 3780 dots per metre is 96 per inch, so one pixel equals one page unit and the Viewbox of 10
    // by 10 covers the whole image.
    tile.setDotsPerMeterX(3780);
    tile.setDotsPerMeterY(3780);
    QByteArray png;
    {
        // The buffer lives in its own block so that it is closed before the bytes in png are used.
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        tile.save(&b, "PNG");
    }
    // The first path is 25 wide with tiles of 10, so it takes three, the last cut by the path. The
    // second has 4000 / 0.5 = 8000 tiles along each side, 64 million together.
    const QByteArray markup
        = "<Path Data=\"M 0,0 L 25,0 25,10 0,10 Z\"><Path.Fill><ImageBrush "
          "ImageSource=\"/t.png\" TileMode=\"Tile\" Viewbox=\"0,0,10,10\" "
          "Viewport=\"0,0,10,10\"/></Path.Fill></Path>"
          "<Path Data=\"M 0,0 L 4000,0 4000,4000 0,4000 Z\"><Path.Fill><ImageBrush "
          "ImageSource=\"/t.png\" TileMode=\"Tile\" Viewbox=\"0,0,10,10\" "
          "Viewport=\"0,0,0.5,0.5\"/></Path.Fill></Path>"
          "<Path Data=\"M 0,0 L 10,0 10,10 Z\"><Path.Fill><ImageBrush ImageSource=\"/none.png\"/>"
          "</Path.Fill></Path>"
          "<Path Data=\"M 0,0 L 100,0 100,50 0,50 Z\"><Path.Fill><LinearGradientBrush>"
          "<LinearGradientBrush.GradientStops><GradientStop Offset=\"0\" Color=\"#000\"/>"
          "</LinearGradientBrush.GradientStops></LinearGradientBrush></Path.Fill></Path>"
          "<Path Data=\"M 0,0 L 1,0 1,1 Z\"><Path.Fill><VisualBrush Visual=\"{StaticResource V}\" "
          "TileMode=\"Tile\" Viewbox=\"0,0,1,1\" Viewport=\"0,0,1,1\"/></Path.Fill></Path>";
    // The visual inside V is filled with V itself, so painting it without a stop would never end.
    // The dictionary goes ahead of the markup because a page resource is not found by paths that
    // come before it.
    const QByteArray resources
        = "<FixedPage.Resources><ResourceDictionary><VisualBrush x:Key=\"V\">"
          "<VisualBrush.Visual><Path Data=\"M 0,0 L 1,0 1,1 Z\" Fill=\"{StaticResource V}\"/>"
          "</VisualBrush.Visual></VisualBrush></ResourceDictionary></FixedPage.Resources>";
    auto r = drawPage(resources + markup, {{"t.png", png}});
    int images = 0;
    QList<QColor> fills;
    for (const auto &rec : r) {
        images += rec.call == RecordingShapeSink::ImageShape;
        if (rec.call == RecordingShapeSink::PathShape)
            fills << rec.brush.color();
        EXPECT_FALSE(rec.clipPath.isEmpty()) << "every brush paints under its path";
    }
    // Three tiles for the first path; the second needs 64 million tiles and is painted as
    // one fill in its image's colour; the gradient paints one image; the visual brush that
    // fills itself stops.
    EXPECT_EQ(images, 4);
    EXPECT_EQ(fills, QList<QColor>({QColor(Qt::red)}));
}

// The page's brush budget counts what the tiles draw: many small tiles fill every path of a
// valid page, and a brush past the budget is painted in its average colour, never left out.
TEST(XpsPage, TiledFillsOfAPageAllPaint)
{
    // The upper five rows are yellow and the lower five blue, so the average colour differs from
    // both and cannot be confused with a pixel taken from the image.
    QImage tile(10, 10, QImage::Format_ARGB32);
    tile.fill(QColor(0, 0, 255));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x)
            tile.setPixelColor(x, y, QColor(255, 255, 0));
    tile.setDotsPerMeterX(3780);
    tile.setDotsPerMeterY(3780);
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        tile.save(&b, "PNG");
    }
    // 22 squares of 40 x 40 tiles: 35,200 tiles in all.
    QByteArray markup;
    // Each square starts 10 units, one whole tile, to the right of the last. Its edges stay on the
    // tile grid, so it takes exactly 40 x 40 = 1600 tiles with none cut at the sides.
    for (int i = 0; i < 22; ++i) {
        const QByteArray x = QByteArray::number(i * 10);
        markup += "<Path Data=\"M " + x + ",0 L " + x + ",400 " + QByteArray::number(i * 10 + 400)
            + ",400 " + QByteArray::number(i * 10 + 400)
            + ",0 Z\"><Path.Fill><ImageBrush ImageSource=\"/t.png\" TileMode=\"Tile\" "
              "Viewbox=\"0,0,10,10\" Viewport=\"0,0,10,10\"/></Path.Fill></Path>";
    }
    // Then a brush drawing a square of 3000 units, about ten pages: past the budget.
    markup += "<Path Data=\"M 0,0 L 0,3000 3000,3000 3000,0 Z\"><Path.Fill><ImageBrush "
              "ImageSource=\"/t.png\" TileMode=\"Tile\" Viewbox=\"0,0,10,10\" "
              "Viewport=\"0,0,20000,20000\"/></Path.Fill></Path>";
    const auto r = drawPage(markup, {{"t.png", png}});
    int images = 0;
    QList<QColor> fills;
    for (const auto &rec : r) {
        images += rec.call == RecordingShapeSink::ImageShape;
        if (rec.call == RecordingShapeSink::PathShape)
            fills << rec.brush.color();
    }
    // An exact count shows that no square was dropped or replaced by a plain colour, so the 35,200
    // small tiles have to fit in the budget. The last brush is a single tile, far fewer than that,
    // which shows the budget goes by area and not by number.
    EXPECT_EQ(images, 22 * 1600);
    // Half yellow, half blue.
    ASSERT_EQ(fills.size(), 1);
    // The mean of yellow (255, 255, 0) and blue (0, 0, 255) is 127.5 in each channel; the margin
    // of 2 allows for rounding.
    EXPECT_NEAR(fills[0].red(), 128, 2);
    EXPECT_NEAR(fills[0].green(), 128, 2);
    EXPECT_NEAR(fills[0].blue(), 128, 2);
}

// A tile's box cuts the clip in force by its own route (flattened figures cut side by side);
// what it leaves must cover what Qt's general intersection covers: rings with holes under
// both fill rules, curved figures, boxes in a hole, across an edge, inside, outside, around
// everything, drawn either way round, and a box inside a box.
TEST(XpsPage, TileBoxesCutClipsAsTheGeneralIntersectionDoes)
{
    struct Figure
    {
        std::vector<std::array<float, 2>> points; // a closed polygon
        bool circle = false; // else: a circle of centre points[0] and radius points[1][0]
    };
    // Builds one path with a closed subpath per figure, so that overlapping figures meet under the
    // fill rule. The caller owns the result and frees it.
    const auto toGfx = [](const std::vector<Figure> &figures) {
        gfx_path_t *p = gfx_path_create();
        for (const Figure &f : figures) {
            if (f.circle) {
                const float cx = f.points[0][0], cy = f.points[0][1], r = f.points[1][0];
                // The usual control length for drawing a quarter circle as one cubic curve; for
                // radius 50 it is about 27.6.
                const float k = 0.5523f * r;
                gfx_path_move_to(p, cx + r, cy);
                gfx_path_curve_to(p, cx + r, cy + k, cx + k, cy + r, cx, cy + r);
                gfx_path_curve_to(p, cx - k, cy + r, cx - r, cy + k, cx - r, cy);
                gfx_path_curve_to(p, cx - r, cy - k, cx - k, cy - r, cx, cy - r);
                gfx_path_curve_to(p, cx + k, cy - r, cx + r, cy - k, cx + r, cy);
            } else {
                gfx_path_move_to(p, f.points[0][0], f.points[0][1]);
                for (size_t i = 1; i < f.points.size(); ++i)
                    gfx_path_line_to(p, f.points[i][0], f.points[i][1]);
            }
            gfx_path_close(p);
        }
        return p;
    };
    // Both orders begin at x0,y0 and have x1,y1 as the third point, but they run in opposite
    // directions. That lets a case test whether the direction of drawing changes what is cut.
    const auto box = [](float x0, float y0, float x1, float y1, bool verticalFirst) {
        return verticalFirst ? Figure {{{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}}
                             : Figure {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
    };
    // Covered pixels of a path (no anti-aliasing) on a 200 x 200 grid.
    const auto coverage = [](const QPainterPath &path) {
        QImage image(200, 200, QImage::Format_Grayscale8);
        // A new QImage holds undefined memory, so it is cleared; otherwise stray values would
        // count as covered pixels.
        image.fill(0);
        QPainter painter(&image);
        painter.fillPath(path, Qt::white);
        return image;
    };
    // Both squares run the same way round. The inner one is therefore a hole under even-odd, with
    // two crossings, but filled under non-zero, with a winding of two. The cases with the box in
    // the hole rely on this difference.
    const std::vector<Figure> ring = {box(0, 0, 100, 100, false), box(30, 30, 70, 70, false)};
    // The centres are about 56.6 apart with radii of 50, so the circles overlap. The box from 75
    // to 85 lies wholly in both: its farthest corner is about 35.4 from either centre.
    const std::vector<Figure> twoCircles
        = {Figure {{{60, 60}, {50, 0}}, true}, Figure {{{100, 100}, {50, 0}}, true}};
    struct Case
    {
        const char *what;
        std::vector<Figure> clip;
        bool evenOdd;
        std::vector<Figure> boxes; // pushed in turn, each inside the last
        bool visible;
    };
    const std::vector<Case> cases = {
        {"box in the hole, even-odd", ring, true, {box(40, 40, 60, 60, false)}, false},
        {"box in the hole drawn upwards", ring, true, {box(40, 40, 60, 60, true)}, false},
        {"box on the ring", ring, true, {box(5, 5, 25, 25, true)}, true},
        {"box across the hole's edge", ring, true, {box(20, 20, 45, 45, true)}, true},
        {"box outside", ring, true, {box(150, 150, 190, 190, false)}, false},
        {"box around everything", ring, true, {box(-10, -10, 190, 190, true)}, true},
        {"box in the hole, non-zero", ring, false, {box(40, 40, 60, 60, true)}, true},
        {"box where two circles overlap, even-odd",
         twoCircles,
         true,
         {box(75, 75, 85, 85, true)},
         false},
        {"box where two circles overlap, non-zero",
         twoCircles,
         false,
         {box(75, 75, 85, 85, true)},
         true},
        {"box across curved edges", twoCircles, true, {box(20, 50, 140, 110, true)}, true},
        {"box in a box",
         twoCircles,
         true,
         {box(20, 20, 150, 150, true), box(10, 90, 120, 130, true)},
         true},
    };
    for (const Case &c : cases) {
        // A fresh device per case, so no clip carries over from the one before.
        XpsPageDevice device;
        gfx_path_t *clip = toGfx(c.clip);
        device.pushClip(clip, c.evenOdd, gfx_identity);
        // The reference starts from the device's own clip after the first push, so both sides
        // begin with the same shape and any difference comes from how the boxes are cut.
        QPainterPath expected = device.clip();
        // Freed straight after the push while the clip is still read below, so the device has to
        // hold its own copy of the outline.
        gfx_path_free(clip);
        for (const Figure &b : c.boxes) {
            gfx_path_t *p = toGfx({b});
            device.pushClip(p, false, gfx_identity);
            gfx_path_free(p);
            // The reference rectangle is made from the first and third points, which are opposite
            // corners in either drawing order, and goes through Qt's intersection instead of the
            // device's route.
            QPainterPath rect;
            rect.addRect(QRectF(QPointF(b.points[0][0], b.points[0][1]),
                                QPointF(b.points[2][0], b.points[2][1]))
                             .normalized());
            expected = expected.intersected(rect);
        }
        EXPECT_EQ(device.clipVisible(), c.visible) << c.what;
        const QImage ours = coverage(device.clip());
        const QImage general = coverage(expected);
        // The tolerance below grows with the covered area: a box of 20 x 20 on the ring covers 400
        // pixels, so 24 may differ. Where nothing should be left, the allowance is the fixed 20.
        int covered = 0, differing = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 200; ++x) {
                covered += general.pixelColor(x, y).value() > 0;
                differing += ours.pixelColor(x, y).value() != general.pixelColor(x, y).value();
            }
        }
        // Flattened curves may move an edge pixel; a lost or doubled figure moves hundreds.
        EXPECT_LE(differing, 20 + covered / 100) << c.what << ": " << covered << " covered";
        // Two empty images would agree perfectly, so a case that should be visible also has to
        // cover something.
        if (c.visible) {
            EXPECT_GT(covered, 0) << c.what;
        }
        device.popClip();
        // The first clip and the boxes make boxes.size() + 1 levels; after one pop exactly
        // boxes.size() remain.
        EXPECT_EQ(device.clipDepth(), int(c.boxes.size())) << c.what;
    }
}

// Five runs are drawn but four recorded, because the bytes of g.odttf are no font. The font is
// stored as F.TTF and asked for as /f.ttf too, so the lookup of fonts ignores letter case.
TEST(XpsGlyphs, LayoutAndText)
{
    const QByteArray font = dejaVu();
    ASSERT_FALSE(font.isEmpty());
    auto r = drawPage(
        "<Glyphs FontUri=\"/F.TTF\" FontRenderingEmSize=\"9.96\" OriginX=\"10\" OriginY=\"20\" "
        "Fill=\"#000\" UnicodeString=\"{}{abc}\"/>"
        "<Glyphs FontUri=\"/f.ttf\" FontRenderingEmSize=\"10\" OriginX=\"0\" OriginY=\"0\" "
        "Fill=\"#000\" Indices=\"(2:1)72;;,50\" UnicodeString=\"ffi\"/>"
        "<Glyphs FontUri=\"/f.ttf\" FontRenderingEmSize=\"10\" OriginX=\"100\" OriginY=\"0\" "
        "Fill=\"#000\" BidiLevel=\"1\" UnicodeString=\"ab\"/>"
        "<Glyphs FontUri=\"/f.ttf\" FontRenderingEmSize=\"10\" OriginX=\"0\" OriginY=\"0\" "
        "Fill=\"#000\" UnicodeString=\"a&#x1F600;\" RenderTransform=\"0,1,-1,0,50,0\"/>"
        "<Glyphs FontUri=\"/g.odttf\" FontRenderingEmSize=\"10\" OriginX=\"0\" OriginY=\"0\" "
        "Fill=\"#000\" UnicodeString=\"x\"/>",
        {{"F.TTF", font}, {"g.odttf", "0123456789"}});
    ASSERT_EQ(r.size(), 4u);
    // A leading "{}" marks the text as literal and is dropped, which leaves the braces that follow
    // as part of the text.
    EXPECT_EQ(r[0].text, "{abc}");
    EXPECT_DOUBLE_EQ(r[0].fontSize, double(9.96f));
    // The cluster's character is its last one; the rest come from the charmap and "?".
    EXPECT_EQ(r[1].text, "fi?");
    EXPECT_EQ(r[1].glyphIds.value(0), 72);
    // Right to left: the pen moves left.
    ASSERT_EQ(r[2].positions.size(), 2);
    EXPECT_LT(r[2].positions[1].x, r[2].positions[0].x);
    // A character beyond the basic plane is one replacement character; positions are turned
    // with the whole matrix.
    EXPECT_EQ(r[3].text, QString("a\uFFFD"));
    // The matrix sends x,y to 50 - y, x. On the baseline y is 0, so the second glyph stays at 50
    // across and its advance shows up in y instead.
    EXPECT_NEAR(r[3].positions[1].x, 50, 1e-3);
    EXPECT_GT(r[3].positions[1].y, 1);
}

// The readers work along the Indices text: each returns where it stopped, so that the next can go
// on from there. A reader that finds nothing returns its input and leaves the output as it was.
TEST(XpsGlyphs, IndicesReaders)
{
    int codes = 1, glyphs = 1;
    EXPECT_STREQ(readClusterMap("(2:3)7", &codes, &glyphs), "7");
    EXPECT_EQ(codes, 2);
    EXPECT_EQ(glyphs, 3);
    int index = -1;
    EXPECT_STREQ(readGlyphIndex("x", &index), "x");
    EXPECT_EQ(index, -1);
    float advance = 0, u = 0, v = 0;
    // The three values follow their commas in the order advance, u, v, and reading stops at the
    // semicolon, which belongs to the layout loop.
    EXPECT_STREQ(readGlyphMetrics(",50,1e1,-2;", &advance, &u, &v), ";");
    EXPECT_FLOAT_EQ(advance, 50);
    EXPECT_FLOAT_EQ(u, 10);
    EXPECT_FLOAT_EQ(v, -2);
    // The value of such a number does not matter here; what counts is that all 200 digits are
    // consumed, so the tail is not read as a second number.
    const std::string longNumber(200, '1');
    float value = 0;
    EXPECT_EQ(*readIndicesNumber(longNumber.c_str(), &value), '\0');
    // Text no reader takes is skipped: the layout ends.
    gfx_text_span_t *span = layoutGlyphs(nullptr, 10, 0, 0, false, 0, "abc;;", "");
    // The face is null and the text empty, so the length comes from the Indices string alone: its
    // five characters give five glyphs, and the loop gets past each one instead of standing still.
    EXPECT_EQ(span->count, 5);
    gfx_text_span_free(span);
}

namespace {

// Returns empty bytes when the file cannot be read; the test checks both fonts before building a
// collection, which reads header bytes without testing the length.
QByteArray fontFile(const char *name)
{
    QFile f(QString("/usr/share/fonts/truetype/dejavu/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A font collection of the given programs: each program follows the header at a 4-byte
// boundary, its table offsets moved to count from the start of the collection.
QByteArray collection(const QList<QByteArray> &fonts)
{
    // Font files store numbers with the high byte first, so the shift runs from 24 down to 0
    // regardless of the machine.
    auto u32 = [](quint32 v) {
        QByteArray b(4, 0);
        for (int i = 0; i < 4; ++i)
            b[i] = char(v >> (24 - 8 * i));
        return b;
    };
    QByteArray out = "ttcf" + u32(0x10000) + u32(quint32(fonts.size()));
    QByteArray bodies;
    // The header takes 12 bytes and each font adds a 4-byte offset, so with two fonts the first
    // program starts at 20. All of the offsets have to be counted in before the first body is
    // placed.
    const int start = 12 + 4 * int(fonts.size());
    for (const QByteArray &f : fonts) {
        const quint32 base = quint32(start + bodies.size());
        out += u32(base);
        QByteArray copy = f;
        // The number of tables is a 16-bit value at byte 4 of the program. The table records
        // follow at byte 12, 16 bytes apart, with the offset 8 bytes into each; the first offset
        // is therefore at byte 20.
        const int tables = (uchar(copy[4]) << 8) | uchar(copy[5]);
        for (int i = 0; i < tables; ++i) {
            const int at = 12 + 16 * i + 8;
            const quint32 offset = quint32(uchar(copy[at])) << 24
                | quint32(uchar(copy[at + 1])) << 16 | quint32(uchar(copy[at + 2])) << 8
                | quint32(uchar(copy[at + 3]));
            // Four bytes replace four, so the program keeps its length and later records stay
            // where they are. Without the shift, FreeType would look for this face's tables at the
            // wrong places in the collection.
            copy.replace(at, 4, u32(offset + base));
        }
        bodies += copy;
        // Padding keeps the next base a multiple of 4; start already is one.
        while (bodies.size() % 4)
            bodies += '\0';
    }
    return out + bodies;
}

// The style name FreeType reads from face 0 of a program, and its face count.
QPair<QString, long> styleOf(const QByteArray &program)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // Stays an empty name and zero faces when FreeType cannot open the program, so the comparison
    // in the test fails plainly instead of crashing.
    QPair<QString, long> result;
    if (FT_Init_FreeType(&library) == 0
        && FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte *>(program.constData()),
                              FT_Long(program.size()), 0, &face)
            == 0) {
        // The name is copied out before the face is released, since FreeType owns the string.
        // Likewise the program bytes must stay valid while the face is open, because FreeType
        // reads them in place.
        result = {QString::fromUtf8(face->style_name), face->num_faces};
        FT_Done_Face(face);
    }
    // Released after the face, because closing the library also frees what still belongs to it.
    if (library)
        FT_Done_FreeType(library);
    return result;
}

} // namespace

// A face "#N" of a collection is laid out and drawn from that face: the document receives
// a program of the face alone, and the first face stays the collection's first.
TEST(XpsGlyphs, CollectionFaceIsTheFaceDrawn)
{
    const QByteArray book = fontFile("DejaVuSans.ttf"), bold = fontFile("DejaVuSans-Bold.ttf");
    ASSERT_FALSE(book.isEmpty());
    ASSERT_FALSE(bold.isEmpty());
    // The first arg call fills %1 with the face suffix and the second fills %2 with the baseline.
    // Face numbers count from 0, so "#1" means the bold program, and no suffix means the book one.
    const QByteArray run = "<Glyphs FontUri=\"/f.ttc%1\" FontRenderingEmSize=\"10\" OriginX=\"0\" "
                           "OriginY=\"%2\" Fill=\"#000\" UnicodeString=\"Hello\"/>";
    Parts parts = documentParts({QString(run).arg("#1").arg(10).toUtf8()
                                 + QString(run).arg("").arg(30).toUtf8()
                                 + QString(run).arg("#1").arg(50).toUtf8()});
    setPart(parts, "f.ttc", collection({book, bold}));
    Opened o(parts);
    ASSERT_TRUE(o.ok);
    const auto records = o.page(0);
    ASSERT_EQ(records.size(), 3u);
    const auto faces = o.doc.faces();
    // Three runs but two faces: the first and third name the same face and must share one program.
    // Drawing the book face between them checks that the reuse goes by face and not merely by the
    // last one used.
    ASSERT_EQ(faces.size(), 2u);
    for (size_t i = 0; i < records.size(); ++i) {
        ASSERT_GE(records[i].fontIndex, 0);
        ASSERT_LT(size_t(records[i].fontIndex), faces.size());
        const auto style = styleOf(faces[size_t(records[i].fontIndex)].program);
        // Only the middle run uses the collection's first face. That one arrives with the whole
        // collection, so FreeType counts two faces, while the bold face was taken out as a program
        // of its own and counts one.
        EXPECT_EQ(style.first, i == 1 ? "Book" : "Bold") << i;
        EXPECT_EQ(style.second, i == 1 ? 2 : 1) << i;
    }
    // Damaged collections stay as they are.
    package_part_t *part = package_part_create("/f.ttc", 16);
    // The header announces two faces but ends after the first offset: two would need 12 + 8 = 20
    // bytes and there are 16. The length is passed explicitly because the literal contains zero
    // bytes.
    std::memcpy(part->data, "ttcf\0\1\0\0\0\0\0\2\0\0\0\x10", 16);
    EXPECT_FALSE(extractCollectionFace(part, 1));
    EXPECT_EQ(part->length, 16);
    package_part_free(part);
}

// The key for such a font is the GUID in the part's own file name. The test scrambles a real font
// by hand, then checks that the loader restores it and that it leaves alone what has no key or is
// too short.
TEST(XpsGlyphs, ObfuscatedFonts)
{
    const QByteArray font = dejaVu();
    // The first 32 bytes are altered below, so the font must have at least that many.
    ASSERT_GE(font.size(), 32);
    const QByteArray guid = "30330696-415B-12D7-BA42-7D6CA10FDD1E";
    QByteArray digits = QByteArray(guid).replace("-", "");
    QByteArray obfuscated = font;
    // The 16 key bytes are applied in reverse to two blocks: key byte 0 changes bytes 15 and 31,
    // key byte 15 changes bytes 0 and 16. XOR undoes itself, so the same step that scrambles also
    // restores.
    for (int i = 0; i < 16; ++i) {
        const char key = char(QByteArray::fromHex(digits.mid(2 * i, 2)).at(0));
        obfuscated[15 - i] = char(obfuscated[15 - i] ^ key);
        obfuscated[31 - i] = char(obfuscated[31 - i] ^ key);
    }
    const QByteArray run = "<Glyphs FontUri=\"/Resources/%1.odttf\" FontRenderingEmSize=\"10\" "
                           "OriginX=\"0\" OriginY=\"10\" Fill=\"#000\" UnicodeString=\"x\"/>";
    auto r = drawPage(QString(run).arg(QString(guid)).toUtf8(),
                      {{"Resources/" + guid + ".odttf", obfuscated}});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].text, "x");
    // The same bytes under a name without a GUID reach FreeType unchanged and fail.
    EXPECT_TRUE(
        drawPage(QString(run).arg("plain").toUtf8(), {{"Resources/plain.odttf", obfuscated}})
            .empty());
    // The name holds a valid GUID, so it is the length that stops the change: 10 bytes are fewer
    // than the 32 the key covers, and writing there would run past the data.
    package_part_t *tiny = package_part_create("/x/" + guid + ".odttf", 10);
    std::memset(tiny->data, 7, 10);
    deobfuscateFont(tiny);
    EXPECT_EQ(tiny->data[0], 7);
    package_part_free(tiny);
}
