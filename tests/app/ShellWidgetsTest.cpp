/*
 * Checks shell widgets and start helpers one at a time, without opening a document or the full
 * main window. The scroll area and tab panel are driven by synthetic wheel events, scroll bar
 * moves and mouse clicks, and signal spies count what they report back. The form test builds the
 * menus and actions on a bare QMainWindow, and the start tests pass bus addresses, folders and
 * arguments in directly instead of reading the environment. Each test creates its own widgets and
 * temporary folders, so their order does not matter.
 */
#include "app/AppStart.h"
#include "app/MainWindowUi.h"
#include "app/ScrollArea.h"
#include "app/TabWidget.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include "support/TestSupport.h"
#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiAppStart", "gui", 120);
SCRIVET_TEST_KIND("GuiMainWindowForm", "gui", 120);
SCRIVET_TEST_KIND("GuiScrollArea", "gui", 120);
SCRIVET_TEST_KIND("GuiTabWidget", "gui", 120);

TEST(GuiScrollArea, ConnectorWedgeChoosesTheEdgeFacingTheAnchor)
{
    // Both corner points belong to a QRect, so right() is 199 and bottom() is 149. That is why the
    // wedges on the far edges end at 199 and 149. The base is the middle fifth of the edge: 100 +
    // 2 * 100 / 5 = 140 to 159 across, 100 + 2 * 50 / 5 = 120 to 129 down.
    const QRect target(QPoint(100, 100), QPoint(199, 149)); // w 100, h 50
    struct Case
    {
        QPoint anchor;
        QPolygonF wedge;
    } cases[] = {
        // Straight above the middle: the middle fifth of the top edge.
        {{150, 20}, {{150, 20}, {140, 100}, {159, 100}, {150, 20}}},
        // Far left at the target's height: the left edge.
        {{0, 120}, {{0, 120}, {100, 120}, {100, 129}, {0, 120}}},
        // Level with the top edge never takes the top edge.
        {{50, 100}, {{50, 100}, {100, 120}, {100, 129}, {50, 100}}},
        // Below and right: the bottom edge when the vertical distance is larger.
        {{210, 300}, {{210, 300}, {140, 149}, {159, 149}, {210, 300}}},
        // Right of the target: the right edge.
        {{400, 110}, {{400, 110}, {199, 120}, {199, 129}, {400, 110}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ScrollArea::connectorWedge(c.anchor, target), c.wedge) << c.anchor.x();
}

// The Ctrl state is set on the area itself with setCtrlPressed, apart from the modifier the wheel
// event carries, and it also decides whether a bar move shifts the contents.
TEST(GuiScrollArea, CtrlHeldWheelZoomsInsteadOfScrolling)
{
    ScrollArea area;
    auto *content = new QWidget;
    // A height of 2000 in a 200 pixel area gives the bar a range far above 200, so the values set
    // below are not clamped.
    content->resize(200, 2000);
    area.setWidget(content);
    area.resize(200, 200);
    area.show();
    QSignalSpy wheel(&area, &ScrollArea::wheel_event);
    QSignalSpy scrolled(&area, &ScrollArea::scrollBy);
    area.setCtrlPressed(true);
    // One notch down (-120), which would move the bar off 0 if the area handled it as scrolling.
    QWheelEvent event(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(area.viewport(), &event);
    EXPECT_EQ(wheel.count(), 1);
    EXPECT_EQ(area.verticalScrollBar()->value(), 0);
    // Dragging the bar still moves the bar and reports the distance, not the contents.
    area.verticalScrollBar()->setValue(100);
    EXPECT_GE(scrolled.count(), 1);
    EXPECT_EQ(content->y(), 0);
    area.setCtrlPressed(false);
    // The bar steps only from 100 to 200, yet the contents go from 0 to -200: the distance held
    // back under Ctrl is made up.
    area.verticalScrollBar()->setValue(200);
    EXPECT_EQ(content->y(), -200);
    area.syncVerticalBar();
    EXPECT_EQ(area.verticalScrollBar()->value(), 200);
}

TEST(GuiScrollArea, ResizeHidesTheConnector)
{
    ScrollArea area;
    area.resize(100, 100);
    area.setHighlightRect(QPoint(1, 1), QRect(10, 10, 20, 20), Qt::red);
    EXPECT_TRUE(area.highlightVisible());
    QSignalSpy width(&area, &ScrollArea::setWidth);
    area.resize(150, 100);
    // Qt holds back the resize event of a hidden widget until it is shown, so the connector can
    // only be checked after show() and the event loop. Showing may resize more than once, hence at
    // least one setWidth.
    area.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(area.highlightVisible());
    EXPECT_GE(width.count(), 1);
}

TEST(GuiTabWidget, ClicksToggleThePanelAsTheTabBarRules)
{
    TabWidget tabs;
    for (const char *t : {"Pages", "Bookmarks", "Attachment", "Search"})
        tabs.addTab(new QWidget, t);
    tabs.setTabPosition(QTabWidget::West);
    tabs.resize(300, 600);
    tabs.show();
    QSignalSpy spy(&tabs, &TabWidget::CurrentIndex);
    EXPECT_FALSE(tabs.isOpen());
    // Clicks go through real mouse events at the tab's centre, so the tab bar's own handling is
    // tested, which setting the index from code would bypass.
    auto click = [&](int index) {
        QTest::mouseClick(tabs.bar(), Qt::LeftButton, {}, tabs.bar()->tabRect(index).center());
    };
    // Folded: another tab switches and asks to open.
    click(2);
    EXPECT_EQ(tabs.currentIndex(), 2);
    EXPECT_EQ(spy.count(), 1);
    // The test plays the owner here: it answers the signal by opening the panel. Without this the
    // next click would still count as one on a folded panel.
    tabs.setOpen(true);
    // Open: another tab only switches the page.
    click(1);
    EXPECT_EQ(tabs.currentIndex(), 1);
    EXPECT_EQ(spy.count(), 1);
    // The current tab toggles, each click once.
    click(1);
    click(1);
    EXPECT_EQ(spy.count(), 3);
    // The last signal carries 0 while tab 1 is current, so its argument is not the tab index.
    EXPECT_EQ(spy.last().at(0).toInt(), 0);
}

TEST(GuiMainWindowForm, ActionsMenusAndShortcuts)
{
    QMainWindow window;
    Ui_MainWindow ui;
    ui.setupUi(&window);
    const QList<QAction *> actions = ui.actions();
    // Size, first and last entry pin the list, so an added action changes this count. The
    // assertion also guards first() and last(), which need a list that is not empty.
    ASSERT_EQ(actions.size(), 89);
    EXPECT_EQ(actions.first()->objectName(), "actionNew");
    EXPECT_EQ(actions.last()->objectName(), "actionReduce_File_Size");
    EXPECT_EQ(window.size(), QSize(963, 594));
    EXPECT_TRUE(window.windowTitle().isEmpty());
    const struct
    {
        QAction *action;
        QKeySequence key;
    } keys[] = {
        {ui.actionZoom_In, QKeySequence(Qt::CTRL | Qt::Key_Plus)},
        {ui.actionZoom_Out, QKeySequence(Qt::CTRL | Qt::Key_Minus)},
        {ui.actionActual_Size, QKeySequence(Qt::CTRL | Qt::Key_Asterisk)},
        {ui.actionDelete_Page, QKeySequence(Qt::ALT | Qt::Key_Delete)},
        {ui.actionFind_Next, QKeySequence(Qt::Key_F3)},
    };
    for (const auto &k : keys)
        EXPECT_EQ(k.action->shortcut(), k.key) << k.action->objectName().toStdString();
    EXPECT_TRUE(ui.actionStatusbar->isChecked());
    EXPECT_TRUE(ui.actionHighlight_Fields->isCheckable());
    EXPECT_FALSE(ui.actionHighlight_Fields->isChecked());
    // Two separate actions share one text, so looking an action up by its text would be ambiguous.
    EXPECT_NE(ui.actionHTML, ui.actionAdd_Formatted_Text);
    EXPECT_EQ(ui.actionHTML->text(), ui.actionAdd_Formatted_Text->text());
    EXPECT_TRUE(ui.actionNew->toolTip().contains("font-weight:600"));
    EXPECT_FALSE(ui.actionNew->icon().isNull());
    QStringList bar;
    for (QAction *a : ui.menuBar->actions())
        bar << a->text();
    EXPECT_EQ(
        bar,
        QStringList({"File", "Edit", "Insert", "Comments", "View", "Document", "Tools", "Help"}));
    // A child reports isVisible() only while its window is shown, so the status bar checks must
    // come after this.
    window.show();
    ui.actionStatusbar->setChecked(false);
    EXPECT_FALSE(ui.statusBar->isVisible());
    ui.actionStatusbar->setChecked(true);
    EXPECT_TRUE(ui.statusBar->isVisible());
}

// The session bus counts as unreachable only when nothing could lead to one: an address, the
// runtime folder's bus socket, or a dbus-launch program on the search path.
TEST(GuiAppStart, SessionBusUnreachableOnlyWithoutAnyWayToOne)
{
    QTemporaryDir runtime;
    QTemporaryDir withBus;
    QTemporaryDir tools;
    ASSERT_TRUE(runtime.isValid() && withBus.isValid() && tools.isValid());
    // An empty ordinary file named "bus" is enough for the check to count the folder as leading to
    // a bus.
    QFile bus(withBus.filePath("bus"));
    ASSERT_TRUE(bus.open(QIODevice::WriteOnly));
    bus.close();
    // Created without the execute bit, which the last case below relies on; the loop must
    // therefore run before the permissions change.
    QFile launcher(tools.filePath("dbus-launch"));
    ASSERT_TRUE(launcher.open(QIODevice::WriteOnly));
    launcher.write("#!/bin/sh\n");
    launcher.close();
    const QStringList noTools {runtime.path()};
    const QStringList withTools {runtime.path(), tools.path()};
    struct Case
    {
        QByteArray address;
        QString runtimeDir;
        QStringList folders;
        bool unreachable;
    };
    const Case cases[] = {
        {"", runtime.path(), noTools, true},
        {"", QString(), {}, true},
        {"unix:path=/run/user/0/bus", runtime.path(), noTools, false},
        {"", withBus.path(), noTools, false},
        {"", runtime.path(), withTools, true}, // not executable yet
    };
    for (const Case &c : cases)
        EXPECT_EQ(sessionBusUnreachable(c.address, c.runtimeDir, c.folders), c.unreachable)
            << c.address.constData() << " " << qPrintable(c.runtimeDir) << " "
            << qPrintable(c.folders.join(':'));
    // The execute bit is the only change from the last case, and it alone turns the answer from
    // unreachable to reachable.
    ASSERT_TRUE(launcher.setPermissions(launcher.permissions() | QFile::ExeOwner));
    EXPECT_FALSE(sessionBusUnreachable("", runtime.path(), withTools));
}

// "scrivet_de" holds nothing but letters and an underscore and is still refused, so a check of the
// characters alone would not do; the length of the language part counts as well.
TEST(GuiAppStart, LanguageSettingMustBeAPlainLocaleId)
{
    const struct
    {
        const char *name;
        bool plain;
    } cases[] = {{"de", true},        {"de_DE", true},  {"pt_BR", true},
                 {"", false},         {"../de", false}, {"/tmp/x", false},
                 {"de_DE.qm", false}, {"de/..", false}, {"scrivet_de", false}};
    for (const auto &c : cases)
        EXPECT_EQ(isPlainLocaleId(c.name), c.plain) << c.name;
    // The first argument is the program itself, and of several files the first is taken. QString()
    // compares equal to any empty string, so null and empty are not told apart here.
    EXPECT_EQ(startFileArgument({"quorvel-scrivet"}), QString());
    EXPECT_EQ(startFileArgument({"quorvel-scrivet", "/a/b.pdf", "/c.pdf"}), "/a/b.pdf");
}
