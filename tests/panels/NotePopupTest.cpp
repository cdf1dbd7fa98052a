// Note popups as a user meets them: the sticky-note window (its form, drag and resize, the
// close button and "Options"), and the page that opens it and stores what was typed as one
// undo step.
#include "model/Document.h"
#include "panels/PanelsTestSupport.h"
#include "panels/StickyNoteDlg.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolButton>

#include <gtest/gtest.h>

// Drives the sticky-note window first by itself, with synthetic mouse and key events, and then
// through a document page that opens it and stores its values. In the page tests a note is a
// record in the page's shapes plus an open window in its popup list: closing the window hands the
// values to the record and adds an undo step if something changed. A fake options dialog replaces
// the modal one, so nothing waits for a user. Windows are deleted later by posted events, so the
// tests flush these before they look at the list or open the next window.
SCRIVET_TEST_KIND("GuiNotePopup", "gui", 90);

namespace {

// Types text as keys do, one key event per character (non-ASCII characters included).
void typeNoteText(QWidget *w, const QString &text)
{
    // The key code is 0 and the character travels in the event's text, which is what a text box
    // inserts. Iteration is by UTF-16 unit, so "Hello ü" makes seven presses. sendEvent delivers
    // at once, so the text is in place on return.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

QString shownText(const QLabel *label)
{
    return QTextDocumentFragment::fromHtml(label->text()).toPlainText();
}

// Answers "Options" with fixed changes to the values.
class FakeOptions : public NoteOptionsDialog
{
public:
    // The dialog is registered for the whole class of windows, not for one. The destructor takes
    // it out again so that no window is left with a pointer to a dead object; keep one instance
    // alive at a time.
    FakeOptions() { StickyNoteDlg::setOptionsDialog(this); }
    ~FakeOptions() override { StickyNoteDlg::setOptionsDialog(nullptr); }
    // The values are changed in place through the reference. An invalid colour or a null author
    // leaves the note's own value, so a test sets just what it wants changed; an empty but
    // non-null author would be written.
    void editNote(note_values_t &values, bool, const QString &) override
    {
        ++runs;
        seenText = values.text;
        if (color.isValid())
            values.color = color;
        if (!author.isNull())
            values.author = author;
    }
    // What the caller passed in and how often, kept for the test to check.
    int runs = 0;
    QString seenText;
    QColor color;
    QString author;
};

// The note is locked and half transparent and has markup characters in its names, so that
// escaping, opacity and the lock are checked on one window.
TEST(GuiNotePopup, WindowShowsValuesEscapedAndLocked)
{
    QWidget host;
    // The size is fixed so that the note and the pixels sampled below lie inside the host.
    host.resize(600, 400);
    // Black "page text" under the note.
    QWidget below(&host);
    below.setGeometry(host.rect());
    below.setStyleSheet("background-color: black;");
    StickyNoteDlg dlg(&host);
    host.show();
    // The author and subject hold "<" and "&", the opacity is 0.5 and the note is locked; "n1" is
    // the name the window later sends with its arrow signal.
    dlg.setNote(QColor(255, 255, 0), "text", "Ann <a@b.org>", "R&D <b>", 0.5, true, true, "n1");
    // Markup in the document's author and subject shows as typed.
    EXPECT_EQ(shownText(dlg.authorLabel()), "Ann <a@b.org>");
    EXPECT_EQ(shownText(dlg.subjectLabel()), "R&D <b>");
    // Opaque whatever the note's opacity: the page does not show through the text.
    EXPECT_TRUE(dlg.styleSheet().startsWith("QWidget{ background-color: rgba(255, 255, 0, 255 );"));
    // Alpha 255 here too, although the note's opacity is 0.5.
    EXPECT_EQ(dlg.textEdit()->styleSheet(), "background-color: rgba(255, 255, 255, 255)");
    // The labels have alpha 0 instead, so the window's yellow shows behind their text.
    for (QLabel *l :
         {static_cast<QLabel *>(dlg.authorLabel()), static_cast<QLabel *>(dlg.subjectLabel()),
          static_cast<QLabel *>(dlg.optionsLabel())})
        EXPECT_EQ(l->styleSheet(), "background-color: rgba(255, 255, 0, 0 );");
    dlg.show();
    dlg.raise();
    // Grabbing the host paints its children as well, so the black widget would show through a
    // translucent note. Coordinates are then the host's, hence the mapping of the text box.
    const QImage shown = host.grab().toImage();
    const QRect edit(dlg.textEdit()->mapTo(&host, QPoint(0, 0)), dlg.textEdit()->size());
    // Six pixels in from the lower right corner, clear of the frame and of the short text at the
    // top. See-through paint would leave the pixel tinted, not pure white.
    EXPECT_EQ(QColor(shown.pixel(edit.right() - 6, edit.bottom() - 6)), QColor(Qt::white));
    // A locked note cannot be typed into, and still gives its text back.
    dlg.textEdit()->setFocus();
    // These keys must have no effect: the text read back below is still "text", without "more".
    QTest::keyClicks(dlg.textEdit(), "more");
    QColor c;
    QString text, author, subject;
    double opacity = 0;
    bool locked = false;
    // All six values come back through references. The opacity is the note's 0.5, not the opaque
    // look of the window.
    dlg.getNote(c, text, author, subject, opacity, locked);
    EXPECT_EQ(text, "text");
    EXPECT_EQ(author, "Ann <a@b.org>");
    EXPECT_EQ(subject, "R&D <b>");
    EXPECT_DOUBLE_EQ(opacity, 0.5);
    EXPECT_TRUE(locked);
    EXPECT_EQ(c, QColor(255, 255, 0));
}

// A note read without a colour: its window is pale under the black labels, and the note
// still gives back no colour (no change, no step).
TEST(GuiNotePopup, NoteWithoutAColourHasAPaleWindow)
{
    QWidget host;
    host.resize(600, 400);
    StickyNoteDlg dlg(&host);
    host.show();
    // Qt::transparent is black with alpha 0. Made opaque like other note colours it would give a
    // black window with unreadable black labels.
    dlg.setNote(QColor(Qt::transparent), "text", "Ann", "Note", 1, false, true, "n1");
    dlg.show();
    dlg.raise();
    const QImage shown = host.grab().toImage();
    // Three pixels from the left and bottom edges, where no child widget covers the window.
    const QPoint corner = dlg.mapTo(&host, QPoint(3, dlg.height() - 3));
    EXPECT_GT(qGray(shown.pixel(corner)), 200) << "the window's own background";
    QColor c;
    QString text, author, subject;
    double opacity = 0;
    bool locked = false;
    dlg.getNote(c, text, author, subject, opacity, locked);
    // The pale colour is for display; handing it back would look like a change of colour by the
    // user.
    EXPECT_EQ(c, QColor(Qt::transparent));
}

// Works through the window's mouse handling in sequence; the later steps start from the size and
// position the earlier ones left.
TEST(GuiNotePopup, DragResizeCloseAndOptions)
{
    QWidget host;
    host.resize(800, 600);
    StickyNoteDlg dlg(&host);
    dlg.setNote(Qt::yellow, "", "me", "Note", 1, false, true, "n1");
    dlg.move(100, 100);
    host.show();
    const QSize before = dlg.size();

    // The bottom-right 13 x 13 pixels resize; anywhere else on the window moves it.
    const QPoint grip(before.width() - 5, before.height() - 5);
    QTest::mousePress(&dlg, Qt::LeftButton, {}, grip);
    // Built by hand so that the event reports the left button as held and carries a global
    // position that fits the local one.
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(30, 20)),
                     dlg.mapToGlobal(QPointF(grip + QPoint(30, 20))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&dlg, &move);
    QTest::mouseRelease(&dlg, Qt::LeftButton, {}, grip + QPoint(30, 20));
    // The drag of (30, 20) goes wholly into the size, and the window's corner stays at (100, 100).
    EXPECT_EQ(dlg.size(), before + QSize(30, 20));
    EXPECT_EQ(dlg.pos(), QPoint(100, 100));

    // Near the top left corner, far from the grip, so the same gesture moves the window: (100,
    // 100) plus (10, 7) is (110, 107).
    const QPoint inside(5, 5);
    QSignalSpy arrows(&dlg, &StickyNoteDlg::isNeedDrawArrow);
    QTest::mousePress(&dlg, Qt::LeftButton, {}, inside);
    QMouseEvent move2(QEvent::MouseMove, QPointF(inside + QPoint(10, 7)),
                      dlg.mapToGlobal(QPointF(inside + QPoint(10, 7))), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &move2);
    QTest::mouseRelease(&dlg, Qt::LeftButton, {}, inside + QPoint(10, 7));
    EXPECT_EQ(dlg.pos(), QPoint(110, 107));
    // The first signal carries an empty name and the last one the note's name. The count is a
    // lower bound because the moves in between may send more.
    ASSERT_GE(arrows.count(), 2);
    EXPECT_TRUE(arrows.first().at(0).toString().isEmpty());
    EXPECT_EQ(arrows.last().at(0).toString(), "n1");

    // "Options": no drag starts; the dialog's values are shown and accepted.
    FakeOptions options;
    // The fake's colour is left invalid, so the author alone changes.
    options.author = "Bo";
    QSignalSpy accepted(&dlg, &StickyNoteDlg::isAccept);
    QTest::keyClicks(dlg.textEdit(), "typed");
    const QPoint at = dlg.pos();
    // The press falls on a label inside the window. If it also began a drag, the move sent next,
    // with the left button held, would shift the window.
    QTest::mouseClick(dlg.optionsLabel(), Qt::LeftButton);
    QMouseEvent move3(QEvent::MouseMove, QPointF(50, 50), dlg.mapToGlobal(QPointF(50, 50)),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &move3);
    EXPECT_EQ(dlg.pos(), at);
    EXPECT_EQ(options.runs, 1);
    // The dialog gets the text as it stands in the box, including what was typed since setNote.
    EXPECT_EQ(options.seenText, "typed");
    EXPECT_EQ(shownText(dlg.authorLabel()), "Bo");
    EXPECT_EQ(accepted.count(), 1);

    // The close button accepts first, then the hidden window reports its closing.
    QStringList order;
    QObject::connect(&dlg, &StickyNoteDlg::isAccept, [&] { order << "accept"; });
    QObject::connect(&dlg, &StickyNoteDlg::IsClose, [&] { order << "close"; });
    QTest::mouseClick(dlg.closeButton(), Qt::LeftButton);
    // Comparing the whole list checks that each signal comes exactly once, and in this order:
    // whoever handles the closing already has the text.
    EXPECT_EQ(order, QStringList({"accept", "close"}));
    EXPECT_FALSE(dlg.isVisible());
}

// The popup parent of the page's notes, as the document's scroll area is.
class HostWidget : public QWidget, public ConnectorHost
{
public:
    // Returning itself makes note windows children of this widget, so their positions are in its
    // coordinates.
    QWidget *popupParent() override { return this; }
    void setHighlightRect(const QPoint &, const QRect &, const QColor &) override { }
    void setHighlightVisible(bool) override { }
};

struct NoteFixture
{
    // Builds a one-page document ready for notes. The host and the window factory are set before a
    // test can add a note, since the popup needs a parent and something to create it.
    NoteFixture()
    {
        host.resize(900, 900);
        doc.setParent(&host);
        doc.addPage(400, 400, {0, 0, 400, 400});
        doc.layoutPages(false);
        doc.pageLoaded(0);
        doc.setConnectorHost(&host);
        doc.setNoteWindowFactory(StickyNoteWindow::factory());
        page = doc.page(0);
        host.show();
    }
    // Gives the window of the k-th open note, or null when there is no such entry, its window is
    // gone, or it is of another type. Tests use the null to tell that nothing opened.
    StickyNoteDlg *popup(int k = 0) const
    {
        if (k >= page->notePopups.size())
            return nullptr;
        auto *w = qobject_cast<StickyNoteWindow *>(page->notePopups.at(k).window.data());
        return w ? w->dialog() : nullptr;
    }
    // Gives the first popup record, or -1 without one. The index holds as long as the shapes keep
    // their order, so look it up again after an undo.
    int recordIndex() const
    {
        for (int i = 0; i < page->shapes.size(); ++i)
            if (page->shapes.at(i).m_type == PdfShape::Popup)
                return i;
        return -1;
    }
    // The position is in the page widget's coordinates. The tool is reset afterwards so that later
    // clicks on the page do not add more notes.
    void addNote(const QPoint &at)
    {
        doc.setToolMode(DocPage::AddStickyNote);
        QTest::mouseClick(page, Qt::LeftButton, {}, at);
        doc.resetToolMode();
    }
    // The second call takes no index and works on the current shape, so the selection has to come
    // first.
    void reopen(int index)
    {
        page->setCurrentShape(index);
        page->showFormProperties(false);
    }

    // The host is declared before the document on purpose. Members are destroyed in reverse order,
    // so the document goes first and leaves its parent's child list; the other way round the host
    // would delete a member object.
    HostWidget host;
    Document doc {nullptr, 600, 800, QString()};
    DocPage *page = nullptr;
};

TEST(GuiNotePopup, TypedAndClosedIsOneUndoStep)
{
    NoteFixture f;
    f.addNote(QPoint(60, 60));
    StickyNoteDlg *dlg = f.popup();
    ASSERT_NE(dlg, nullptr);
    const int record = f.recordIndex();
    ASSERT_GE(record, 0);
    const QString created = f.page->shapes.at(record).m_annot->creationDate;
    ASSERT_FALSE(created.isEmpty());
    // Taken after the note was added, so the step for adding it is not counted below.
    const int steps = int(f.page->undoStack.size());

    dlg->textEdit()->setFocus();
    typeNoteText(dlg->textEdit(), "Hello ü");
    QTest::mouseClick(dlg->closeButton(), Qt::LeftButton);
    // deleteLater waits for an event loop, which this test does not run; this carries out the
    // pending deletions now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(f.page->notePopups.isEmpty());
    const PdfShape &r = f.page->shapes.at(record);
    EXPECT_EQ(r.m_annot->contents, "Hello ü");
    EXPECT_FALSE(r.m_popupOpen);
    EXPECT_EQ(r.m_annot->creationDate, created);
    EXPECT_FALSE(r.m_annot->value.isEmpty());
    // Accepted by the close button and again by the window's hiding: one step.
    EXPECT_EQ(f.page->undoStack.size(), steps + 1);

    // Opened and closed again without a change: no step, the dates stay.
    f.page->shapes[record].m_annot.edit().value = "D:20000101000000";
    // The record now has a date far in the past, so a new time stamp would be noticed even within
    // the same second.
    f.reopen(record);
    ASSERT_NE(f.popup(), nullptr);
    QTest::mouseClick(f.popup()->closeButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f.page->undoStack.size(), steps + 1);
    EXPECT_EQ(f.page->shapes.at(record).m_annot->value, "D:20000101000000");

    // One Undo gives the former text back.
    f.page->undo();
    // The record is looked up again because undo may have put the shapes back in another order.
    EXPECT_EQ(f.page->shapes.at(f.recordIndex()).m_annot->contents, "");
}

TEST(GuiNotePopup, OptionsColourAndCreationDate)
{
    NoteFixture f;
    // A highlight read from a file: a record without creation date and a translucent
    // drawing shape; an underline: a pen and no brush.
    auto addMarkup = [&](int number, bool brush) {
        // Adds a record and its drawing, tied together by the annotation number, and returns the
        // index of the record; the drawing follows at index + 1. The number also sets the height
        // on the page: 1 gives y = 80 and 2 gives y = 140, so the two do not overlap.
        PdfShape record(PdfShape::Highlight);
        record.setRect(QRectF(20, 20 + 60 * number, 80, 14));
        record.m_isAnnotation = true;
        record.m_annotNumber = number;
        // The record itself is not painted; the path shape added next is what shows on the page.
        record.m_drawn = false;
        record.m_annot.edit().kind = 8;
        record.m_annot.edit().subtype = brush ? "Highlight" : "Underline";
        record.m_annot.edit().backgroundColor = QColor(255, 255, 0);
        f.page->addShape(record, false);
        PdfShape drawing(PdfShape::Path);
        QPainterPath path;
        path.addRect(QRectF(20, 20 + 60 * number, 80, 14));
        drawing.setPath(path);
        drawing.setRect(QRectF(20, 20 + 60 * number, 80, 14));
        drawing.m_annotNumber = number;
        if (brush) {
            // The alpha of 150 has to survive the change of colour, as checked at the end.
            drawing.m_brush = QBrush(QColor(255, 255, 0, 150));
            drawing.m_pen = QPen(Qt::NoPen);
        } else {
            drawing.m_pen = QPen(QColor(255, 255, 0));
        }
        f.page->addShape(drawing, false);
        // Two shapes were just appended, so with four in the list the second record is at 2 and
        // its drawing at 3.
        return int(f.page->shapes.size()) - 2;
    };
    const int highlight = addMarkup(1, true);
    const int underline = addMarkup(2, false);
    FakeOptions options;
    options.color = QColor(0, 0, 255);
    for (int index : {highlight, underline}) {
        f.reopen(index);
        ASSERT_NE(f.popup(), nullptr);
        // The fake dialog sets blue; closing then stores it. The deletions are flushed before the
        // next round, because popup() looks at the first entry of the list.
        QTest::mouseClick(f.popup()->optionsLabel(), Qt::LeftButton);
        QTest::mouseClick(f.popup()->closeButton(), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(f.page->shapes.at(index).m_annot->creationDate.isEmpty());
        EXPECT_EQ(f.page->shapes.at(index).m_annot->backgroundColor, QColor(0, 0, 255));
    }
    // The new colour reaches the drawing too: the brush turns blue but keeps its alpha of 150.
    EXPECT_EQ(f.page->shapes.at(highlight + 1).m_brush.color(), QColor(0, 0, 255, 150));
    EXPECT_EQ(f.page->shapes.at(underline + 1).m_pen.color(), QColor(0, 0, 255));
    // The underline has its colour in the pen and must not gain a filled background.
    EXPECT_EQ(f.page->shapes.at(underline + 1).m_brush.style(), Qt::NoBrush);
}

TEST(GuiNotePopup, ZoomMovesPopupsVerticallyOnly)
{
    NoteFixture f;
    f.addNote(QPoint(60, 60));
    f.addNote(QPoint(200, 160));
    ASSERT_EQ(f.page->notePopups.size(), 2);
    // Copies taken before the zoom, since the windows move with it.
    const QPoint a = f.popup(0)->pos(), b = f.popup(1)->pos();
    f.page->setZoom(2.0, false, false, true);
    EXPECT_EQ(f.popup(0)->pos().x(), a.x());
    EXPECT_EQ(f.popup(1)->pos().x(), b.x());
    // The check is that the height changes, not by how much.
    EXPECT_NE(f.popup(0)->pos().y(), a.y());
    EXPECT_NE(f.popup(1)->pos().y(), b.y());
}

} // namespace
