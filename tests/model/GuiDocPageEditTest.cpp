// Editing page objects on a DocPage with real mouse events: selection, moves (one undo step
// each), resizing past the opposite edge, the rubber band, Ctrl-click, the drag delay, the
// tools, the setters of a mixed selection, deletion and its redo, paste at another zoom and
// the undo copies of a turned page.

#include "GuiTestApp.h"

#include "model/Document.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

PdfShape rectPath(double x, double y, double w, double h)
{
    PdfShape s(PdfShape::Path, Qt::black);
    QPainterPath path;
    path.addRect(x, y, w, h);
    s.setPath(path);
    s.m_pen = QPen(Qt::black, 0);
    s.m_brush = QBrush(Qt::blue);
    s.updateBoundsFromPath();
    return s;
}

PdfShape textShape(double x, double y)
{
    PdfShape s(PdfShape::Text, Qt::black, "Hello", QRectF(x, y, 60, 12));
    s.m_pageRect = QRectF(x, y, 60, 12);
    s.m_fontSize = 12;
    for (int i = 0; i < 5; ++i) {
        glyph_pos_t g;
        g.x = x + 12 * i;
        g.y = y + 10;
        g.bitmapTop = 9;
        g.bitmapRows = 10;
        g.bitmapWidth = 8;
        s.m_glyphs.append(g);
        s.m_glyphIds.append(i + 1);
    }
    s.m_boundsPending = false;
    return s;
}

PdfShape imageShape(double x, double y)
{
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::green);
    PdfShape s(PdfShape::Image, QColor(), QString(), QRectF(x, y, 40, 20));
    s.setImage(image);
    s.m_pageRect = QRectF(x, y, 40, 20);
    return s;
}

struct AppFirst
{
    AppFirst() { ensureGuiApp(); }
};

struct Fixture : AppFirst
{
    Document doc {nullptr, 600, 800, QString()};
    DocPage *page = nullptr;
    std::unique_ptr<QSignalSpy> undoSpy;

    // Path at 0, text at 1, image at 2; zoom 1, no drag delay.
    Fixture()
    {
        doc.setMouseMoveTime(0);
        doc.addPage(400, 300, {0, 0, 400, 300});
        page = doc.page(0);
        PdfShape a = rectPath(20, 20, 50, 40);
        PdfShape b = textShape(150, 30);
        PdfShape c = imageShape(250, 100);
        page->addShape(a, false);
        page->addShape(b, false);
        page->addShape(c, false);
        doc.pageLoaded(0);
        doc.activatePage(0);
        page->resize(400, 300);
        undoSpy = std::make_unique<QSignalSpy>(page, &DocPage::addUndo);
    }

    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::mousePress(page, Qt::LeftButton, mods, from);
        QTest::mouseMove(page, (from + to) / 2);
        QTest::mouseMove(page, to);
        QTest::mouseRelease(page, Qt::LeftButton, mods, to);
    }
    QPoint centre(int i) const { return page->shapes.at(i).m_hitRect.center(); }
};

} // namespace

SCRIVET_TEST_KIND("GuiDocPageEdit", "gui", 120);

TEST(GuiDocPageEdit, EveryMoveIsOneStepAndUndoesExactly)
{
    Fixture f;
    const QRectF before = f.page->shapes.at(0).m_pageRect;
    // A click without a move selects and pushes nothing.
    f.drag(f.centre(0), f.centre(0));
    EXPECT_EQ(f.undoSpy->count(), 0);
    EXPECT_TRUE(f.page->shapes.at(0).m_selected);
    // Two moves of the same current shape: two steps, each undoing one move.
    f.drag(f.centre(0), f.centre(0) + QPoint(30, 10));
    f.drag(f.centre(0), f.centre(0) + QPoint(5, 5));
    ASSERT_EQ(f.undoSpy->count(), 2);
    EXPECT_EQ(f.undoSpy->last().at(0).toInt(), f.page->pageId);
    EXPECT_NEAR(f.page->shapes.at(0).m_pageRect.x(), before.x() + 35, 1.01);
    f.doc.undo();
    EXPECT_NEAR(f.page->shapes.at(0).m_pageRect.x(), before.x() + 30, 1.01);
    f.doc.undo();
    EXPECT_EQ(f.page->shapes.at(0).m_pageRect, before);
    f.doc.redo();
    f.doc.redo();
    EXPECT_NEAR(f.page->shapes.at(0).m_pageRect.x(), before.x() + 35, 1.01);
}

TEST(GuiDocPageEdit, ResizePastTheOppositeEdgeNeverInverts)
{
    Fixture f;
    f.drag(f.centre(2), f.centre(2)); // select the image
    const PdfShape &img = f.page->shapes.at(2);
    // Bottom-right handle far up and left, past the top-left corner.
    const QPoint handle = img.handleBottomRight().center();
    f.drag(handle, handle - QPoint(200, 200));
    const PdfShape &after = f.page->shapes.at(2);
    EXPECT_GT(after.m_rect.width(), 0);
    EXPECT_GT(after.m_rect.height(), 0);
    EXPECT_GT(after.m_pageRect.width(), 0);
    EXPECT_EQ(f.undoSpy->count(), 1);
    // A path resized to a line's width keeps finite geometry.
    f.drag(f.centre(0), f.centre(0));
    const QPoint right = f.page->shapes.at(0).handleRightMiddle().center();
    f.drag(right, right - QPoint(500, 0));
    const QRectF r = f.page->shapes.at(0).m_pageRect;
    EXPECT_TRUE(std::isfinite(r.width()) && r.width() > 0);
    f.doc.undo();
    f.doc.undo();
    EXPECT_EQ(f.page->shapes.at(2).m_pageRect, QRectF(250, 100, 40, 20));
}

// The selected shape's handles come first: dragging the image's corner handle, which a later
// path covers, resizes the image and leaves the path where it was. The image's clip (its
// own box, as files clip pictures) stretches with it, so the page shows it whole as the
// saved file does.
TEST(GuiDocPageEdit, HandleOfTheSelectedShapeWinsOverAShapeAbove)
{
    Fixture f;
    QPainterPath box;
    box.addRect(250, 100, 40, 20);
    f.page->shapes[2].setClipPath(box);
    PdfShape cover = rectPath(280, 110, 30, 30); // over the image's bottom-right corner
    f.page->addShape(cover, false);
    const QRectF coverBefore = f.page->shapes.at(3).m_pageRect;
    f.drag(QPoint(255, 105), QPoint(255, 105)); // select the image by its free corner
    ASSERT_EQ(f.page->currentIndex, 2);
    const QPoint handle = f.page->shapes.at(2).handleBottomRight().center();
    ASSERT_EQ(f.page->shapeAt(handle), 3);
    f.drag(handle, handle + QPoint(20, 10));
    EXPECT_EQ(f.page->shapes.at(3).m_pageRect, coverBefore);
    EXPECT_NEAR(f.page->shapes.at(2).m_pageRect.width(), 60, 1.01);
    EXPECT_NEAR(f.page->shapes.at(2).m_pageRect.height(), 30, 1.01);
    EXPECT_EQ(f.undoSpy->count(), 1);
    const PdfShape &image = f.page->shapes.at(2);
    const QRectF clip = image.m_clipPath.boundingRect(),
                 pageClip = image.m_pageClipPath.boundingRect();
    for (const auto &[a, b] :
         {std::pair {clip, image.m_rect}, std::pair {pageClip, image.m_pageRect}}) {
        EXPECT_NEAR(a.left(), b.left(), 0.01);
        EXPECT_NEAR(a.top(), b.top(), 0.01);
        EXPECT_NEAR(a.width(), b.width(), 0.01);
        EXPECT_NEAR(a.height(), b.height(), 0.01);
    }
}

TEST(GuiDocPageEdit, BandCtrlClickAndDragDelay)
{
    Fixture f;
    const QRect hit = f.page->shapes.at(0).m_hitRect;
    // A band over half the shape selects nothing; exactly its hit rectangle selects it.
    f.drag(hit.topLeft() - QPoint(1, 1), hit.center());
    EXPECT_FALSE(f.page->shapes.at(0).m_selected);
    // (A press on the corner itself would grab the shape: the band is set as a drag from
    // outside would leave it.)
    f.page->rubberBand = hit;
    EXPECT_FALSE(f.page->selectInRubberBand());
    EXPECT_TRUE(f.page->shapes.at(0).m_selected);
    // Ctrl-click adds and removes.
    f.doc.setControlPressed(true);
    f.drag(f.centre(2), f.centre(2), Qt::ControlModifier);
    EXPECT_TRUE(f.page->shapes.at(2).m_selected);
    EXPECT_TRUE(f.page->shapes.at(0).m_selected);
    f.drag(f.centre(2), f.centre(2), Qt::ControlModifier);
    EXPECT_FALSE(f.page->shapes.at(2).m_selected);
    f.doc.setControlPressed(false);
    // Within the drag delay a move does nothing.
    f.doc.setMouseMoveTime(150);
    const QRectF before = f.page->shapes.at(1).m_pageRect;
    f.drag(f.centre(1), f.centre(1) + QPoint(40, 0));
    EXPECT_EQ(f.page->shapes.at(1).m_pageRect, before);
    EXPECT_EQ(f.undoSpy->count(), 0);

    // A quick click and a new press: the click's delay ending during the press does not let
    // it drag early. (Checked only while the press is younger than its own delay, which a
    // busy machine may not keep.)
    f.doc.setMouseMoveTime(1000);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(f.page, Qt::LeftButton, {}, f.centre(1));
    QTest::qWait(400);
    QTest::mousePress(f.page, Qt::LeftButton, {}, f.centre(1));
    const qint64 pressedAt = clock.elapsed();
    while (clock.elapsed() < 1150)
        QTest::qWait(20);
    if (clock.elapsed() - pressedAt < 950) {
        EXPECT_FALSE(f.page->dragEnabled);
    }
    QTest::mouseRelease(f.page, Qt::LeftButton, {}, f.centre(1));
}

// Shift-click extends and trims the selection as Ctrl-click does, with no key reported by
// the window, only the click's own modifier.
TEST(GuiDocPageEdit, ShiftClickExtendsTheSelection)
{
    Fixture f;
    f.drag(f.centre(0), f.centre(0));
    f.drag(f.centre(2), f.centre(2), Qt::ShiftModifier);
    EXPECT_TRUE(f.page->shapes.at(0).m_selected);
    EXPECT_TRUE(f.page->shapes.at(2).m_selected);
    f.drag(f.centre(0), f.centre(0), Qt::ShiftModifier);
    EXPECT_FALSE(f.page->shapes.at(0).m_selected);
    EXPECT_TRUE(f.page->shapes.at(2).m_selected);
    // A plain click starts a new selection.
    f.drag(f.centre(1), f.centre(1));
    EXPECT_FALSE(f.page->shapes.at(2).m_selected);
    EXPECT_TRUE(f.page->shapes.at(1).m_selected);
}

TEST(GuiDocPageEdit, TextSettersLeaveOtherShapesOfAMixedSelection)
{
    Fixture f;
    f.page->selectAllShapes();
    f.page->setCurrentShape(1);
    const QRectF image = f.page->shapes.at(2).m_pageRect;
    const QRectF path = f.page->shapes.at(0).m_pageRect;
    f.doc.setSelectedFontSize(24);
    f.doc.setSelectedBold(true);
    EXPECT_EQ(f.page->shapes.at(2).m_pageRect, image);
    EXPECT_EQ(f.page->shapes.at(0).m_pageRect, path);
    EXPECT_DOUBLE_EQ(f.page->shapes.at(1).m_fontSize, 24);
    // Geometry: a width of zero or less changes nothing and records nothing.
    const int steps = int(f.undoSpy->count());
    f.doc.changeShapeRect(PdfShape::AlignWidth, -5);
    EXPECT_EQ(f.undoSpy->count(), steps);
    EXPECT_EQ(f.page->shapes.at(2).m_pageRect, image);
    f.doc.changeShapeRect(PdfShape::AlignX, 10);
    EXPECT_DOUBLE_EQ(f.page->shapes.at(2).m_pageRect.x(), 10);
    f.doc.undo();
    EXPECT_EQ(f.page->shapes.at(2).m_pageRect, image);
}

TEST(GuiDocPageEdit, DeletionRedoesAndPasteTakesThePageZoom)
{
    Fixture f;
    const QStringList names
        = {f.page->shapes.at(0).m_name, f.page->shapes.at(1).m_name, f.page->shapes.at(2).m_name};
    f.page->shapes[0].m_selected = true;
    f.page->shapes[2].m_selected = true;
    f.doc.cutSelection();
    ASSERT_EQ(f.page->shapes.size(), 1);
    EXPECT_EQ(f.doc.clipboard().size(), 2);
    f.doc.undo();
    ASSERT_EQ(f.page->shapes.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.page->shapes.at(i).m_name, names.at(i));
    f.doc.redo();
    EXPECT_EQ(f.page->shapes.size(), 1);
    f.doc.undo();
    // Paste at zoom 2: the copies made at zoom 1 are drawn at zoom 2.
    f.page->setZoom(2.0, false, true, false);
    f.doc.isPasteFromClipboard();
    ASSERT_EQ(f.page->shapes.size(), 5);
    const PdfShape &pasted = f.page->shapes.at(4);
    EXPECT_DOUBLE_EQ(pasted.m_zoom, 2.0);
    EXPECT_EQ(pasted.m_rect, QRectF(500, 200, 80, 40));
    f.doc.undo();
    EXPECT_EQ(f.page->shapes.size(), 3);
    // deleteShapeForNo refuses a shape without annotation number.
    f.page->deleteShapeForNo(0);
    EXPECT_EQ(f.page->shapes.size(), 3);
}

// Copies pasted onto the page they were copied from land beside the originals, a step
// further down and right with each paste; on another page they keep their places, and a
// cut pasted back lands where it was.
TEST(GuiDocPageEdit, PasteOntoTheSourcePageIsOffset)
{
    Fixture f;
    f.doc.addPage(400, 300, {0, 0, 400, 300});
    f.doc.pageLoaded(1);
    f.doc.activatePage(0);
    const QRectF path = f.page->shapes.at(0).m_pageRect;
    const QRectF image = f.page->shapes.at(2).m_pageRect;
    f.page->shapes[0].m_selected = true;
    f.page->shapes[2].m_selected = true;
    f.doc.copySelection();
    ASSERT_EQ(f.doc.clipboard().size(), 2);
    const double step = Document::kPasteOffset;
    for (int paste = 1; paste <= 2; ++paste) {
        f.doc.isPasteFromClipboard();
        ASSERT_EQ(f.page->shapes.size(), 3 + 2 * paste);
        const QPointF by(step * paste, step * paste);
        EXPECT_EQ(f.page->shapes.at(1 + 2 * paste).m_pageRect, path.translated(by));
        EXPECT_EQ(f.page->shapes.at(2 + 2 * paste).m_pageRect, image.translated(by));
    }
    EXPECT_EQ(f.doc.clipboard().at(0).m_pageRect, path) << "the clipboard itself stays";

    f.doc.activatePage(1);
    DocPage *other = f.doc.page(1);
    f.doc.isPasteFromClipboard();
    ASSERT_EQ(other->shapes.size(), 2);
    EXPECT_EQ(other->shapes.at(0).m_pageRect, path);
    EXPECT_EQ(other->shapes.at(1).m_pageRect, image);

    // A cut of the first paste goes back where it was.
    f.doc.activatePage(0);
    f.page->unSelectShapes();
    f.page->shapes[3].m_selected = true;
    f.doc.cutSelection();
    f.doc.isPasteFromClipboard();
    EXPECT_EQ(f.page->shapes.last().m_pageRect, path.translated(step, step));
}

// Bold shows for a run whose font is bold by its PDF name or by its face; the synthetic bold
// of coloured text is outlined in the text's colour, also when the colour changes later.
TEST(GuiDocPageEdit, BoldFromTheFontAndOutlineInTheTextColour)
{
    Fixture f;
    const QString fonts = testsupport::binDir() + "/fonts/";
    const struct
    {
        const char *name; // the font's name in the file
        const char *face;
        bool bold;
    } rows[] = {
        {"TimesNewRoman,Bold", "NimbusRomNo9L-Regu", true},
        {"ABCDEF+Arial-BoldMT", "NimbusSanL-Regu", true},
        {"Helvetica", "NimbusSanL-Bold", true},
        {"Boldini", "NimbusSanL-Regu", false},
    };
    QList<glyph_pos_t> positions;
    for (int i = 0; i < 2; ++i) {
        glyph_pos_t g;
        g.x = 10 + 8 * i;
        g.y = 20;
        positions.append(g);
    }
    for (const auto &row : rows) {
        const int face = f.doc.addFontFaceFromFile(row.name, fonts + row.face);
        ASSERT_GE(face, 0) << row.face;
        f.doc.addTextShape(QPainterPath(), 1, gfx_matrix_t {1, 0, 0, 1, 0, 0},
                           QRect(10, 10, 20, 12), "Hi", Qt::red, Qt::black, face, 12, positions,
                           {1, 2}, 1.0, 0, 0, GlyphSnap::Floor);
        EXPECT_EQ(f.page->shapes.last().m_bold, row.bold) << row.name;
    }

    const int red = int(f.page->shapes.size()) - 1;
    f.page->unSelectShapes();
    f.page->shapes[red].m_selected = true;
    f.page->setCurrentShape(red);
    f.doc.setSelectedBold(true);
    EXPECT_EQ(f.page->shapes.at(red).m_textRenderMode, 2);
    EXPECT_EQ(f.page->shapes.at(red).m_strokeColor, QColor(Qt::red));
    // The colour box passes the outline box's black along: the bold outline takes the text's
    // new colour all the same.
    f.doc.setSelectedTextColor(Qt::blue, Qt::black);
    EXPECT_EQ(f.page->shapes.at(red).m_fillColor, QColor(Qt::blue));
    EXPECT_EQ(f.page->shapes.at(red).m_strokeColor, QColor(Qt::blue));
    // Without bold the outline is the box's colour.
    f.doc.setSelectedBold(false);
    f.doc.setSelectedTextColor(Qt::green, Qt::black);
    EXPECT_EQ(f.page->shapes.at(red).m_strokeColor, QColor(Qt::black));
}

TEST(GuiDocPageEdit, ToolsCreateUndoableObjectsWithDocumentWideNames)
{
    Fixture f;
    f.doc.addPage(400, 300, {0, 0, 400, 300});
    f.doc.pageLoaded(1);
    DocPage *other = f.doc.page(1);
    other->resize(400, 300);
    // A check box on page 2, then one on page 1: the second is not named CheckBox again.
    f.doc.setToolMode(DocPage::AddCheckBox);
    QTest::mouseClick(other, Qt::LeftButton, Qt::NoModifier, QPoint(100, 200));
    ASSERT_EQ(other->shapes.size(), 1);
    EXPECT_EQ(other->shapes.at(0).m_annot->fieldName, "CheckBox");
    EXPECT_EQ(other->shapes.at(0).m_annot->fieldFlags, 0) << "no flag the user did not set";
    // A click is a band of one point: it grows to 30 pixels square.
    EXPECT_EQ(other->shapes.at(0).m_rect, QRectF(100, 200, 30, 30));
    QTest::mouseClick(f.page, Qt::LeftButton, Qt::NoModifier, QPoint(300, 250));
    EXPECT_EQ(f.page->shapes.last().m_annot->fieldName, "CheckBox1");
    // Rectangle, signature field: each one undo step.
    const int steps = int(f.undoSpy->count());
    f.doc.setToolMode(DocPage::Rectangle);
    f.drag(QPoint(10, 200), QPoint(109, 249));
    EXPECT_EQ(f.page->shapes.last().m_pageRect, QRectF(9, 199, 102, 52));
    f.doc.setToolMode(DocPage::AddSignatureField);
    QTest::mouseClick(f.page, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    EXPECT_EQ(f.page->shapes.last().m_type, PdfShape::Sig);
    EXPECT_EQ(f.page->toolMode, DocPage::None);
    EXPECT_EQ(f.undoSpy->count(), steps + 2);
    const qsizetype count = f.page->shapes.size();
    f.doc.undo();
    f.doc.undo();
    EXPECT_EQ(f.page->shapes.size(), count - 2);
}

TEST(GuiDocPageEdit, TurnedPageUndoesIntoItsNewGeometry)
{
    Fixture f;
    f.page->selectAllShapes();
    f.page->setCurrentShape(2);
    f.doc.changeShapeRect(PdfShape::AlignX, 100); // a step holding the old geometry
    f.doc.rotatePages(0, 0, 0); // a quarter clockwise
    const QRectF turnedImage = f.page->shapes.at(2).m_pageRect;
    f.doc.undo();
    // The image comes back from x 100 to x 250 in the turned page: its y there.
    const QRectF undone = f.page->shapes.at(2).m_pageRect;
    EXPECT_EQ(undone.size(), turnedImage.size());
    EXPECT_DOUBLE_EQ(undone.x(), turnedImage.x());
    EXPECT_DOUBLE_EQ(undone.y(), 250);
}
