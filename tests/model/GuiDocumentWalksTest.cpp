// Document walks with a fake page loader: search of the whole document, page deletion,
// moves and rotation, image export with its failures, permission bits, the undo order.

#include "GuiTestApp.h"

#include "model/Document.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The casts are needed because gfx_rect_t holds floats and brace initialisation does not allow
// narrowing from double. The box starts at the origin, so box(100, 100) covers a whole 100 by 100
// page.
gfx_rect_t box(double w, double h)
{
    return {0, 0, float(w), float(h)};
}

// Builds one Text shape holding the page's word from a table, as a reader would.
class FakeLoader : public PageLoader
{
public:
    // Keeps a reference to the document, so the document has to be declared before the loader and
    // outlive it.
    FakeLoader(Document &doc, QStringList words)
        : m_doc(doc)
        , m_words(std::move(words))
    {
    }
    // Counts the call first and checks afterwards, so a request for a loaded page or for a number
    // outside the word table still raises calls. It adds the shapes but does not set the page's
    // loaded flag itself.
    void loadPage(int slot, int pageNumber, bool notify) override
    {
        Q_UNUSED(notify);
        ++calls;
        DocPage *p = m_doc.page(slot);
        if (!p || p->loaded || pageNumber < 0 || pageNumber >= m_words.size())
            return;
        // The word goes in first and the square second on each page, so a shape index taken from
        // one page fits the same shape on another.
        PdfShape s(PdfShape::Text, Qt::black, m_words.at(pageNumber), QRectF(10, 10, 50, 12));
        s.setRect(QRectF(10, 10, 50, 12));
        p->addShape(s, false);
        PdfShape r(PdfShape::Path);
        QPainterPath path;
        // Spans 5 to 25 in both directions. The export test samples its colour inside this square,
        // and with no pen there is no outline to disturb the sample.
        path.addRect(5, 5, 20, 20);
        r.setPath(path);
        r.setRect(QRectF(5, 5, 20, 20));
        r.m_brush = QBrush(Qt::red);
        r.m_pen = QPen(Qt::NoPen);
        p->addShape(r, false);
    }
    int calls = 0;

private:
    Document &m_doc;
    QStringList m_words;
};

// A document of lettered pages (page ids in letter order) for move and delete checks.
QString order(const Document &doc)
{
    // Page id 0 becomes 'A', 1 becomes 'B' and so on. The id stays with its page, so the string
    // shows where each original page ended up.
    QString s;
    for (int i = 0; i < doc.pageCount(); ++i)
        s += QChar('A' + doc.page(i)->pageId);
    return s;
}

void addPages(Document &doc, int n)
{
    for (int i = 0; i < n; ++i)
        doc.addPage(100, 100, box(100, 100));
}

} // namespace

SCRIVET_TEST_KIND("GuiDocumentWalks", "gui", 120);

TEST(GuiDocumentWalks, SearchAllBuildsMissingPagesAndReleasesThem)
{
    ensureGuiApp();
    Document doc(nullptr, 600, 800, QString());
    addPages(doc, 6);
    doc.layoutPages(false);
    FakeLoader loader(doc, {"alpha", "beta", "Gamma ray", "delta", "epsilon", "gamma"});
    doc.pageLoaded(1); // already loaded, empty: searched as it is
    // The spy has to exist before the search runs, since it records only signals emitted after its
    // construction.
    QSignalSpy spy(&doc, &Document::searchRes);
    doc.searchAll(nullptr, &loader, true, "gamma", false);
    // Pages 2 and 5 hold the word, and each reports its hits in its own signal. "Gamma ray"
    // matches "gamma", so this call ignores case and accepts part of a text.
    ASSERT_EQ(spy.count(), 2);
    const auto first = spy.at(0).at(0).value<QList<search_st_t>>();
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first.first().page, 2);
    EXPECT_EQ(first.first().text, "Gamma ray");
    // The hits are kept by page and place; no page the search built stays in memory.
    for (int i = 0; i < 6; ++i) {
        // Page 1 was marked loaded before the search and has to stay so; the other five must be
        // back in the unloaded state they started in.
        const DocPage *p = doc.page(i);
        EXPECT_EQ(p->loaded, i == 1) << i;
        EXPECT_FALSE(p->suspended) << i;
        EXPECT_TRUE(p->shapes.isEmpty()) << i;
    }
    // Six pages less the one already loaded: the loader is asked once for each missing page.
    EXPECT_EQ(loader.calls, 5);
    // Showing a hit reads its page again.
    doc.showSearchResult(5, first.first().index, "gamma", false, &loader);
    EXPECT_TRUE(doc.page(5)->loaded);
    EXPECT_FALSE(doc.page(5)->shapes.isEmpty());
}

TEST(GuiDocumentWalks, DeletingAndMovingPagesByTable)
{
    ensureGuiApp();
    // One row per operation: the pages to start with, the call to run, and the page letters
    // expected afterwards.
    struct Case
    {
        const char *what;
        int pages;
        std::function<void(Document &)> run;
        QString expected;
    };
    // Page numbers are counted in two ways here. deletePageRange(1, 9) on ABCDE leaves A, so it
    // counts from 0 and cuts the end to the last page. movePageRange counts from 1: (1, 2, 5) puts
    // A and B behind page 5, and (4, 5, 1) puts D and E in front of page 1. A range moved onto
    // itself returns -1 and changes nothing.
    const QList<Case> cases = {
        {"delete 1 2 4", 6,
         [](Document &d) {
             // The indexes refer to the order before the call: 1, 2 and 4 of ABCDEF are B, C and
             // E. Removing them one by one from the front without adjusting would hit other pages.
             d.deletePages({1, 2, 4});
         },
         "ADF"},
        {"delete range", 5, [](Document &d) { d.deletePageRange(1, 9); }, "A"},
        {"delete bad", 3, [](Document &d) { d.deletePages({7}); }, "ABC"},
        {"move 0 1 to 3", 5,
         [](Document &d) {
             // The target is also an index in the old order. Moving forward, the pages land behind
             // the page that stood there: D was at 3, so A and B follow D.
             d.movePages({0, 1}, 3);
         },
         "CDABE"},
        {"move bad entries", 5,
         [](Document &d) {
             // Entries -4 and 99 are dropped, and the target 42 is cut to the last place, so just
             // A moves, to the end.
             d.movePages({-4, 0, 99}, 42);
         },
         "BCDEA"},
        {"range 1 2 5", 5, [](Document &d) { EXPECT_EQ(d.movePageRange(1, 2, 5), 0); }, "CDEAB"},
        {"range 4 5 1", 5, [](Document &d) { d.movePageRange(4, 5, 1); }, "DEABC"},
        {"range no effect", 3, [](Document &d) { EXPECT_EQ(d.movePageRange(2, 2, 2), -1); }, "ABC"},
    };
    for (const Case &c : cases) {
        Document doc(nullptr, 600, 800, QString());
        addPages(doc, c.pages);
        doc.layoutPages(false);
        c.run(doc);
        EXPECT_EQ(order(doc), c.expected) << c.what;
        // Deleting pages can leave the current index past the end, so it has to be brought back
        // into range.
        EXPECT_LT(doc.currentPage(), doc.pageCount()) << c.what;
        // Unlike the id, position must be renumbered after each change so that it equals the
        // page's index.
        for (int i = 0; i < doc.pageCount(); ++i)
            EXPECT_EQ(doc.page(i)->position, i) << c.what;
    }
}

TEST(GuiDocumentWalks, RotationTurnsGeometryAndDefersShapes)
{
    ensureGuiApp();
    Document doc(nullptr, 600, 800, QString());
    // Unequal sides and an off-centre crop box make a wrong direction or swapped axes visible in
    // the numbers.
    doc.addPage(200, 100, gfx_rect_t {10, 20, 150, 90});
    doc.layoutPages(false);
    doc.rotatePages(0, 0, 0); // a quarter clockwise
    DocPage *p = doc.page(0);
    EXPECT_DOUBLE_EQ(p->pageWidth, 100);
    EXPECT_DOUBLE_EQ(p->pageHeight, 200);
    // A clockwise quarter turn maps a point to (100 - y, x), 100 being the old height. The y range
    // 20 to 90 becomes x from 10 to 80, and the x range 10 to 150 becomes the y range.
    EXPECT_EQ(p->cropBox.x0, 10);
    EXPECT_EQ(p->cropBox.y0, 10);
    EXPECT_EQ(p->cropBox.x1, 80);
    EXPECT_EQ(p->cropBox.y1, 150);
    // The page size and crop box turn at once, while the angle still owed to the shapes is kept
    // here in degrees.
    EXPECT_EQ(p->pendingRotation, 90);
    // The end index 5 lies beyond the single page and is tolerated. Mode 2 turns back by a
    // quarter, so the pending angle cancels to 0 and the width returns to 200.
    doc.rotatePages(0, 5, 2);
    EXPECT_EQ(p->pendingRotation, 0);
    EXPECT_DOUBLE_EQ(p->pageWidth, 200);
}

TEST(GuiDocumentWalks, ExportWritesFilesAndReportsFailures)
{
    ensureGuiApp();
    Document doc(nullptr, 600, 800, QString());
    addPages(doc, 3);
    doc.layoutPages(false);
    FakeLoader loader(doc, {"a", "b", "c"});
    QTemporaryDir dir;
    // The export appends "_", an index and the extension. Pages are passed counted from 1 but
    // files are numbered from 0, so pages 1 to 3 give scan_0.png to scan_2.png.
    const QString base = dir.filePath("scan");
    EXPECT_TRUE(
        doc.exportImages(base, "png", 1, 3, 2.0, 0, 90, 96, false, false, true, &loader, true));
    for (int i = 0; i < 3; ++i) {
        const QImage img(base + "_" + QString::number(i) + ".png");
        ASSERT_FALSE(img.isNull()) << i;
        EXPECT_EQ(img.size(), QSize(200, 200));
        // At scale 2 the pixel (20, 20) is the page point (10, 10), inside the red square.
        EXPECT_EQ(img.pixelColor(20, 20), QColor(Qt::red)); // built for the export
        EXPECT_FALSE(doc.page(i)->loaded); // and released again
    }
    EXPECT_TRUE(
        doc.exportImages(base, "bmp", 1, 1, 1.0, 0, 90, 96, false, false, true, &loader, true));
    EXPECT_TRUE(doc.exportImages(base + "z1", "png", 1, 1, 1.0, 0, 90, 96, false, false, true,
                                 &loader, true));
    // Both sides are converted to one format first, because images of different formats do not
    // compare equal. The "z1" base keeps this scale 1 export apart from the scale 2 file
    // scan_0.png.
    EXPECT_EQ(QImage(base + "_0.bmp").convertToFormat(QImage::Format_RGB32),
              QImage(base + "z1_0.png").convertToFormat(QImage::Format_RGB32));
    // JPEG at quality 90 reads back within 30 dB of the lossless export.
    EXPECT_TRUE(
        doc.exportImages(base, "jpg", 2, 2, 1.0, 0, 90, 96, false, false, true, &loader, true));
    EXPECT_TRUE(doc.exportImages(base + "z1", "png", 2, 2, 1.0, 0, 90, 96, false, false, true,
                                 &loader, true));
    const QImage jpg = QImage(base + "_1.jpg").convertToFormat(QImage::Format_RGB32);
    const QImage png = QImage(base + "z1_1.png").convertToFormat(QImage::Format_RGB32);
    // The pixel loop below reads a fixed 100 by 100 area from both images, so a wrong size has to
    // stop the test here.
    ASSERT_EQ(jpg.size(), QSize(100, 100));
    ASSERT_EQ(png.size(), jpg.size());
    double sq = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            const QRgb p = jpg.pixel(x, y), q = png.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                sq += d * d;
        }
    }
    // Mean squared error over 100 x 100 pixels with three channels each.
    const double mse = sq / (100.0 * 100 * 3);
    // 30 dB allows a mean squared error of up to 255 * 255 / 1000, about 65. Identical images give
    // 0, which cannot be divided by, so 99 takes the place of the result.
    EXPECT_GE(mse > 0 ? 10 * std::log10(255.0 * 255 / mse) : 99, 30.0);
    // Transparent export: alpha 0 off the shapes.
    EXPECT_TRUE(doc.exportImages(base + "t", "png", 1, 1, 1.0, 0, 90, 96, false, true, false,
                                 &loader, true));
    // Point (80, 80) lies outside both the square, which ends at 25, and the text box, which ends
    // at (60, 22).
    EXPECT_EQ(QImage(base + "t_0.png").pixelColor(80, 80).alpha(), 0);

    const QString missing = dir.filePath("no/such/folder/x");
    EXPECT_FALSE(
        doc.exportImages(missing, "png", 1, 1, 1.0, 0, 90, 96, false, false, true, &loader, true));
    EXPECT_FALSE(QFile::exists(missing + "_0.png"));
}

TEST(GuiDocumentWalks, MultiPageTiffThatFailsToAppendLeavesNothing)
{
    ensureGuiApp();
    // Creates real files at each step, so that anything the export fails to remove shows up in the
    // folder listing at the end.
    struct FakeTiff : TiffSink
    {
        bool bmpToTiff(const QString &bmp, const QString &tiff, int compression, int) override
        {
            compressions << compression;
            // QFile::copy does not overwrite, so this reports failure if the target already
            // exists.
            return QFile::copy(bmp, tiff);
        }
        bool open(const QString &path, int) override
        {
            output = path;
            // Creates the file; the temporary QFile closes it again at the end of the statement.
            return QFile(path).open(QIODevice::WriteOnly);
        }
        bool appendFile(const QString &path) override { return !path.endsWith("1.tif"); }
        bool close() override { return true; }
        QList<int> compressions;
        QString output;
    } tiff;
    Document doc(nullptr, 600, 800, QString());
    addPages(doc, 3);
    doc.layoutPages(false);
    FakeLoader loader(doc, {"a", "b", "c"});
    // The sink is a local object declared before the document, so it is still alive when the
    // document is destroyed.
    doc.setTiffSink(&tiff);
    QTemporaryDir dir;
    const QString base = dir.filePath("out");
    EXPECT_FALSE(
        doc.exportImages(base, "tif", 1, 3, 1.0, 3, 90, 0, true, false, false, &loader, true));
    // Three entries show that each page was converted, even though the export as a whole failed.
    EXPECT_EQ(tiff.compressions, (QList<int> {4, 4, 4}));
    // The output is built beside the target and never reaches it; no page file, BMP or
    // temporary folder stays behind.
    EXPECT_EQ(QFileInfo(tiff.output).absoluteDir().absolutePath() == dir.path(), false);
    // Hidden entries are listed too, so a leftover whose name starts with a dot would also be
    // found.
    EXPECT_TRUE(QDir(dir.path())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
}

TEST(GuiDocumentWalks, PermissionsAndUndoOrder)
{
    ensureGuiApp();
    Document doc(nullptr, 600, 800, QString());
    doc_properties_t props;
    props.print = props.copy = props.highPrint = true;
    doc.setPermissions(props);
    // The three flags give three bits: 0x004 for print, 0x010 for copy and 0x800 for high-quality
    // print.
    EXPECT_EQ(doc.permissions(), 0x814);

    EXPECT_FALSE(doc.canUndo());
    addPages(doc, 3);
    DocPage *a = doc.page(0);
    DocPage *b = doc.page(1);
    // The signals are emitted by hand in place of real edits; the document builds its undo and
    // redo order from the page ids they carry.
    emit a->addUndo(a->pageId);
    emit b->addUndo(b->pageId);
    emit a->addRedo(a->pageId);
    // Gives page b a redo record of its own, so that clearing the page stacks can be told from
    // clearing the document's order.
    b->redoStack.push(undo_st_t());
    EXPECT_TRUE(doc.canUndo());
    EXPECT_TRUE(doc.canRedo());
    // A new edit drops the redo order and every page's redo records.
    emit b->addUndo(b->pageId);
    EXPECT_FALSE(doc.canRedo());
    EXPECT_TRUE(b->redoStack.isEmpty());
    // Repeated ids are kept, one per edit, and the earlier redo signal took nothing out of the
    // undo order.
    EXPECT_EQ(doc.undoPages(), (QVector<int> {a->pageId, b->pageId, b->pageId}));
    // Ids survive moves and go with their page when it is deleted.
    doc.movePages({0}, 2);
    EXPECT_EQ(doc.pageIndexById(a->pageId), 2);
    // After the move the order is b, c, a, so index 0 is page b. Both its entries go, and the
    // pointer b must not be used from here on.
    doc.deletePages({0});
    EXPECT_EQ(doc.undoPages(), QVector<int> {a->pageId});

    // Copy takes the selected and current shapes of the current page.
    doc.gotoPage(1);
    DocPage *c = doc.page(doc.currentPage());
    PdfShape s1(PdfShape::Path), s2(PdfShape::Path);
    c->addShape(s1, false);
    // The second argument decides the outcome: s2, added with true, is copied, and s1, added with
    // false, is left out.
    c->addShape(s2, true);
    emit c->isCopyToClipboard();
    ASSERT_EQ(doc.clipboard().size(), 1);
    EXPECT_EQ(doc.clipboard().first().m_name, s2.m_name);
}
