// Undo and redo: a page's own steps (changed, moved, deleted and created shapes, zoom,
// attachments) and the document-wide order of pages that the global Undo and Redo follow,
// with the page's signals emitted as the editing operations emit them.

#include "GuiTestApp.h"

#include "model/Document.h"
#include "model/edit/QPDFLineEdit.h"

#include <QAction>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <functional>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

gfx_rect_t undoBox(double w, double h)
{
    return {0, 0, float(w), float(h)};
}

PdfShape square(double x, QColor colour)
{
    PdfShape s(PdfShape::Path, colour);
    QPainterPath path;
    path.addRect(x, 10, 10, 10);
    s.setPath(path);
    s.setRect(QRectF(x, 10, 10, 10));
    s.m_brush = QBrush(colour);
    return s;
}

// A page holding n squares, loaded.
DocPage *filledPage(Document &doc, int n)
{
    doc.addPage(200, 100, undoBox(200, 100));
    const int index = doc.pageCount() - 1;
    DocPage *p = doc.page(index);
    for (int i = 0; i < n; ++i) {
        PdfShape s = square(12 * i, Qt::black);
        p->addShape(s, false);
    }
    doc.pageLoaded(index);
    return p;
}

// Recorded as the property setters record: a copy before the change, then the change.
void recolour(DocPage *p, int index, QColor colour)
{
    p->pendingUndo.clear();
    p->pendingUndo.append(index, p->shapes.at(index), 0);
    p->shapes[index].m_brush = QBrush(colour);
    p->undoStack.push(p->pendingUndo);
    emit p->addUndo(p->pageId);
}

QColor colourOf(const DocPage *p, int index)
{
    return p->shapes.at(index).m_brush.color();
}

QStringList names(const DocPage *p)
{
    QStringList out;
    for (const PdfShape &s : p->shapes)
        out << s.m_name;
    return out;
}

} // namespace

SCRIVET_TEST_KIND("GuiPageUndo", "gui", 120);
SCRIVET_TEST_KIND("GuiDocumentUndo", "gui", 120);

TEST(GuiPageUndo, ChangedMovedDeletedAndCreatedShapes)
{
    ensureGuiApp();
    Document doc(nullptr, 600, 800, QString());
    DocPage *p = filledPage(doc, 6);
    const QStringList original = names(p);
    QSignalSpy redoSpy(p, &DocPage::addRedo);
    QSignalSpy reloadSpy(p, &DocPage::reloadDoc);

    // Nothing to undo or redo: nothing happens, nothing is emitted.
    p->undo();
    p->redo();
    EXPECT_EQ(reloadSpy.count(), 0);

    // A colour change: undo restores and deselects, redo restores the new colour.
    p->shapes[0].m_selected = true;
    recolour(p, 0, Qt::red);
    p->undo();
    EXPECT_EQ(colourOf(p, 0), QColor(Qt::black));
    EXPECT_FALSE(p->shapes.at(0).m_selected);
    EXPECT_EQ(redoSpy.count(), 1);
    p->redo();
    EXPECT_EQ(colourOf(p, 0), QColor(Qt::red));
    EXPECT_EQ(p->undoStack.size(), 1);

    // Deleting shapes 2 and 5, recorded at the index each had when removed (2, then 4).
    p->pendingUndo.clear();
    p->pendingUndo.append(2, p->shapes.at(2), 0);
    p->shapes.removeAt(2);
    p->pendingUndo.append(4, p->shapes.at(4), 0);
    p->shapes.removeAt(4);
    p->undoStack.push(p->pendingUndo);
    p->undo();
    EXPECT_EQ(names(p), original);
    // The deletion redoes: the shapes put back are recorded as created by the undo.
    EXPECT_EQ(redoSpy.count(), 2);
    p->redo();
    EXPECT_EQ(names(p).size(), 4);
    EXPECT_FALSE(names(p).contains(original.at(2)));
    EXPECT_FALSE(names(p).contains(original.at(5)));
    p->undo();
    EXPECT_EQ(names(p), original);

    // Bring to front and back again.
    p->pendingUndo.clear();
    p->pendingUndo.append(1, p->shapes.at(1), 0);
    p->shapes.move(1, 5);
    p->undoStack.push(p->pendingUndo);
    p->undo();
    EXPECT_EQ(names(p), original);
    p->redo();
    EXPECT_EQ(names(p).last(), original.at(1));
    p->undo();
    EXPECT_EQ(names(p), original);

    // A paste: undo removes exactly the new shapes, redo puts them back as created.
    PdfShape pasted = square(100, Qt::green);
    p->addShape(pasted, false);
    p->pendingUndo.clear();
    p->pendingUndo.append(6, p->shapes.at(6), 1);
    p->undoStack.push(p->pendingUndo);
    p->undo();
    EXPECT_EQ(names(p), original);
    p->redo();
    EXPECT_EQ(names(p).size(), 7);
    ASSERT_FALSE(p->undoStack.isEmpty());
    EXPECT_EQ(p->undoStack.top().created, QVector<int> {1});
    p->undo();
    EXPECT_EQ(names(p), original);

    // An empty step repaints and reloads but pushes nothing.
    const int redoSteps = int(p->redoStack.size());
    const int reloads = int(reloadSpy.count());
    p->undoStack.push(undo_st_t());
    p->undo();
    EXPECT_EQ(int(p->redoStack.size()), redoSteps);
    EXPECT_EQ(reloadSpy.count(), reloads + 1);

    // Redo while the in-place editor is open only closes it.
    recolour(p, 3, Qt::blue);
    p->undo();
    p->editedIndex = 3;
    p->redo();
    EXPECT_EQ(p->editedIndex, -1);
    EXPECT_EQ(colourOf(p, 3), QColor(Qt::black));
    p->redo();
    EXPECT_EQ(colourOf(p, 3), QColor(Qt::blue));
}

TEST(GuiPageUndo, StepsFitThePresentZoomAndAttachmentsReturnToThePanel)
{
    ensureGuiApp();
    struct Panel : AttachmentsPanelHost
    {
        void addAttachment(const pdf_attachment_t &a) override { added << a; }
        void removeAttachmentByKey(int) override { }
        QList<pdf_attachment_t> added;
    } panel;
    Document doc(nullptr, 600, 800, QString());
    doc.setAttachmentsPanel(&panel);
    DocPage *p = filledPage(doc, 2);
    p->attachmentsPanel = &panel;

    // Recorded at zoom 1, undone at zoom 2: back where it was, drawn at zoom 2.
    p->pendingUndo.clear();
    p->pendingUndo.append(1, p->shapes.at(1), 0);
    p->shapes.removeAt(1);
    p->undoStack.push(p->pendingUndo);
    p->setZoom(2.0, false, true, false);
    p->undo();
    ASSERT_EQ(p->shapes.size(), 2);
    EXPECT_EQ(p->shapes.at(1).m_rect, QRectF(24, 20, 20, 20));

    const QList<std::pair<int, QString>> sizes = {{2500, "2 KB"}, {300, "1 KB"}, {0, "0 KB"}};
    for (const auto &[bytes, text] : sizes) {
        PdfShape a(PdfShape::Attach);
        a.m_annot.edit().fileName = "notes.txt";
        a.m_annot.edit().contents = "desc";
        a.m_annot.edit().fileData = QByteArray(bytes, 'x');
        a.m_annot.edit().quadding = 3;
        p->addShape(a, false);
        p->pendingUndo.clear();
        p->pendingUndo.append(int(p->shapes.size()) - 1, p->shapes.last(), 0);
        p->shapes.removeLast();
        p->undoStack.push(p->pendingUndo);
        p->undo();
        ASSERT_FALSE(panel.added.isEmpty());
        EXPECT_EQ(panel.added.last().sizeText, text);
        EXPECT_EQ(panel.added.last().key, 3);
        EXPECT_FALSE(panel.added.last().documentLevel);
    }
}

// One step over hundreds of shapes that deletes, edits, moves and creates, each entry
// recorded as the editing operations record it: undo gives back the page as it was, redo the
// page after the step, and so on; a step that only edits keeps the shapes where they are.
TEST(GuiPageUndo, StepOverManyShapesKeepsOrderAndInverse)
{
    ensureGuiApp();
    Document doc(nullptr, 600, 800, QString());
    DocPage *p = filledPage(doc, 400);
    const auto state = [p] {
        QStringList out;
        for (const PdfShape &s : p->shapes)
            out << s.m_name + ':' + s.m_brush.color().name();
        return out;
    };
    const QStringList before = state();
    undo_st_t &step = p->pendingUndo;
    step.clear();
    for (int i = 0; i < p->shapes.size(); i += 2) {
        step.append(i, p->shapes.at(i), 0);
        p->shapes.removeAt(i);
    }
    for (int i = 0; i < p->shapes.size(); i += 7) {
        step.append(i, p->shapes.at(i), 0);
        p->shapes[i].m_brush = QBrush(Qt::red);
    }
    for (int i = 0; i < 60; ++i) {
        const int from = (i * 37) % int(p->shapes.size());
        const int to = i % 2 ? 0 : int(p->shapes.size()) - 1;
        step.append(from, p->shapes.at(from), 0);
        p->shapes.move(from, to);
    }
    for (int i = 0; i < 80; ++i) {
        PdfShape s = square(i % 150, Qt::green);
        p->addShape(s, false);
        const int at = (i * 13) % int(p->shapes.size());
        p->shapes.move(int(p->shapes.size()) - 1, at);
        step.append(at, p->shapes.at(at), 1);
    }
    const QStringList after = state();
    const int entries = int(step.indices.size());
    p->undoStack.push(step);
    p->undo();
    EXPECT_EQ(state(), before);
    ASSERT_EQ(p->redoStack.size(), 1);
    EXPECT_EQ(int(p->redoStack.top().indices.size()), entries);
    p->redo();
    EXPECT_EQ(state(), after);
    p->undo();
    EXPECT_EQ(state(), before);
    p->redo();
    EXPECT_EQ(state(), after);

    // Recolouring every shape is undone in place: a reference taken before stays good.
    const PdfShape &kept = p->shapes.at(5);
    const QColor was = kept.m_brush.color();
    step.clear();
    for (int i = 0; i < p->shapes.size(); ++i) {
        step.append(i, p->shapes.at(i), 0);
        p->shapes[i].m_brush = QBrush(Qt::blue);
    }
    p->undoStack.push(step);
    EXPECT_EQ(kept.m_brush.color(), QColor(Qt::blue));
    p->undo();
    EXPECT_EQ(kept.m_brush.color(), was);
    EXPECT_EQ(state(), after);
}

// A step keeps a copy only of the shapes it puts back: selecting copies nothing, a drag copies
// the selection once it moves, a paste and the redo of a deletion name the shapes they add,
// and a deletion moves the removed shapes into its step.
TEST(GuiPageUndo, StepsKeepCopiesOnlyOfShapesThatComeBack)
{
    ensureGuiApp();
    Document doc(nullptr, 600, 800, QString());
    doc.setMouseMoveTime(0);
    DocPage *p = filledPage(doc, 12);
    doc.activatePage(0);
    const QStringList original = names(p);
    const auto boxes = [p] {
        QList<QRectF> out;
        for (const PdfShape &s : p->shapes)
            out << s.m_pageRect;
        return out;
    };
    const QList<QRectF> placed = boxes();
    const auto mouse = [p](QEvent::Type type, QPoint at) {
        QMouseEvent e(type, QPointF(at), QPointF(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(p, &e);
    };

    doc.selectAll();
    EXPECT_TRUE(p->pendingUndo.isEmpty());
    const QPoint from = p->shapes.at(3).m_hitRect.center();
    mouse(QEvent::MouseButtonPress, from);
    EXPECT_TRUE(p->pendingUndo.isEmpty());
    mouse(QEvent::MouseMove, from + QPoint(4, 0));
    mouse(QEvent::MouseMove, from + QPoint(6, 3));
    mouse(QEvent::MouseButtonRelease, from + QPoint(6, 3));
    ASSERT_EQ(p->undoStack.size(), 1);
    EXPECT_EQ(p->undoStack.top().shapes.size(), 12);
    EXPECT_TRUE(p->undoStack.top().names.isEmpty());
    EXPECT_NE(boxes(), placed);
    p->undo();
    EXPECT_EQ(boxes(), placed);
    EXPECT_EQ(names(p), original);

    doc.selectAll();
    doc.CopyToClipboard();
    doc.isPasteFromClipboard();
    ASSERT_EQ(p->shapes.size(), 24);
    const QStringList pasted = names(p);
    EXPECT_TRUE(p->undoStack.top().shapes.isEmpty());
    EXPECT_EQ(p->undoStack.top().names, pasted.mid(12));
    EXPECT_EQ(p->undoStack.top().created, QVector<int>(12, 1));
    p->undo();
    EXPECT_EQ(names(p), original);
    EXPECT_EQ(p->redoStack.top().shapes.size(), 12);
    p->redo();
    EXPECT_EQ(names(p), pasted);
    EXPECT_TRUE(p->undoStack.top().shapes.isEmpty());
    EXPECT_EQ(p->undoStack.top().names.size(), 12);

    doc.selectAll();
    doc.deleteSelected();
    EXPECT_TRUE(p->shapes.isEmpty());
    EXPECT_EQ(p->undoStack.top().shapes.size(), 24);
    p->undo();
    EXPECT_EQ(names(p), pasted);
    EXPECT_TRUE(p->redoStack.top().shapes.isEmpty());
    p->redo();
    EXPECT_TRUE(p->shapes.isEmpty());
    p->undo();
    p->undo();
    EXPECT_EQ(names(p), original);
    EXPECT_EQ(boxes(), placed);
}

TEST(GuiDocumentUndo, OrderAcrossPages)
{
    ensureGuiApp();
    Document doc(nullptr, 600, 800, QString());
    DocPage *a = filledPage(doc, 2);
    DocPage *b = filledPage(doc, 2);
    DocPage *c = filledPage(doc, 1);
    doc.layoutPages(false);
    QSignalSpy reload(&doc, &Document::needReloadPage);
    // The index the last Undo or Redo reloaded (the page's own reload request comes first).
    const auto reloaded = [&] { return reload.isEmpty() ? -1 : reload.last().at(0).toInt(); };

    // Edit A, edit B; Undo twice undoes B first, then A; Redo redoes A first.
    recolour(a, 0, Qt::red);
    recolour(b, 1, Qt::red);
    doc.undo();
    EXPECT_EQ(colourOf(b, 1), QColor(Qt::black));
    EXPECT_EQ(colourOf(a, 0), QColor(Qt::red));
    EXPECT_EQ(reloaded(), 1);
    doc.undo();
    EXPECT_EQ(colourOf(a, 0), QColor(Qt::black));
    EXPECT_EQ(reloaded(), 0);
    EXPECT_FALSE(doc.canUndo());
    EXPECT_EQ(doc.redoPages(), (QVector<int> {b->pageId, a->pageId}));
    doc.redo();
    EXPECT_EQ(colourOf(a, 0), QColor(Qt::red));
    EXPECT_EQ(colourOf(b, 1), QColor(Qt::black));
    EXPECT_EQ(doc.undoPages(), QVector<int> {a->pageId});
    EXPECT_EQ(doc.redoPages(), QVector<int> {b->pageId});

    // A new edit drops what could be redone, in the order and on every page.
    recolour(c, 0, Qt::green);
    EXPECT_FALSE(doc.canRedo());
    EXPECT_TRUE(b->redoStack.isEmpty());
    doc.redo(); // nothing left: B stays as it is
    EXPECT_EQ(colourOf(b, 1), QColor(Qt::black));

    // Ids follow their page through moves.
    doc.movePages({0}, 2); // A to the end
    doc.undo(); // C's edit
    doc.undo(); // A's edit, now at index 2
    EXPECT_EQ(colourOf(a, 0), QColor(Qt::black));
    EXPECT_EQ(reloaded(), 2);

    // Redo while the top page's editor is open: the page keeps its step and so does the
    // order, so that the next Redo still reaches it.
    a->editedIndex = 0;
    doc.redo();
    EXPECT_EQ(a->redoStack.size(), 1);
    EXPECT_EQ(doc.redoPages(), (QVector<int> {c->pageId, a->pageId}));
    doc.redo();
    EXPECT_EQ(colourOf(a, 0), QColor(Qt::red));
    EXPECT_EQ(doc.redoPages(), QVector<int> {c->pageId});
}

TEST(GuiDocumentUndo, DeletedPagesLeaveNoIdsAndContextUndoKeepsTheOrder)
{
    ensureGuiApp();
    Document doc(nullptr, 600, 800, QString());
    DocPage *a = filledPage(doc, 3);
    DocPage *b = filledPage(doc, 1);
    doc.layoutPages(false);
    recolour(a, 0, Qt::red);
    recolour(b, 0, Qt::red);
    recolour(a, 1, Qt::red);
    recolour(a, 2, Qt::red);
    doc.undo();
    doc.undo(); // A, A on the redo order; A, B on the undo order

    // The context menu's Undo on B undoes B's step and drops B's id from the order.
    const int bId = b->pageId;
    b->createContextActions();
    b->actUndo->trigger();
    EXPECT_EQ(colourOf(b, 0), QColor(Qt::black));
    EXPECT_EQ(doc.undoPages(), QVector<int> {a->pageId});
    EXPECT_EQ(doc.redoPages(), (QVector<int> {a->pageId, a->pageId, bId}));

    // Deleting A removes its ids from both orders, whatever their lengths; Undo and Redo
    // with ids of pages that are gone only drop them.
    doc.deletePages({0});
    EXPECT_TRUE(doc.undoPages().isEmpty());
    EXPECT_EQ(doc.redoPages(), QVector<int> {bId});
    doc.addRedo(999);
    doc.redo();
    EXPECT_EQ(doc.redoPages(), QVector<int> {bId});
}

TEST(GuiDocumentUndo, LockedFieldsClearTheInspectorBeforeEachStep)
{
    ensureGuiApp();
    Document doc(nullptr, 600, 800, QString());
    DocPage *a = filledPage(doc, 1);
    doc.setLockFields(true);
    QStringList events;
    QObject::connect(&doc, &Document::currentShapeChanged, [&](PdfShape s) {
        events << QStringLiteral("shape %1 %2").arg(int(s.m_type)).arg(s.m_text);
    });
    QObject::connect(&doc, &Document::AddUndo, [&] { events << "AddUndo"; });
    recolour(a, 0, Qt::red);
    EXPECT_EQ(events, (QStringList {"shape 0 ", "AddUndo"}));
}

// A setter given the value the selection already has, and Return in a field whose text was
// not changed, record no step: the document stays unmodified, Redo stays, and the next Undo
// takes back the last real change.
TEST(GuiDocumentUndo, ChangesThatChangeNothingRecordNoStep)
{
    ensureGuiApp();
    Document doc(nullptr, 600, 800, QString());
    DocPage *p = filledPage(doc, 1);
    PdfShape text(PdfShape::Text, Qt::black, "Hello", QRectF(10, 40, 60, 20));
    text.setRect(QRectF(10, 40, 60, 20));
    text.m_fontSize = 12;
    p->addShape(text, false);
    PdfShape field = square(100, Qt::white);
    field.m_type = PdfShape::TextField;
    field.m_isAnnotation = true;
    field.m_annot.edit().fieldName = "name";
    field.m_annot.edit().value = "Ann";
    field.m_annot.edit().contents = "Ann";
    p->addShape(field, false);
    doc.pageLoaded(0);
    p->show();
    p->shapes[0].m_lineStyle.lineWidth = float(p->shapes.at(0).m_pen.widthF());

    // A real change, undone: Redo holds it.
    recolour(p, 0, Qt::red);
    doc.undo();
    ASSERT_TRUE(doc.canRedo());
    QSignalSpy added(&doc, &Document::AddUndo);

    const auto selectOnly = [p](int index) {
        for (PdfShape &s : p->shapes)
            s.m_selected = false;
        p->currentIndex = index;
    };
    const PdfShape &t = p->shapes.at(1);
    const PdfShape &f = p->shapes.at(2);
    const QList<std::pair<const char *, std::function<void()>>> unchanged = {
        {"fill brush",
         [&] {
             selectOnly(0);
             p->setSelectedFillBrush(p->shapes.at(0).m_brush);
         }},
        {"line width",
         [&] {
             selectOnly(0);
             p->setSelectedLineWidth(p->shapes.at(0).m_pen);
         }},
        {"clip path",
         [&] {
             selectOnly(0);
             p->removeSelectedClipPath();
         }},
        {"text colour",
         [&] {
             selectOnly(1);
             p->setSelectedTextColor(t.m_fillColor, t.m_strokeColor);
         }},
        {"opacity",
         [&] {
             selectOnly(1);
             p->setSelectedTextOpacity(t.m_opacity);
         }},
        {"render mode",
         [&] {
             selectOnly(1);
             p->setSelectedTextRenderMode(t.m_textRenderMode);
         }},
        {"font size",
         [&] {
             selectOnly(1);
             p->setSelectedFontSize(t.m_fontSize);
         }},
        {"stroke width",
         [&] {
             selectOnly(1);
             p->setSelectedTextStrokeWidth(t.m_strokeWidth);
         }},
        {"bold",
         [&] {
             selectOnly(1);
             p->setSelectedBold(t.m_bold);
         }},
        {"italic",
         [&] {
             selectOnly(1);
             p->setSelectedItalic(t.m_italic);
         }},
        {"field name",
         [&] {
             selectOnly(2);
             p->setSelectedFieldName(f.m_annot->fieldName);
         }},
        {"export value",
         [&] {
             selectOnly(2);
             p->setSelectedExportValue(f.m_annot->exportValue);
         }},
        {"field value",
         [&] {
             selectOnly(2);
             p->setSelectedFieldValue(f.m_annot->value);
         }},
        {"align",
         [&] {
             selectOnly(0);
             p->alignSelected(0);
         }},
        {"Return in the field",
         [&] {
             selectOnly(-1);
             p->editTextField(2);
             ASSERT_NE(p->fieldEditWidget, nullptr);
             QTest::keyClick(p->fieldEditWidget, Qt::Key_Return);
             QCoreApplication::processEvents();
         }},
    };
    for (const auto &[name, run] : unchanged) {
        SCOPED_TRACE(name);
        const qsizetype steps = p->undoStack.size();
        run();
        EXPECT_EQ(p->undoStack.size(), steps);
        EXPECT_EQ(added.count(), 0);
        EXPECT_TRUE(doc.canRedo());
    }
    EXPECT_EQ(p->shapes.at(2).m_annot->value, "Ann");

    // The same setters record a step once the value differs.
    selectOnly(1);
    p->setSelectedTextOpacity(t.m_opacity == 255 ? 128 : 255);
    EXPECT_EQ(added.count(), 1);
    EXPECT_FALSE(doc.canRedo());
}
