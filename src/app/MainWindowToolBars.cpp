/*
 * Builds the main window's toolbars and the menu that toggles them, and keeps the list of recently
 * opened files. setupToolBars creates the bars from the actions of the ui form and connects their
 * signals, finishing the recent files menu before anything fills it. That list lives in two
 * places, the settings keys "recent1" onwards and the texts of the menu's actions: addRecentFile
 * reads the menu, writes the settings and has loadRecentFiles rebuild the menu from them.
 * Visibility runs in both directions: a triggered menu action shows or hides its bar, and a bar
 * whose visibility changes sets the check mark of its action.
 */
#include "app/MainWindow.h"

#include "app/AppStart.h"
#include "app/PageSpinBox.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>

// The submenu reuses the form's own actions, so the check marks set by the visibility slots show
// here too. It goes to the end of the View menu, followed by a separator and the status bar
// action.
void MainWindow::setupToolBarsMenu()
{
    toolBarsMenu = new QMenu(tr("Toolbars"), this);
    toolBarsMenu->addAction(ui->actionMain_Tool_Bar);
    toolBarsMenu->addAction(ui->actionFonts_Tool_Bar);
    toolBarsMenu->addAction(ui->actionTools_Tool_Bar);
    toolBarsMenu->addAction(ui->actionForm_Tool_Bar);
    toolBarsMenu->addAction(ui->actionView_Tool_Bar);
    ui->menuView->addMenu(toolBarsMenu);
    ui->menuView->addSeparator();
    ui->menuView->addAction(ui->actionStatusbar);
}

void MainWindow::setupToolBars()
{
    // Created without a parent: addWidget below hands the spin box to the toolbar, which then owns
    // it. The same holds for the label, the open button and the zoom box.
    pageSpin = new PageSpinBox;
    pageSpin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    pageSpin->setMinimumWidth(40);
    pageSpin->setFocusPolicy(Qt::ClickFocus);
    connect(pageSpin, &QSpinBox::valueChanged, this, &MainWindow::Spin_valueChanged);
    pageLabel = new QLabel(" / 0");

    recentFilesMenu = new QMenu(tr("Recent Files"), this);
    // The window is the parent, not the menu: QMenu::clear() deletes actions the menu owns, and
    // this one has to survive each rebuild of the list to be added again.
    clearRecentAction = new QAction(tr("Empty recent files list"), this);
    // Both inserts go directly before Save, so their order gives the recent files menu first, then
    // the separator, then Save.
    ui->menuFile->insertMenu(ui->actionSave, recentFilesMenu);
    ui->menuFile->insertSeparator(ui->actionSave);

    mainToolBar = addToolBar(tr("Main"));
    // QMainWindow saves and restores toolbar layouts by object name. Changing one of these names,
    // including the plain "toolBar" of the tools bar, makes a stored layout lose track of that
    // bar.
    mainToolBar->setObjectName("mainToolBar");
    mainToolBar->setAutoFillBackground(false);
    mainToolBar->addAction(ui->actionNew);
    openButton = new QToolButton;
    mainToolBar->addWidget(openButton);
    mainToolBar->addAction(ui->actionSave);
    mainToolBar->addAction(ui->actionSave_As);
    mainToolBar->addAction(ui->actionPrint);
    mainToolBar->addSeparator();
    mainToolBar->addAction(ui->actionCut);
    mainToolBar->addAction(ui->actionCopy);
    mainToolBar->addAction(ui->actionPaste);
    mainToolBar->addSeparator();
    mainToolBar->addAction(ui->actionUndo);
    mainToolBar->addAction(ui->actionRedo);
    mainToolBar->addAction(ui->actionDelete);
    mainToolBar->addSeparator();
    mainToolBar->addAction(ui->actionSend_to_Back);
    mainToolBar->addAction(ui->actionBring_To_Front);
    mainToolBar->addSeparator();

    viewToolBar = addToolBar(tr("View"));
    viewToolBar->setObjectName("viewToolBar");
    viewToolBar->addAction(ui->actionPrevious_Page);
    viewToolBar->addAction(ui->actionNext_Page);
    viewToolBar->addWidget(pageSpin);
    viewToolBar->addWidget(pageLabel);
    viewToolBar->addSeparator();
    viewToolBar->addAction(ui->actionZoom_Out);
    viewToolBar->addAction(ui->actionActual_Size);
    // Entry n of the list, counted from 0, stands for (n + 1) * 25 percent: the entries run from
    // 25% to 600%, and index 3 is 100%. The signal is connected after the list is filled and the
    // index set, since both change the current index and would otherwise call the zoom slot during
    // setup.
    zoomCombo = new QComboBox;
    for (int i = 1; i <= 24; ++i)
        zoomCombo->addItem(QString::number(i * 25) + "%");
    zoomCombo->setMaxVisibleItems(100);
    zoomCombo->setToolTip(tr("Zoom"));
    zoomCombo->setCurrentIndex(3);
    connect(zoomCombo, &QComboBox::currentIndexChanged, this,
            &MainWindow::zoom_currentIndexChanged);
    viewToolBar->addWidget(zoomCombo);
    viewToolBar->addAction(ui->actionZoom_In);
    viewToolBar->setVisible(true);

    // The font, tools and form bars start a second row: on one row with the file and view
    // bars they would fold behind the overflow button on most screens. A layout the user
    // arranged comes back from the settings. The find box arrives with search.
    addToolBarBreak();
    setupFontToolBar();

    toolsToolBar = addToolBar(tr("Tools"));
    toolsToolBar->setObjectName("toolBar");
    toolsToolBar->addAction(ui->actionEdit_Document);
    toolsToolBar->addAction(ui->actionEdit_Text);
    toolsToolBar->addAction(ui->actionLock_Fields);
    toolsToolBar->addAction(ui->actionSelect_Text);
    toolsToolBar->addSeparator();
    toolsToolBar->addAction(ui->actionAdd_Sticky_Note);
    toolsToolBar->addAction(ui->actionHighlight_Text);
    toolsToolBar->addAction(ui->actionStrikeOut);
    toolsToolBar->addAction(ui->actionUnderline);
    toolsToolBar->addSeparator();
    toolsToolBar->addAction(ui->actionObject_Inspector);

    formFieldsToolBar = addToolBar(tr("Form Fields"));
    formFieldsToolBar->setObjectName("formFieldsBar");
    formFieldsToolBar->addAction(ui->actionAdd_Text);
    formFieldsToolBar->addAction(ui->actionAdd_Image);
    formFieldsToolBar->addSeparator();
    formFieldsToolBar->addAction(ui->actionAdd_Link);
    formFieldsToolBar->addAction(ui->actionAdd_Combo_box);
    formFieldsToolBar->addAction(ui->actionAdd_List_box);
    formFieldsToolBar->addAction(ui->actionAdd_Check_box);
    formFieldsToolBar->addAction(ui->actionAdd_Radio);
    formFieldsToolBar->addAction(ui->actionAddButton);
    formFieldsToolBar->addAction(ui->actionAdd_Form_field);
    formFieldsToolBar->addSeparator();
    formFieldsToolBar->addAction(ui->actionSignature_Field);
    formFieldsToolBar->addSeparator();
    formFieldsToolBar->setVisible(true);

    for (QToolBar *bar : {mainToolBar, viewToolBar, toolsToolBar, formFieldsToolBar})
        bar->setIconSize(QSize(22, 22));

    openButton->setIcon(ui->actionOpen->icon());
    openButton->setText(tr("Open"));
    openButton->setToolTip(ui->actionOpen->toolTip());
    openButton->setStatusTip(tr("Open a PDF or XPS file"));
    // A click on the button itself opens a file, while its arrow drops down the recent files menu,
    // the same menu object that the File menu shows.
    openButton->setPopupMode(QToolButton::MenuButtonPopup);
    openButton->setMenu(recentFilesMenu);
    connect(openButton, &QToolButton::clicked, this, &MainWindow::on_actionOpen_triggered);
    connect(recentFilesMenu, &QMenu::triggered, this, &MainWindow::MenuOpen_triggered);
    connect(clearRecentAction, &QAction::triggered, this, &MainWindow::MenuClear_triggered);
    loadRecentFiles();

    connect(mainToolBar, &QToolBar::visibilityChanged, this, &MainWindow::main_visibilityChanged);
    connect(toolsToolBar, &QToolBar::visibilityChanged, this, &MainWindow::tools_visibilityChanged);
    connect(formFieldsToolBar, &QToolBar::visibilityChanged, this,
            &MainWindow::forms_visibilityChanged);
    connect(viewToolBar, &QToolBar::visibilityChanged, this, &MainWindow::view_visibilityChanged);
}

// Needs recentFilesMenu and clearRecentAction to exist. Blank slots are skipped, so a cleared key
// and one never written look alike, and with no paths left the menu stays wholly empty, without
// the separator and the clearing action.
void MainWindow::loadRecentFiles()
{
    recentFilesMenu->clear();
    QSettings settings;
    for (int i = 1; i <= 10; ++i) {
        const QString path = settings.value(QString("recent%1").arg(i)).toString();
        // The action's text is the bare path, which addRecentFile reads back as the entry: a
        // number or a shortened name put here would end up in the settings.
        if (!path.isEmpty())
            recentFilesMenu->addAction(path);
    }
    if (!recentFilesMenu->actions().isEmpty()) {
        recentFilesMenu->addSeparator();
        recentFilesMenu->addAction(clearRecentAction);
    }
}

void MainWindow::MenuClear_triggered()
{
    recentFilesMenu->clear();
    QSettings settings;
    // The slots are blanked rather than removed, which is enough because loadRecentFiles passes
    // over empty values.
    for (int i = 1; i <= 10; ++i)
        settings.setValue(QString("recent%1").arg(i), QString());
}

// Moves the file to the front of the list. With a, b, c in the menu, adding b takes it out of the
// old entries and stores b, a, c in recent1 to recent3, so a file opened again doesn't appear
// twice.
void MainWindow::addRecentFile(const QString &name)
{
    // The list is kept with absolute paths: an entry opened by a relative name (from the
    // command line) still names the same file from any working folder.
    const QString path
        = name.isEmpty() ? name : QDir::cleanPath(QFileInfo(name).absoluteFilePath());
    QStringList entries;
    for (QAction *action : recentFilesMenu->actions())
        entries << action->text();
    // The comparison is exact text, which works because the path was made absolute and cleaned
    // above: "/docs/a/../x.pdf" matches an entry "/docs/x.pdf". Symbolic links aren't resolved, so
    // two routes to one file count as two entries.
    const int same = int(entries.indexOf(path));
    if (same >= 0)
        entries.removeAt(same);
    // The separator and "Empty recent files list" close the list.
    for (int i = 0; i < 2 && !entries.isEmpty(); ++i)
        entries.removeLast();
    if (entries.size() > 10)
        entries.removeAt(10);
    QSettings settings;
    putSetting(settings, "recent1", path);
    // Old entries move down behind the new one: entry 0 goes to recent2. With ten old entries the
    // last lands in recent11, which loadRecentFiles doesn't read, so the oldest file drops out of
    // the menu.
    for (int i = 0; i < entries.size() && i + 2 <= 11; ++i)
        putSetting(settings, QString("recent%1").arg(i + 2), entries.at(i));
    loadRecentFiles();
}

// QAction::triggered comes from a user's choice and not from setChecked(), so the check mark set
// by main_visibilityChanged doesn't call back into this slot. The other bars rely on the same
// rule.
void MainWindow::on_actionMain_Tool_Bar_triggered(bool checked)
{
    mainToolBar->setVisible(checked);
}

void MainWindow::on_actionTools_Tool_Bar_triggered(bool checked)
{
    toolsToolBar->setVisible(checked);
}

void MainWindow::on_actionView_Tool_Bar_triggered(bool checked)
{
    viewToolBar->setVisible(checked);
}

void MainWindow::on_actionForm_Tool_Bar_triggered(bool checked)
{
    formFieldsToolBar->setVisible(checked);
}

void MainWindow::on_actionFonts_Tool_Bar_triggered(bool checked)
{
    // The font bar is made by setupFontToolBar, so its pointer is tested before use.
    if (fontToolBar)
        fontToolBar->setVisible(checked);
}

// Follows the bar rather than the menu, so the check mark stays right when the bar is shown or
// hidden by other means, such as the window's own toolbar context menu.
void MainWindow::main_visibilityChanged(bool visible)
{
    ui->actionMain_Tool_Bar->setChecked(visible);
}

void MainWindow::tools_visibilityChanged(bool visible)
{
    ui->actionTools_Tool_Bar->setChecked(visible);
}

void MainWindow::fonts_visibilityChanged(bool visible)
{
    ui->actionFonts_Tool_Bar->setChecked(visible);
}

void MainWindow::view_visibilityChanged(bool visible)
{
    ui->actionView_Tool_Bar->setChecked(visible);
}

void MainWindow::forms_visibilityChanged(bool visible)
{
    ui->actionForm_Tool_Bar->setChecked(visible);
}
