// Editing page objects in the real main window, as a user does it: mouse drags on the page,
// the Edit menu's commands by their shortcuts, the tools and Escape. Each row of the table
// says what one gesture must do to the shapes, how many undo steps it records and what the
// Undo and Redo actions show afterwards.

#include "AppTestEnvironment.h"
#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "app/ShellDialogs.h"
#include "model/Document.h"
#include "model/edit/QPDFLineEdit.h"
#include "model/edit/QPDFTextWidget.h"
#include "model/page/DocPage.h"
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiMainWindowEdit", "gui", 180);

namespace {

using windowtest::waitFor;

int indexOfType(const DocPage *p, PdfShape::Type type, int nth = 0)
{
    for (int i = 0; i < p->shapes.size(); ++i) {
        if (p->shapes.at(i).m_type == type && nth-- == 0)
            return i;
    }
    return -1;
}

// Settings emptied, but for the tool bars of a first start and the backup a save would make.
void clearEditSettings()
{
    QSettings settings;
    settings.clear();
    settings.setValue("session_tools", 0);
    settings.setValue("create_backup_file", false);
}

// The editing page (or another one-page file) written to `path` and opened in the shown
// window; its page once read (null if it was not), with drags that start at once.
DocPage *showEditingPage(windowtest::Shell &shell, const QString &path,
                         const QByteArray &file = pdffixture::editingPage(false))
{
    if (!testsupport::writeFile(path, file))
        return nullptr;
    shell.window.show();
    shell.window.openDocumentFile(path);
    Document *doc = shell.window.doc();
    if (!waitFor([&] { return doc->pageCount() == 1 && doc->page(0)->loaded; }))
        return nullptr;
    doc->setMouseMoveTime(0);
    return doc->page(0);
}

} // namespace

TEST(GuiMainWindowEdit, GesturesCommandsAndTools)
{
    {
        QSettings settings;
        settings.clear();
        // The window starts in the stored editing mode (Hand Tool by default): start editing.
        settings.setValue("session_tools", 0);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("fixture.pdf");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pdffixture::editingPage(true));
    }
    windowtest::Shell shell;
    MainWindow &window = shell.window;
    windowtest::ScriptedDialogs *dialogs = shell.dialogs;
    window.show();
    window.openDocumentFile(path);
    Document *doc = window.doc();
    ASSERT_EQ(doc->pageCount(), 1);
    ASSERT_TRUE(waitFor([&] { return doc->page(0)->loaded; }));
    DocPage *page = doc->page(0);
    doc->setMouseMoveTime(0);
    // A new field opens the modal field-properties dialog, which has tests of its own
    // (GuiFormDialogProp); the tools here run without it.
    doc->setFormPropertiesHost(nullptr);
    Ui_MainWindow *ui = window.form();
    QSignalSpy steps(page, &DocPage::addUndo);

    const int blue = indexOfType(page, PdfShape::Path, 0);
    const int red = indexOfType(page, PdfShape::Path, 1);
    const int text = indexOfType(page, PdfShape::Text);
    const int image = indexOfType(page, PdfShape::Image);
    ASSERT_GE(blue, 0);
    ASSERT_GE(red, 0);
    ASSERT_GE(text, 0);
    ASSERT_GE(image, 0);
    ASSERT_GE(indexOfType(page, PdfShape::CheckBox), 0);
    const QStringList startNames = [&] {
        QStringList n;
        for (const PdfShape &s : page->shapes)
            n << s.m_name;
        return n;
    }();
    const auto box = [&](int i) { return page->shapes.at(i).m_pageRect; };
    const auto hit = [&](int i) { return page->shapes.at(i).m_hitRect; };
    const auto drag = [&](QPoint a, QPoint b, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mousePress(page, Qt::LeftButton, mods, a);
        QTest::mouseMove(page, (a + b) / 2);
        QTest::mouseMove(page, b);
        QTest::mouseRelease(page, Qt::LeftButton, mods, b);
    };
    const double z = doc->zoom();
    const QRectF blueStart = box(blue);
    EXPECT_FALSE(ui->actionUndo->isEnabled());

    struct Row
    {
        const char *what;
        std::function<void()> act;
        int newSteps;
        std::function<bool()> check;
    };
    const QList<Row> rows = {
        {"body drag moves the blue rectangle",
         [&] { drag(hit(blue).center(), hit(blue).center() + QPoint(40, 30)); }, 1,
         [&] {
             return std::abs(box(blue).x() - (blueStart.x() + 40 / z)) < 1.01
                 && ui->actionUndo->isEnabled();
         }},
        {"a second drag of the same shape is a step of its own",
         [&] { drag(hit(blue).center(), hit(blue).center() + QPoint(10, 0)); }, 1,
         [&] { return std::abs(box(blue).x() - (blueStart.x() + 50 / z)) < 1.01; }},
        {"a handle dragged past the opposite edge leaves a positive size",
         [&] {
             const QPoint h = page->shapes.at(red).handleBottomRight().center();
             drag(hit(red).center(), hit(red).center());
             drag(h, h - QPoint(300, 300));
         },
         1, [&] { return box(red).width() > 0 && box(red).height() > 0; }},
        {"a band over half a shape selects nothing",
         [&] { drag(hit(image).topLeft() - QPoint(2, 2), hit(image).center()); }, 0,
         [&] { return !page->shapes.at(image).m_selected; }},
        {"a band exactly on its hit rectangle selects it",
         [&] {
             // A press on the corner would grab the image: the band is given as a drag
             // from outside leaves it.
             page->rubberBand = hit(image);
             page->selectInRubberBand();
         },
         0, [&] { return page->shapes.at(image).m_selected; }},
        {"Ctrl-click adds the text, Ctrl-click again takes it out",
         [&] {
             doc->setControlPressed(true);
             drag(hit(text).center(), hit(text).center(), Qt::ControlModifier);
             const bool added = page->shapes.at(text).m_selected;
             drag(hit(text).center(), hit(text).center(), Qt::ControlModifier);
             doc->setControlPressed(false);
             if (!added)
                 page->shapes[text].m_selected = true; // fails the check below
         },
         0, [&] { return !page->shapes.at(text).m_selected && page->shapes.at(image).m_selected; }},
        {"a move inside the 150 ms delay does nothing",
         [&] {
             doc->setMouseMoveTime(150);
             drag(hit(text).center(), hit(text).center() + QPoint(50, 0));
             doc->setMouseMoveTime(0);
         },
         0, [&] { return true; }},
        {"Del deletes the selection", [&] { ui->actionDelete->trigger(); }, 1,
         [&] { return page->shapes.size() == startNames.size() - 1; }},
        {"Ctrl+Z brings it back", [&] { QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier); },
         0, [&] { return page->shapes.size() == startNames.size(); }},
        {"Ctrl+Y deletes it again, Ctrl+Z restores",
         [&] {
             QTest::keyClick(&window, Qt::Key_Y, Qt::ControlModifier);
             QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
         },
         1, [&] { return page->shapes.size() == startNames.size(); }},
        {"Ctrl+A, Ctrl+C, Ctrl+V paste copies of every shape",
         [&] {
             QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier);
             QTest::keyClick(&window, Qt::Key_V, Qt::ControlModifier);
         },
         1, [&] { return page->shapes.size() == 2 * startNames.size(); }},
        {"undo of the paste", [&] { ui->actionUndo->trigger(); }, 0,
         [&] { return page->shapes.size() == startNames.size(); }},
        {"rectangle tool draws one undoable rectangle and stays active",
         [&] {
             ui->actionRectangle->trigger();
             drag(QPoint(30, 30), QPoint(90, 70));
         },
         1,
         [&] {
             return page->toolMode == DocPage::Rectangle
                 && page->shapes.last().m_type == PdfShape::Path;
         }},
        {"Escape ends the tool", [&] { QTest::keyClick(&window, Qt::Key_Escape); }, 0,
         [&] { return page->toolMode == DocPage::None; }},
        {"check-box tool makes a field named after the document's fields",
         [&] {
             ui->actionAdd_Check_box->trigger();
             QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, QPoint(20, 300));
             QTest::keyClick(&window, Qt::Key_Escape);
         },
         1,
         [&] {
             return page->shapes.last().m_type == PdfShape::CheckBox
                 && page->shapes.last().m_annot->fieldName == "CheckBox";
         }},
        {"sticky-note tool makes a note of two shapes in one step",
         [&] {
             ui->actionAdd_Sticky_Note->trigger();
             QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, QPoint(300, 60));
             QTest::keyClick(&window, Qt::Key_Escape);
         },
         1, [&] { return page->shapes.last().m_annotNumber >= 0; }},
        {"signature tool ends itself and is undoable",
         [&] {
             ui->actionSignature_Field->trigger();
             QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, QPoint(200, 60));
         },
         1,
         [&] {
             return page->toolMode == DocPage::None && page->shapes.last().m_type == PdfShape::Sig;
         }},
        {"image tool places the chosen image as one step",
         [&] {
             QImage img(10, 6, QImage::Format_RGB32);
             img.fill(Qt::darkGreen);
             const QString file = dir.filePath("pic.png");
             img.save(file);
             dialogs->openAnswers << file;
             ui->actionAdd_Image->trigger();
             QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
         },
         1,
         [&] {
             return page->toolMode == DocPage::None
                 && page->shapes.last().m_type == PdfShape::Image;
         }},
    };

    for (const Row &row : rows) {
        const qsizetype before = steps.size();
        row.act();
        QCoreApplication::processEvents();
        EXPECT_EQ(steps.size() - before, row.newSteps) << row.what;
        EXPECT_TRUE(row.check()) << row.what;
        for (const QList<QVariant> &args : std::as_const(steps))
            EXPECT_EQ(args.at(0).toInt(), page->pageId) << row.what;
    }

    // Everything undone: the page holds what it was opened with, so the document is as it
    // was read again; Undo is disabled and Redo enabled.
    while (doc->canUndo())
        ui->actionUndo->trigger();
    QStringList names;
    for (const PdfShape &s : page->shapes)
        names << s.m_name;
    EXPECT_EQ(names, startNames);
    EXPECT_EQ(box(blue), blueStart);
    EXPECT_FALSE(ui->actionUndo->isEnabled());
    EXPECT_TRUE(ui->actionRedo->isEnabled());
    EXPECT_FALSE(window.isModified());

    // The Edit menu: Align needs two selected objects, Fit to Page a path, image or field.
    page->unSelectShapes();
    page->setCurrentShape(text);
    emit ui->menuEdit->aboutToShow();
    EXPECT_FALSE(ui->actionSet_Fit_to_Page->isEnabled());
    EXPECT_FALSE(ui->menuAlign_Objects->isEnabled());
    page->setCurrentShape(blue);
    page->shapes[image].m_selected = true;
    emit ui->menuEdit->aboutToShow();
    EXPECT_TRUE(ui->actionSet_Fit_to_Page->isEnabled());
    EXPECT_TRUE(ui->menuAlign_Objects->isEnabled());
}

TEST(GuiMainWindowEdit, LinksAskAndOpenOnlyWebAndMail)
{
    windowtest::Shell shell;
    MainWindow &window = shell.window;
    windowtest::ScriptedDialogs *dialogs = shell.dialogs;
    PdfShape link(PdfShape::Link);
    for (const char *uri : {"https://example.org/", "file:///etc/passwd", "mailto:a@b.c",
                            "javascript:alert(1)", "smb://host/share"}) {
        pdf_action_t a;
        a.kind = "URI";
        a.uri = uri;
        link.m_annot.edit().actions.append(a);
    }
    dialogs->yesAnswer = true;
    QMetaObject::invokeMethod(&window, "RunAction", Q_ARG(PdfShape, link));
    EXPECT_EQ(dialogs->questions.size(), 2);
    ASSERT_EQ(dialogs->opened.size(), 2);
    EXPECT_EQ(dialogs->opened.at(0).scheme(), "https");
    EXPECT_EQ(dialogs->opened.at(1).scheme(), "mailto");
    dialogs->yesAnswer = false;
    dialogs->opened.clear();
    QMetaObject::invokeMethod(&window, "RunAction", Q_ARG(PdfShape, link));
    EXPECT_TRUE(dialogs->opened.isEmpty());
}

TEST(GuiMainWindowEdit, PageImportRemovesOnlyItsOwnTemporaryFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("import.pdf");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pdffixture::editingPage(true));
    }
    windowtest::Shell shell;
    MainWindow &window = shell.window;
    Document *doc = window.doc();
    ASSERT_EQ(doc->pageCount(), 1);
    doc->pageLoaded(0);
    const qsizetype before = doc->page(0)->shapes.size();
    bool removed = true;
    QMetaObject::invokeMethod(&window, "InsertPDF", Q_RETURN_ARG(bool, removed),
                              Q_ARG(QString, path), Q_ARG(QPoint, QPoint(10, 10)));
    EXPECT_FALSE(removed);
    EXPECT_TRUE(QFile::exists(path)) << "a file the program did not write stays";
    EXPECT_GT(doc->page(0)->shapes.size(), before);
    // One step takes the whole import back.
    doc->undo();
    EXPECT_EQ(doc->page(0)->shapes.size(), before);
    window.registerTemporaryImport(path);
    QMetaObject::invokeMethod(&window, "InsertPDF", Q_RETURN_ARG(bool, removed),
                              Q_ARG(QString, path), Q_ARG(QPoint, QPoint(0, 0)));
    EXPECT_TRUE(removed);
    EXPECT_FALSE(QFile::exists(path));
}

// The modified mark follows the undo position of the last save: Ctrl+Z after Ctrl+S marks
// the window modified (title "*", closing asks), Ctrl+Y back to the saved position clears it,
// and a new edit made after undoing below the saved position stays modified even once it is
// undone again.
TEST(GuiMainWindowEdit, UndoAfterSaveMarksTheWindow)
{
    clearEditSettings();
    QTemporaryDir dir;
    windowtest::Shell shell;
    MainWindow &window = shell.window;
    DocPage *page = showEditingPage(shell, dir.filePath("fixture.pdf"));
    ASSERT_NE(page, nullptr);
    const int blue = indexOfType(page, PdfShape::Path, 0);
    ASSERT_GE(blue, 0);
    const auto dragBlue = [&](int dx) {
        const QPoint a = page->shapes.at(blue).m_hitRect.center();
        const QPoint b = a + QPoint(dx, 0);
        QTest::mousePress(page, Qt::LeftButton, Qt::NoModifier, a);
        QTest::mouseMove(page, (a + b) / 2);
        QTest::mouseMove(page, b);
        QTest::mouseRelease(page, Qt::LeftButton, Qt::NoModifier, b);
        QCoreApplication::processEvents();
    };
    const auto key = [&](Qt::Key k) {
        QApplication::setActiveWindow(&window);
        QTest::keyClick(&window, k, Qt::ControlModifier);
        QCoreApplication::processEvents();
    };
    // Whether the window shows the document as modified, and whether closing asks.
    const auto modified = [&] {
        const bool shown = window.isWindowModified();
        EXPECT_EQ(window.isModified(), shown);
        EXPECT_EQ(window.windowTitle(), "fixture.pdf[*] - Quorvel Scrivet");
        const int asked = shell.dialogs->saveQuestions;
        shell.dialogs->saveAnswers = {ShellDialogs::Cancel};
        window.close();
        // Modified, the answer Cancel keeps the window; else it closes at once.
        EXPECT_EQ(window.isVisible(), shown);
        EXPECT_EQ(shell.dialogs->saveQuestions - asked, shown ? 1 : 0);
        shell.dialogs->saveAnswers.clear();
        window.show();
        return shown;
    };

    dragBlue(40);
    EXPECT_TRUE(modified());
    key(Qt::Key_S);
    EXPECT_TRUE(shell.dialogs->messages.isEmpty())
        << shell.dialogs->messages.join('\n').toStdString();
    EXPECT_FALSE(modified()) << "saved";
    key(Qt::Key_Z);
    EXPECT_TRUE(modified()) << "undo below the save";
    key(Qt::Key_Y);
    EXPECT_FALSE(modified()) << "redo back to the save";

    // A second step after the save, undone and redone.
    dragBlue(10);
    EXPECT_TRUE(modified());
    key(Qt::Key_Z);
    EXPECT_FALSE(modified()) << "undo back to the save";
    key(Qt::Key_Y);
    EXPECT_TRUE(modified()) << "redo above the save";
    key(Qt::Key_Z);

    // Below the save, a new edit: no order leads back to the saved state.
    key(Qt::Key_Z);
    EXPECT_TRUE(modified());
    dragBlue(20);
    EXPECT_TRUE(modified());
    key(Qt::Key_Z);
    EXPECT_TRUE(modified()) << "undo of the new edit";
    key(Qt::Key_Y);
    key(Qt::Key_Z);
    EXPECT_TRUE(modified());
    // The next save is the new clean position.
    key(Qt::Key_Y);
    key(Qt::Key_S);
    EXPECT_FALSE(modified());
    key(Qt::Key_Z);
    EXPECT_TRUE(modified());
    shell.dialogs->unansweredSave = ShellDialogs::CloseWithoutSaving;
}

// Each kind of edit, then Ctrl+S and Ctrl+Z: the window shows the document modified and
// closing asks; Ctrl+Y back to the saved state clears the mark. Text typed into a new text
// box or a text field is saved while its editor is still open: the save takes the text in,
// and the window is not left marked modified by the editor closing.
TEST(GuiMainWindowEdit, EveryEditKindUndoneAfterSaveMarksTheWindow)
{
    clearEditSettings();
    QTemporaryDir dir;
    enum Kind { Highlight, TypedTextOpen, TypedTextClosed };
    const struct
    {
        const char *name;
        Kind kind;
    } rows[] = {
        {"highlight", Highlight},
        {"typed text, editor open at the save", TypedTextOpen},
        {"typed text, editor closed", TypedTextClosed},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        windowtest::Shell shell;
        MainWindow &window = shell.window;
        DocPage *page
            = showEditingPage(shell, dir.filePath(QString("edit%1.pdf").arg(int(row.kind))));
        ASSERT_NE(page, nullptr);
        Document *doc = window.doc();
        // Keys go where the user's keys go: to the widget that has the focus.
        const auto key = [&](Qt::Key k) {
            QApplication::setActiveWindow(&window);
            QWidget *focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : &window, k, Qt::ControlModifier);
            QCoreApplication::processEvents();
        };
        const auto at = [&](double x, double y) {
            return QPoint(int(x * page->zoom), int((792 - y) * page->zoom));
        };
        switch (row.kind) {
        case Highlight: {
            window.form()->actionHighlight_Text->trigger();
            const QPoint a = at(45, 505), b = at(110, 505);
            QTest::mousePress(page, Qt::LeftButton, Qt::NoModifier, a);
            QTest::mouseMove(page, (a + b) / 2);
            QTest::mouseMove(page, b);
            QTest::mouseRelease(page, Qt::LeftButton, Qt::NoModifier, b);
            break;
        }
        case TypedTextOpen:
        case TypedTextClosed:
            window.form()->actionAdd_Text->trigger();
            QTest::mouseClick(page, Qt::LeftButton, {}, at(300, 700));
            ASSERT_TRUE(waitFor([&] { return page->textEditWidget != nullptr; }, 5000));
            QTest::keyClicks(page->textEditWidget->editor(), "Typed");
            if (row.kind == TypedTextClosed)
                QTest::mouseClick(page, Qt::LeftButton, {}, at(500, 100));
            break;
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.isWindowModified());
        key(Qt::Key_S);
        ASSERT_TRUE(shell.dialogs->messages.isEmpty())
            << shell.dialogs->messages.join('\n').toStdString();
        QCoreApplication::processEvents();
        EXPECT_FALSE(window.isWindowModified()) << "saved";
        EXPECT_FALSE(window.isModified()) << "saved";
        key(Qt::Key_Z);
        EXPECT_TRUE(window.isWindowModified()) << "undone below the save";
        EXPECT_TRUE(window.isModified());
        const int asked = shell.dialogs->saveQuestions;
        shell.dialogs->saveAnswers = {ShellDialogs::Cancel};
        key(Qt::Key_W);
        EXPECT_EQ(shell.dialogs->saveQuestions - asked, 1) << "Ctrl+W asks";
        EXPECT_EQ(doc->pageCount(), 1);
        key(Qt::Key_Y);
        EXPECT_FALSE(window.isWindowModified()) << "redone back to the save";
        EXPECT_FALSE(window.isModified());
        shell.dialogs->unansweredSave = ShellDialogs::CloseWithoutSaving;
    }
}

// The first key that changes the text of an open editor marks the window modified, before
// the editor stores the text; keys that change nothing (arrows, selection) do not. The typed
// text is still one undo step, made when the editor closes, and its undo is the saved state.
TEST(GuiMainWindowEdit, TypingMarksTheWindowBeforeItsEditorCloses)
{
    clearEditSettings();
    QTemporaryDir dir;
    windowtest::Shell shell;
    MainWindow &window = shell.window;
    DocPage *page = showEditingPage(shell, dir.filePath("typed.pdf"));
    ASSERT_NE(page, nullptr);
    Document *doc = window.doc();
    ASSERT_FALSE(window.isWindowModified());
    window.form()->actionAdd_Text->trigger();
    QTest::mouseClick(page, Qt::LeftButton, {},
                      QPoint(int(300 * page->zoom), int(92 * page->zoom)));
    ASSERT_TRUE(waitFor([&] { return page->textEditWidget != nullptr; }, 5000));
    QWidget *editor = page->textEditWidget->editor();
    for (const Qt::Key k : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Home, Qt::Key_End})
        QTest::keyClick(editor, k);
    QTest::keyClick(editor, Qt::Key_Left, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isWindowModified()) << "keys that change nothing";
    QTest::keyClick(editor, Qt::Key_T);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isWindowModified()) << "the first typed key";
    EXPECT_TRUE(window.isModified());
    EXPECT_FALSE(doc->canUndo()) << "no step while the editor is open";
    QTest::keyClicks(editor, "yped");
    QTest::keyClick(editor, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(editor, Qt::Key_Home);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isWindowModified());
    QTest::mouseClick(page, Qt::LeftButton, {},
                      QPoint(int(500 * page->zoom), int(700 * page->zoom)));
    ASSERT_TRUE(waitFor([&] { return page->textEditWidget == nullptr; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isWindowModified()) << "the text stored";
    ASSERT_TRUE(doc->canUndo());
    QApplication::setActiveWindow(&window);
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &window, Qt::Key_Z, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_FALSE(doc->canUndo()) << "the typed text was one step";
    EXPECT_FALSE(window.isWindowModified()) << "undone to the saved state";
    EXPECT_FALSE(window.isModified());
    // An editor opened over text the page holds: moving through it changes nothing.
    const int text = indexOfType(page, PdfShape::Text, 0);
    ASSERT_GE(text, 0);
    page->currentIndex = text;
    page->editText();
    ASSERT_NE(page->textEditWidget, nullptr);
    editor = page->textEditWidget->editor();
    for (const Qt::Key k : {Qt::Key_End, Qt::Key_Left, Qt::Key_Home, Qt::Key_Right})
        QTest::keyClick(editor, k);
    QTest::keyClick(editor, Qt::Key_Right, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isWindowModified()) << "keys that change nothing in held text";
    QTest::keyClick(editor, Qt::Key_X);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isWindowModified()) << "a key that replaces the selection";
}

// Text typed and not yet taken in (a new text box whose editor is still open, a note's
// window still open) is a change of the document: closing the document asks to save it, and
// the text is there when the user answers Cancel.
TEST(GuiMainWindowEdit, TypingStillInItsEditorIsAskedForOnClose)
{
    QTemporaryDir dir;
    enum Kind { TextBox, NoteWindowText };
    const struct
    {
        const char *name;
        Kind kind;
    } rows[] = {
        {"new text box, editor open", TextBox},
        {"note window open", NoteWindowText},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        clearEditSettings();
        if (row.kind == NoteWindowText)
            QSettings().remove("session_tools"); // the Hand tool opens a note with a click
        windowtest::Shell shell;
        MainWindow &window = shell.window;
        DocPage *page
            = row.kind == TextBox ? showEditingPage(shell, dir.filePath("text.pdf")) : nullptr;
        if (row.kind == NoteWindowText) {
            const QString path = dir.filePath("note.pdf");
            ASSERT_TRUE(testsupport::writeFile(path, pdffixture::editingPage(true)));
            window.show();
            window.openDocumentFile(path);
            ASSERT_TRUE(waitFor(
                [&] { return window.doc()->pageCount() == 1 && window.doc()->page(0)->loaded; }));
            page = window.doc()->page(0);
        }
        ASSERT_NE(page, nullptr);
        QString typed;
        if (row.kind == TextBox) {
            window.form()->actionAdd_Text->trigger();
            QTest::mouseClick(page, Qt::LeftButton, {},
                              QPoint(int(300 * page->zoom), int(92 * page->zoom)));
            ASSERT_TRUE(waitFor([&] { return page->textEditWidget != nullptr; }, 5000));
            QTest::keyClicks(page->textEditWidget->editor(), "Typed");
            typed = "Typed";
        } else {
            int note = -1;
            for (int i = 0; i < page->shapes.size() && note < 0; ++i) {
                if (page->shapes.at(i).m_annotNumber >= 0)
                    note = i;
            }
            ASSERT_GE(note, 0);
            QTest::mouseClick(page, Qt::LeftButton, {}, page->shapes.at(note).m_hitRect.center());
            ASSERT_EQ(page->notePopups.size(), 1);
            QPlainTextEdit *edit = nullptr;
            for (QWidget *w : QApplication::allWidgets()) {
                if (auto *e = qobject_cast<QPlainTextEdit *>(w); e && e->isVisible())
                    edit = e;
            }
            ASSERT_NE(edit, nullptr);
            edit->moveCursor(QTextCursor::End);
            QTest::keyClicks(edit, " typed");
            typed = "note typed";
        }
        QCoreApplication::processEvents();
        const int asked = shell.dialogs->saveQuestions;
        shell.dialogs->saveAnswers = {ShellDialogs::Cancel};
        QApplication::setActiveWindow(&window);
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &window, Qt::Key_W, Qt::ControlModifier);
        QCoreApplication::processEvents();
        EXPECT_EQ(shell.dialogs->saveQuestions - asked, 1) << "Ctrl+W asks";
        ASSERT_EQ(window.doc()->pageCount(), 1) << "Cancel keeps the document";
        EXPECT_TRUE(window.isWindowModified());
        bool kept = false;
        for (const PdfShape &s : window.doc()->page(0)->shapes)
            kept |= s.m_text.contains(typed) || s.m_annot->contents == typed;
        EXPECT_TRUE(kept) << "the typed text is in the document";
        shell.dialogs->unansweredSave = ShellDialogs::CloseWithoutSaving;
    }
}

// A note's window marks the main window at the first key that changes its text, as the page's
// own editors do: no step while it is open, one step once it closes, and typing taken back
// again in the window leaves the window unmarked.
TEST(GuiMainWindowEdit, NoteWindowTypingMarksTheWindowAtTheFirstKey)
{
    clearEditSettings();
    QSettings().remove("session_tools"); // the Hand tool opens a note with a click
    QTemporaryDir dir;
    windowtest::Shell shell;
    MainWindow &window = shell.window;
    DocPage *page = showEditingPage(shell, dir.filePath("note.pdf"), pdffixture::editingPage(true));
    ASSERT_NE(page, nullptr);
    Document *doc = window.doc();
    int note = -1;
    for (int i = 0; i < page->shapes.size() && note < 0; ++i) {
        if (page->shapes.at(i).m_annotNumber >= 0)
            note = i;
    }
    ASSERT_GE(note, 0);
    const QString name = page->shapes.at(note).m_name;
    const QString stored = page->shapes.at(note).m_annot->contents;
    auto openNote = [&]() -> QPlainTextEdit * {
        const int i = page->indexOfShape(name);
        if (i < 0)
            return nullptr;
        QTest::mouseClick(page, Qt::LeftButton, {}, page->shapes.at(i).m_hitRect.center());
        for (QWidget *w : QApplication::allWidgets()) {
            if (auto *e = qobject_cast<QPlainTextEdit *>(w); e && e->isVisible())
                return e;
        }
        return nullptr;
    };
    QPlainTextEdit *edit = openNote();
    ASSERT_NE(edit, nullptr);
    edit->moveCursor(QTextCursor::End);
    QTest::keyClick(edit, Qt::Key_Left);
    QTest::keyClick(edit, Qt::Key_Home);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isWindowModified()) << "keys that change nothing";
    edit->moveCursor(QTextCursor::End);
    QTest::keyClick(edit, Qt::Key_X);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isWindowModified()) << "the first typed key";
    EXPECT_FALSE(doc->canUndo()) << "no step while the note's window is open";
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isWindowModified()) << "the typing taken back";
    QTest::keyClicks(edit, "yz");
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isWindowModified());
    // Closing the window takes the text in as one step; undoing it leaves the saved state.
    page->closeAllNotePopups();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isWindowModified());
    ASSERT_TRUE(doc->canUndo());
    EXPECT_EQ(page->shapes.at(page->indexOfShape(name)).m_annot->contents, stored + "yz");
    QApplication::setActiveWindow(&window);
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &window, Qt::Key_Z, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_FALSE(doc->canUndo()) << "the typing was one step";
    EXPECT_FALSE(window.isWindowModified());
    // Typed away again before the window closes: no step, and no mark left behind.
    edit = openNote();
    ASSERT_NE(edit, nullptr);
    edit->moveCursor(QTextCursor::End);
    QTest::keyClick(edit, Qt::Key_Q);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isWindowModified());
    QTest::keyClick(edit, Qt::Key_Backspace);
    page->closeAllNotePopups();
    QCoreApplication::processEvents();
    EXPECT_FALSE(doc->canUndo());
    EXPECT_FALSE(window.isWindowModified());
}

namespace {

// Dark pixels of the page widget inside the rectangle (widget pixels).
int inkIn(DocPage *page, const QRect &rect)
{
    const QImage image = page->grab(rect).toImage();
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ink += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    }
    return ink;
}

} // namespace

// A text field read without a value whose appearance shows one (a value its format script
// wrote there) looks as the file draws it; typing into it shows what was typed, and undoing
// the typing shows the file's look again.
TEST(GuiMainWindowEdit, TextFieldWithoutValueShowsItsAppearanceUntilTyped)
{
    clearEditSettings();
    QSettings().remove("session_tools"); // the Hand tool fills fields with a click
    const QByteArray shown = "/Tx BMC q BT /Helv 16 Tf 0 g 4 8 Td (1,234,567.00) Tj ET Q EMC";
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] "
           "/DR << /Font << /Helv 6 0 R >> >> /DA (/Helv 0 Tf 0 g) >> >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>";
    o[4] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (amount) /Rect [100 600 300 630] "
           "/F 4 /V () /DA (/Helv 16 Tf 0 g) /AP << /N 5 0 R >> /P 3 0 R >>";
    o[5] = "<< /Type /XObject /Subtype /Form /BBox [0 0 200 30] /Resources << /Font << /Helv 6 "
           "0 R >> >> /Length "
        + QByteArray::number(shown.size()) + " >>\nstream\n" + shown + "\nendstream";
    o[6] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    QTemporaryDir dir;
    windowtest::Shell shell;
    MainWindow &window = shell.window;
    DocPage *page
        = showEditingPage(shell, dir.filePath("field.pdf"), pdffixture::build(o, "/Root 1 0 R"));
    ASSERT_NE(page, nullptr);
    const int field = indexOfType(page, PdfShape::TextField);
    ASSERT_GE(field, 0);
    ASSERT_TRUE(page->shapes.at(field).m_annot->value.isEmpty());
    const QRect box = page->shapes.at(field).m_hitRect;
    // Inside the frame the current field gets: the field's text alone.
    const QRect inside = box.adjusted(3, 3, -3, -3);
    QCoreApplication::processEvents();
    const int asRead = inkIn(page, inside);
    EXPECT_GT(asRead, 40) << "the value the appearance shows";

    QTest::mouseClick(page, Qt::LeftButton, {}, box.center());
    ASSERT_TRUE(waitFor([&] { return page->fieldEditWidget != nullptr; }, 5000));
    QWidget *editor = page->fieldEditWidget->lineEdit();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "7");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return page->fieldEditWidget == nullptr; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->shapes.at(field).m_annot->value, "7");
    const int typed = inkIn(page, inside);
    EXPECT_GT(typed, 0) << "the typed value";
    EXPECT_LT(typed, asRead / 2) << "the typed value, not the file's";

    QApplication::setActiveWindow(&window);
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &window, Qt::Key_Z, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->shapes.at(field).m_annot->value.isEmpty());
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_EQ(inkIn(page, inside), asRead) << "undone: the file's look again";
}
