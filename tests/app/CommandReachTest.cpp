// Every command of the window's menus and tool bars, walked as a user meets them: with an
// untitled document, an opened file with and without a selection, after Close, and in
// read-only mode. Each command is enabled exactly when its rule says, and every enabled one
// reaches its handler when triggered (the dialogs it opens are closed by a timer).
#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "app/QtDotNetStyle.h"
#include "app/SearchFormTab.h"
#include "model/Document.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

SCRIVET_TEST_KIND("GuiCommandReach", "gui", 240);

using namespace windowtest;

namespace {

struct ReachState
{
    const char *name;
    bool document; // a document with pages is shown
    bool selection; // an object of the current page is selected
    bool readOnly;
};

// Every action of the menu bar (through its submenus) and of the tool bars, each once, with
// whether a user can reach it: every menu on its way is enabled.
struct Reach
{
    QList<QAction *> actions;
    QHash<QAction *, bool> menuOpen;
    QList<QMenu *> menus;
};

bool isCommand(QAction *action)
{
    return action->objectName().startsWith("action");
}

void walkMenu(QMenu *menu, bool open, Reach &reach)
{
    reach.menus << menu;
    open = open && menu->isEnabled();
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        if (QMenu *sub = action->menu()) {
            walkMenu(sub, open, reach);
            continue;
        }
        // The recent-file entries are the file list, not commands of the window.
        if (!isCommand(action))
            continue;
        if (!reach.menuOpen.contains(action))
            reach.actions << action;
        reach.menuOpen[action] = reach.menuOpen.value(action) || open;
    }
}

Reach walkWindow(MainWindow &window)
{
    Reach reach;
    for (QAction *top : window.menuBar()->actions()) {
        if (QMenu *menu = top->menu())
            walkMenu(menu, true, reach);
    }
    for (QToolBar *bar : window.findChildren<QToolBar *>()) {
        for (QAction *action : bar->actions()) {
            if (action->isSeparator() || action->menu()
                || !window.form()->actions().contains(action))
                continue;
            if (!reach.menuOpen.contains(action))
                reach.actions << action;
            reach.menuOpen[action] = true;
        }
    }
    return reach;
}

// The rule of each command; commands that need neither a document nor a selection and are
// not editing commands are enabled always, and those whose state depends on something else
// (settings, the thumbnail size, the page, the zoom, the undo stack) are checked elsewhere.
std::function<std::optional<bool>(QAction *)> rules(Ui_MainWindow *ui, const ReachState &s)
{
    const QList<QAction *> needDocument
        = {ui->actionSave,       ui->actionSave_As,       ui->actionReduce_File_Size,
           ui->actionProperties, ui->actionDocument_Info, ui->actionClose,
           ui->actionPrint,      ui->actionPrint_Preview};
    const QList<QAction *> editing = {ui->actionEdit_Text,
                                      ui->actionEdit_Document,
                                      ui->actionAdd_Text,
                                      ui->actionAdd_Image,
                                      ui->actionAddButton,
                                      ui->actionAdd_Check_box,
                                      ui->actionAdd_Combo_box,
                                      ui->actionAdd_Formatted_Text,
                                      ui->actionAdd_Form_field,
                                      ui->actionAdd_Link,
                                      ui->actionAdd_List_box,
                                      ui->actionAdd_Radio,
                                      ui->actionLine,
                                      ui->actionRectangle,
                                      ui->actionEllipse,
                                      ui->actionRotate_Pages,
                                      ui->actionNew,
                                      ui->actionImport_Page_s,
                                      ui->actionExport_Page_s,
                                      ui->actionCrop_Pages,
                                      ui->actionInsert_Page,
                                      ui->actionDelete_Page,
                                      ui->actionPage_layout,
                                      ui->actionMove_Pages,
                                      ui->actionSave_As_Image};
    const QList<QAction *> elsewhere = {ui->actionUndo,
                                        ui->actionRedo,
                                        ui->actionFirst_Page,
                                        ui->actionPrevious_Page,
                                        ui->actionNext_Page,
                                        ui->actionLast_Page,
                                        ui->actionActual_Size,
                                        ui->actionReduce_Size,
                                        ui->actionEnlarge_Size,
                                        ui->actionHelp,
                                        ui->actionSuggestions,
                                        ui->actionScrivet_on_the_Web,
                                        ui->actionCheck_for_Update,
                                        ui->actionAlign_Left,
                                        ui->actionAlign_Right,
                                        ui->actionAlign_Top,
                                        ui->actionAlign_Bottom,
                                        ui->actionSet_Fit_to_Page};
    // The tools, modes, zoom and find work on pages; the editing tools among them also
    // follow read-only mode.
    const QList<QAction *> onPages
        = {ui->actionLock_Fields,     ui->actionSelect_Text,    ui->actionZoom_In,
           ui->actionZoom_Out,        ui->actionFind,           ui->actionFind_Next,
           ui->actionAdd_Sticky_Note, ui->actionHighlight_Text, ui->actionStrikeOut,
           ui->actionUnderline,       ui->actionSignature_Field};
    const QList<QAction *> editingOnPages
        = {ui->actionEdit_Document, ui->actionEdit_Text,          ui->actionAdd_Text,
           ui->actionAdd_Image,     ui->actionAdd_Formatted_Text, ui->actionAddButton,
           ui->actionAdd_Check_box, ui->actionAdd_Combo_box,      ui->actionAdd_Form_field,
           ui->actionAdd_List_box,  ui->actionAdd_Radio,          ui->actionAdd_Link,
           ui->actionLine,          ui->actionRectangle,          ui->actionEllipse};
    return [=](QAction *a) -> std::optional<bool> {
        if (elsewhere.contains(a))
            return std::nullopt;
        if (needDocument.contains(a) || onPages.contains(a))
            return s.document;
        if (editingOnPages.contains(a))
            return s.document && !s.readOnly;
        if (a == ui->actionSelect_All || a == ui->actionPaste)
            return s.document && !s.readOnly;
        if (a == ui->actionCut || a == ui->actionCopy || a == ui->actionDelete
            || a == ui->actionSend_to_Back || a == ui->actionBring_To_Front)
            return s.selection && !s.readOnly;
        if (editing.contains(a))
            return !s.readOnly;
        return true;
    };
}

// Closes whatever window a command opens over the main window (modal dialogs, the
// formatted-text editor), so that every command returns.
class DialogCloser : public QObject
{
public:
    explicit DialogCloser(QWidget *main)
        : m_main(main)
    {
        m_timer.setInterval(30);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { closeOthers(); });
        m_timer.start();
    }
    int closed = 0;

private:
    void closeOthers()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w == m_main || !w->isVisible() || qobject_cast<QMenu *>(w))
                continue;
            ++closed;
            w->close();
        }
    }
    QWidget *m_main;
    QTimer m_timer;
};

// Checks the state's rules over everything reachable, then triggers every enabled command
// but the ones that end the session or change the state the walk is in.
void checkState(Shell &shell, const ReachState &s, bool trigger)
{
    SCOPED_TRACE(s.name);
    Ui_MainWindow *ui = shell.window.form();
    const Reach reach = walkWindow(shell.window);
    const auto rule = rules(ui, s);

    // The menus that follow the document, and the zoom box.
    for (QMenu *menu :
         {ui->menuDocument, ui->menuComments, ui->menuView, ui->menuExport_to, ui->menuForms})
        EXPECT_EQ(menu->isEnabled(), s.document) << qPrintable(menu->objectName());
    int zoomBoxes = 0;
    for (QComboBox *box : shell.window.findChildren<QComboBox *>()) {
        if (box->toolTip() != "Zoom")
            continue;
        ++zoomBoxes;
        EXPECT_EQ(box->isEnabled(), s.document);
    }
    EXPECT_EQ(zoomBoxes, 1);
    // The find box and the search panel's box have nothing to search without a document.
    for (QLineEdit *box : shell.window.findChildren<QLineEdit *>()) {
        if (box->objectName() == "findBox" || qobject_cast<SearchLineEdit *>(box)) {
            EXPECT_EQ(box->isEnabled(), s.document) << qPrintable(box->objectName());
        }
    }
    // A command that is off looks off on the tool bars: the application's style draws its
    // icon faint, not merely grey (the tool icons are grey and black already).
    QtDotNetStyle style;
    for (QToolBar *bar : shell.window.findChildren<QToolBar *>()) {
        for (QAction *action : bar->actions()) {
            if (action->isEnabled() || action->icon().isNull())
                continue;
            const QImage on = action->icon().pixmap(22, QIcon::Normal).toImage();
            const QImage off
                = style
                      .generatedIconPixmap(QIcon::Disabled,
                                           action->icon().pixmap(22, QIcon::Normal), nullptr)
                      .toImage();
            const auto ink = [](const QImage &image) {
                qint64 sum = 0;
                for (int y = 0; y < image.height(); ++y) {
                    for (int x = 0; x < image.width(); ++x)
                        sum += qAlpha(image.pixel(x, y));
                }
                return sum;
            };
            EXPECT_LT(ink(off) * 2, ink(on)) << qPrintable(action->objectName());
        }
    }

    // Every command of the action table is reachable somewhere but the four that have no
    // command of their own.
    for (QAction *action : ui->actions()) {
        if (action == ui->actionGoto_Page || action == ui->actionAdd_Stamp
            || action == ui->actionPages || action == ui->actionBookmarks)
            continue;
        EXPECT_TRUE(reach.menuOpen.contains(action))
            << "in no menu or tool bar: " << qPrintable(action->objectName());
    }

    const QMetaObject *meta = shell.window.metaObject();
    for (QAction *action : reach.actions) {
        const QString name = action->objectName();
        if (const std::optional<bool> want = rule(action)) {
            EXPECT_EQ(action->isEnabled(), *want) << qPrintable(name);
        }
        if (action == ui->actionStatusbar)
            continue;
        const QByteArray slot = "on_" + name.toLatin1() + "_triggered";
        EXPECT_TRUE(meta->indexOfSlot(slot + "(bool)") >= 0 || meta->indexOfSlot(slot + "()") >= 0)
            << "no handler: " << qPrintable(name);
    }
    if (!trigger)
        return;

    const QList<QAction *> skip = {ui->actionExit, ui->actionClose,      ui->actionCheck_for_Update,
                                   ui->actionOpen, ui->actionNew,        ui->actionStatusbar,
                                   ui->actionSave, ui->actionPreferences};
    DialogCloser closer(&shell.window);
    for (QAction *action : reach.actions) {
        if (skip.contains(action) || !action->isEnabled() || !reach.menuOpen.value(action))
            continue;
        // Toggles go back to where they were, so the window's panels and bars stay.
        const bool checkable = action->isCheckable();
        const bool was = action->isChecked();
        action->trigger();
        QCoreApplication::processEvents();
        if (checkable && action->isChecked() != was && action != ui->actionEdit_Document
            && action != ui->actionEdit_Text && action != ui->actionLock_Fields
            && action != ui->actionSelect_Text)
            action->trigger();
        EXPECT_TRUE(shell.window.isVisible()) << qPrintable(action->objectName());
    }
    shell.window.doc()->resetToolMode();
}

} // namespace

TEST(GuiCommandReach, EveryCommandFollowsItsRule)
{
    clearSettings();
    QSettings().setValue("session_tools", 0);
    QTemporaryDir dir;
    const QString pdf = writeTemp(dir, "two.pdf", twoPagePdf());
    Shell shell;
    shell.dialogs->unansweredSave = ShellDialogs::CloseWithoutSaving;
    shell.window.show();
    Ui_MainWindow *ui = shell.window.form();
    Document *doc = shell.window.doc();

    checkState(shell, {"untitled", true, false, false}, true);

    shell.window.openDocumentFile(pdf);
    ASSERT_TRUE(waitFor([&] { return doc->pageCount() == 2 && doc->page(0)->loaded; }));
    ui->actionEdit_Document->trigger();
    checkState(shell, {"opened", true, false, false}, true);

    // A click on the blue rectangle selects it.
    ui->actionEdit_Document->trigger();
    doc->gotoPage(0);
    DocPage *page = doc->page(0);
    ASSERT_FALSE(page->shapes.isEmpty());
    doc->setMouseMoveTime(0);
    QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, page->shapes.at(0).m_hitRect.center());
    ASSERT_TRUE(waitFor([&] { return ui->actionDelete->isEnabled(); }, 5000));
    checkState(shell, {"selection", true, true, false}, false);

    // Close: the document's commands go; Paste comes back with the next document.
    ui->actionClose->trigger();
    checkState(shell, {"closed", false, false, false}, true);
    EXPECT_FALSE(ui->actionPaste->isEnabled());
    shell.window.openDocumentFile(pdf);
    ASSERT_TRUE(waitFor([&] { return doc->pageCount() == 2; }));
    EXPECT_TRUE(ui->actionPaste->isEnabled());
    EXPECT_TRUE(ui->actionSelect_All->isEnabled());
    EXPECT_TRUE(ui->actionAdd_Text->isEnabled());
    EXPECT_TRUE(ui->actionFonts_Tool_Bar->isEnabled());

    // Read-only: the editing commands stay off through Close and the next open.
    clearSettings();
    QSettings().setValue("read-only", true);
    Shell readOnly;
    readOnly.dialogs->unansweredSave = ShellDialogs::CloseWithoutSaving;
    readOnly.window.show();
    checkState(readOnly, {"read-only untitled", true, false, true}, true);
    readOnly.window.form()->actionClose->trigger();
    checkState(readOnly, {"read-only closed", false, false, true}, false);
    readOnly.window.openDocumentFile(pdf);
    ASSERT_TRUE(waitFor([&] { return readOnly.window.doc()->pageCount() == 2; }));
    checkState(readOnly, {"read-only opened", true, false, true}, true);
    clearSettings();
}
