#include "app/MainWindow.h"

#include "app/PageCommands.h"
#include "model/edit/FileDialogs.h"
#include "panels/QThumbnailsList.h"

#include "writer/QPDFWriter.h"

#include "app/ScrollArea.h"
#include "app/SearchFormTab.h"
#include "app/ShellDialogs.h"
#include "app/TabWidget.h"
#include "dialogs/FormHosts.h"
#include "export/ExportWriters.h"
#include "export/TiffWriter.h"
#include "model/Document.h"
#include "model/edit/QPDFTextWidget.h"
#include "panels/ObjectInspector.h"
#include "panels/QAttachment.h"
#include "panels/QBookmarksTree.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

namespace {

// How long a word about the typed text stays in the status bar.
constexpr int kTypingMessageMs = 10000;

} // namespace

// The compiled-in icons live in the application library; make sure they are linked in.
static void initScrivetResources()
{
    Q_INIT_RESOURCE(scrivet);
}

MainWindow::MainWindow(QWidget *parent, const QString &appDirectory, const QString &file)
    : QMainWindow(parent)
    , ui(new Ui_MainWindow)
    , dialogs(new ShellDialogs)
{
    initScrivetResources();
    pdfThread.reset(new PdfThread);
    xpsThread.reset(new XpsThread);
    ui->setupUi(this);
    setWindowTitle(QCoreApplication::applicationName() + "[*]");
    setFocusPolicy(Qt::StrongFocus);

    formBarArmed = true;
    attachmentCounter = 0;
    appDir = appDirectory;
    zoomGuard = false;
    docProperties.pageMode = "UseNone";
    documentName = tr("\"untitled\"");
    updateGuard = true;

    // Built in the background once the window's first frame is on screen (showEvent), or at
    // once when a document font needs a substitute earlier. The family lists follow it.
    deferSystemFontList(systemFonts, appDir, [this] {
        QMetaObject::invokeMethod(this, &MainWindow::updateFontLists, Qt::QueuedConnection);
    });

    document = new Document(nullptr, 600, 800, appDir);
    modified.attach(document);
    document->setSystemFonts(&systemFonts);
    installPdfWriterFactory();
    bookmarksTree = new QBookmarksTree;
    attachmentPanel = new QAttachment;
    document->setOutlinePanel(bookmarksTree);
    document->setAttachmentsPanel(attachmentPanel);
    exportWriters = std::make_unique<ExportWriters>();
    tiffWriter = std::make_unique<TiffWriter>();
    document->setExportSinks(exportWriters.get());
    document->setTiffSink(tiffWriter.get());
    connect(bookmarksTree, &QBookmarksTree::act_add_bookmark, this, &MainWindow::pb_add_bookmark);
    connect(bookmarksTree, &QBookmarksTree::act_delete_bookmark, this,
            &MainWindow::pb_delete_bookmark);
    connect(bookmarksTree, &QBookmarksTree::act_properties_bookmark, this,
            &MainWindow::act_properties_bookmark);
    connect(bookmarksTree, &QBookmarksTree::act_item_cliked, this,
            &MainWindow::act_bookmark_item_cliked);
    connect(attachmentPanel, &QAttachment::deleteAttach, this, &MainWindow::deleteAttach);
    connect(attachmentPanel, &QAttachment::editingFinishedAttach, this,
            &MainWindow::editingFinishedAttach);
    connect(document, &Document::ShowPage, this, &MainWindow::showPage);
    connect(document, &Document::moveDoc, this, &MainWindow::MoveDoc);
    connect(document, &Document::AddUndo, this, &MainWindow::addUndo);
    connect(document, &Document::editedTextChanged, this, [this] {
        modified.refresh();
        showTypedNoteText();
    });
    connect(document, &Document::needReloadPage, this, &MainWindow::needReloadPage);
    connect(document, &Document::pageChange, this, &MainWindow::PageChange);
    connect(document, &Document::addClipboardText, this, &MainWindow::addClipboardText);
    connect(document, &Document::showSignatureDialog, this, &MainWindow::showSignatureDialog);
    connect(document, &Document::ShowMessage, this, &MainWindow::showMessage);
    for (PageThread *thread : {pdfThread.get(), xpsThread.get()}) {
        connect(thread, &PageThread::pageRead, this,
                [this, thread](int slot) { threadPageRead(thread, slot); });
    }
    connect(pdfThread.get(), &PageThread::endRead, this, &MainWindow::updateDoc);
    connect(xpsThread.get(), &PageThread::endRead, this, &MainWindow::updateDoc);

    setupToolBarsMenu();
    setupToolBars();

    progressBar = new QProgressBar(ui->statusBar);
    ui->statusBar->insertPermanentWidget(0, progressBar, 0);
    progressBar->setAlignment(Qt::AlignLeft);
    progressBar->hide();

    splitter = new QSplitter(Qt::Horizontal, ui->centralWidget);

    leftPanel = new TabWidget(splitter);
    connect(leftPanel, &TabWidget::CurrentIndex, this, &MainWindow::leftTabCurrentChanged);
    leftPanel->setMinimumSize(30, 0);
    leftPanel->setMaximumSize(30, 10000);
    leftPanel->setTabPosition(QTabWidget::West);
    splitter->addWidget(leftPanel);
    // The side panels: search shows an empty page until it is built.
    leftPanel->addTab(setupThumbnails(), tr("Pages"));
    leftPanel->addTab(bookmarksTree, tr("Bookmarks"));
    leftPanel->addTab(attachmentPanel, tr("Attachment"));
    setupFind();
    leftPanel->addTab(searchTab, tr("Search"));

    docScrollArea = new ScrollArea(this);
    docScrollArea->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    connect(docScrollArea, &ScrollArea::wheel_event, this, &MainWindow::scrollMouse);
    docScrollArea->setBackgroundRole(QPalette::Dark);
    docScrollArea->setWidget(document);
    document->setConnectorHost(docScrollArea);
    installFormHosts(*document);
    connect(docScrollArea, &ScrollArea::scrollBy, this, &MainWindow::scrollBy);

    centreWidget = new QWidget;
    messageBar = new QWidget;
    messageBar->setFixedHeight(27);
    messageBar->setStyleSheet("background-color: rgb(255, 255, 225);");
    auto *closeButton = new QToolButton(messageBar);
    closeButton->setFixedSize(19, 19);
    closeButton->setAutoRaise(true);
    closeButton->setIcon(QIcon::fromTheme("window-close"));
    highlightFieldsButton = new QToolButton(messageBar);
    highlightFieldsButton->setCheckable(true);
    highlightFieldsButton->setGeometry(QRect(QPoint(0, 0), QPoint(104, 18)));
    highlightFieldsButton->setFixedHeight(19);
    highlightFieldsButton->setText(tr("Highlight Fields"));
    // A plain framed button: its text stands on the bar's own colour, pressed and checked
    // darker.
    highlightFieldsButton->setStyleSheet(
        "QToolButton { border: 1px solid rgb(150, 150, 140); border-radius: 3px;"
        " padding: 0 6px; background-color: rgb(250, 250, 238); }"
        "QToolButton:pressed, QToolButton:checked { background-color: rgb(214, 222, 238); }");
    connect(highlightFieldsButton, &QToolButton::clicked, this,
            &MainWindow::on_actionHighlight_Fields_triggered);
    connect(closeButton, &QToolButton::clicked, this, &MainWindow::hideMsgWindow);
    auto *barLabel = new QLabel(tr("    This document contains interactive form fields"));
    auto *barLayout = new QHBoxLayout(messageBar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->addWidget(barLabel, 0, Qt::AlignLeft);
    barLayout->addWidget(highlightFieldsButton);
    barLayout->addWidget(closeButton);
    auto *centreLayout = new QGridLayout(centreWidget);
    centreLayout->setContentsMargins(0, 0, 0, 0);
    centreLayout->setSpacing(0);
    centreLayout->addWidget(messageBar, 0, 0);
    centreLayout->addWidget(docScrollArea, 1, 0);
    docScrollArea->setContentsMargins(0, 0, 0, 0);
    docScrollArea->setFrameShape(QFrame::NoFrame);
    messageBar->hide();
    splitter->addWidget(centreWidget);

    rightPanel = new TabWidget(splitter);
    connect(rightPanel, &TabWidget::CurrentIndex, this, &MainWindow::rightTabCurrentChanged);
    rightPanel->setMinimumSize(33, 0);
    rightPanel->setMaximumSize(33, 10000);
    rightPanel->setTabPosition(QTabWidget::East);
    setupInspector();
    rightPanel->addTab(inspector, tr("Object Inspector"));
    splitter->addWidget(rightPanel);
    rightPanel->setContentsMargins(0, 0, 0, 0);

    setCentralWidget(splitter);
    centreWidget->setContentsMargins(0, 0, 0, 0);
    leftPanel->setContentsMargins(0, 0, 0, 0);

    disableCommandlessActions();
    setupEditing();
    setupPageKeys();
    connect(ui->menuView, &QMenu::aboutToShow, this, &MainWindow::menuView_aboutToShow);
    readSettings();
    if (readOnly)
        applyReadOnlyMode();
    enabledEditActions(false);
    checkUpdatesAtStart();

    if (!file.isEmpty() && QFileInfo::exists(file)) {
        openDocumentFile(file);
        sourceIsPdf = false;
        sourceIsXps = false;
    } else {
        newUntitledDocument();
        if (!file.isEmpty())
            reportMissingStartFile(file);
    }
    updateGuard = false;
    document->setFocus(Qt::OtherFocusReason);
    setAcceptDrops(true);
}

MainWindow::~MainWindow()
{
    endSession();
    stopPageThreads();
    docScrollArea->takeWidget();
    delete document;
    document = nullptr;
}

void MainWindow::endSession()
{
    if (sessionEnded)
        return;
    sessionEnded = true;
    haltPageThreads();
    writeSettings();
}

void MainWindow::setDialogs(ShellDialogs *newDialogs)
{
    dialogs.reset(newDialogs);
}

void MainWindow::reportMissingStartFile(const QString &file)
{
    // Said once the window is up (and after a test has installed its dialogs), rather than
    // by a message box that holds up the window's construction.
    QTimer::singleShot(0, this, [this, file] {
        dialogs->message(this, QCoreApplication::applicationName(), openFailureText(file));
    });
}

void MainWindow::disableCommandlessActions()
{
    // Go to Page and Add Stamp sit in no menu or tool bar and have no command behind them:
    // they stay disabled so that nothing offers them. Every other action follows its own
    // rule (document open, selection, mode, the read-only setting).
    ui->actionGoto_Page->setEnabled(false);
    ui->actionAdd_Stamp->setEnabled(false);
    enableHelpLinks();
}

QList<QAction *> MainWindow::workingActions() const
{
    QList<QAction *> list;
    for (QAction *action : ui->actions()) {
        if (action->isEnabled())
            list << action;
    }
    return list;
}

void MainWindow::setFileTitle()
{
    // The file choosers that propose a bare name (an attachment's) start beside the document.
    filedialogs::setDocumentFolder(currentFile.isEmpty() ? QString()
                                                         : QFileInfo(currentFile).absolutePath());
    if (currentFile.isEmpty())
        setWindowTitle(QCoreApplication::applicationName() + "[*]");
    else
        setWindowTitle(QFileInfo(currentFile).fileName() + "[*] - "
                       + QCoreApplication::applicationName());
}

void MainWindow::releaseCtrl()
{
    ctrlHeld = false;
    document->setControlPressed(false);
    docScrollArea->setCtrlPressed(false);
}

void MainWindow::showMessage(const QString &text)
{
    // A word about the text being typed (a character the font lacks) goes to the status bar:
    // a message box would take the keys the user types next, and they would be lost.
    bool typing = false;
    for (const QPDFTextWidget *editor : document->findChildren<QPDFTextWidget *>()) {
        if (editor->isVisible())
            typing = true;
    }
    if (typing) {
        QString line = text;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (!ui->statusBar->isVisible() && isVisible())
            ui->actionStatusbar->setChecked(true);
        ui->statusBar->showMessage(line, kTypingMessageMs);
        return;
    }
    dialogs->message(this, QCoreApplication::applicationName(), text);
}

MainWindow::ModifiedFlag &MainWindow::ModifiedFlag::operator=(bool value)
{
    m_changed = value;
    if (!value && m_document)
        m_document->setClean();
    refresh();
    return *this;
}

MainWindow::ModifiedFlag::operator bool() const
{
    if (m_changed || (m_document && !m_document->isClean()))
        return true;
    // Text typed into an open editor is a change before the editor stores it as a step.
    for (int i = 0; m_document && i < m_document->pageCount(); ++i) {
        const DocPage *page = m_document->madePage(i);
        if (!page)
            break;
        if (page->editorHoldsTypedText())
            return true;
    }
    return false;
}

void MainWindow::ModifiedFlag::refresh()
{
    m_window->setWindowModified(bool(*this));
}

void MainWindow::addUndo()
{
    // An edit, or a redo (which may lead back to the saved position).
    modified.refresh();
    ui->actionSave->setEnabled(true);
}

void MainWindow::repaintDoc()
{
    document->repaintVisiblePages();
    // Thumbnails painted during the walk (the strip follows the page a search or a save
    // showed) asked for pages no reader took then: painted again, they ask once more. Cells
    // already drawn paint their kept pictures.
    if (thumbnails)
        thumbnails->update();
}

void MainWindow::enabledDocActions(bool enable)
{
    // The menus and commands that need a document follow it; in read-only mode Select All
    // and Paste stay off whatever happens.
    for (QMenu *menu :
         {ui->menuDocument, ui->menuComments, ui->menuView, ui->menuExport_to, ui->menuForms})
        menu->setEnabled(enable);
    for (QAction *action :
         {ui->actionSave, ui->actionSave_As, ui->actionReduce_File_Size, ui->actionProperties,
          ui->actionDocument_Info, ui->actionClose, ui->actionPrint, ui->actionPrint_Preview})
        action->setEnabled(enable);
    ui->actionSelect_All->setEnabled(enable && !readOnly);
    ui->actionPaste->setEnabled(enable && !readOnly);
    // The tools, modes, zoom and find work on pages: with no document they would look ready
    // and do nothing. The editing tools stay off in read-only mode.
    for (QAction *action : {ui->actionLock_Fields, ui->actionSelect_Text, ui->actionZoom_In,
                            ui->actionZoom_Out, ui->actionFind, ui->actionFind_Next})
        action->setEnabled(enable);
    zoomCombo->setEnabled(enable);
    // The comment and signature tools act on pages too; they are not editing commands, so
    // read-only mode leaves them as they are. The find boxes have nothing to search.
    for (QAction *action : {ui->actionAdd_Sticky_Note, ui->actionHighlight_Text,
                            ui->actionStrikeOut, ui->actionUnderline, ui->actionSignature_Field})
        action->setEnabled(enable);
    if (findBox)
        findBox->setEnabled(enable);
    if (searchTab)
        searchTab->searchBox()->setEnabled(enable);
    for (QAction *action :
         {ui->actionEdit_Document, ui->actionEdit_Text, ui->actionAdd_Text, ui->actionAdd_Image,
          ui->actionAdd_Formatted_Text, ui->actionAddButton, ui->actionAdd_Check_box,
          ui->actionAdd_Combo_box, ui->actionAdd_Form_field, ui->actionAdd_List_box,
          ui->actionAdd_Radio, ui->actionAdd_Link, ui->actionLine, ui->actionRectangle,
          ui->actionEllipse})
        action->setEnabled(enable && !readOnly);
    if (!enable) {
        ui->actionSend_to_Back->setEnabled(false);
        ui->actionBring_To_Front->setEnabled(false);
    }
}

void MainWindow::enabledEditActions(bool enable)
{
    // Saving and printing need pages: a selection change after Close enables nothing.
    const bool hasPages = document->pageCount() > 0;
    for (QAction *action : {ui->actionSave, ui->actionPrint, ui->actionPrint_Preview})
        action->setEnabled(hasPages);
    bool c = enable;
    if (!enable) {
        const DocPage *page = document->page(document->currentPage());
        c = page && page->hasMultipleSelection();
    }
    for (QAction *action : {ui->actionCut, ui->actionCopy, ui->actionDelete})
        action->setEnabled(!readOnly && c);
    // Read-only mode keeps the stacking commands off like the other editing commands, and
    // without pages there is nothing to stack.
    ui->actionSend_to_Back->setEnabled(!readOnly && enable && hasPages);
    ui->actionBring_To_Front->setEnabled(!readOnly && enable && hasPages);
}

void MainWindow::hideMsgWindow()
{
    messageBar->hide();
    formBarArmed = false;
}

void MainWindow::on_actionHighlight_Fields_triggered(bool checked)
{
    ui->actionHighlight_Fields->setChecked(checked);
    highlightFieldsButton->setChecked(checked);
    document->setHighlightFields(checked);
}

void MainWindow::leftTabCurrentChanged(int)
{
    leftPanel->setMaximumSize(10000, 10000);
    QList<int> sizes = splitter->sizes();
    if (sizes.size() < 3)
        return;
    const int l = sizes[0];
    const int c = sizes[1];
    if (l >= 32) {
        sizes = {30, l + c - 30, sizes[2]};
        leftPanel->setOpen(false);
    } else {
        sizes = {250, l + c - 250, sizes[2]};
        leftPanel->setOpen(true);
    }
    splitter->setSizes(sizes);
}

void MainWindow::rightTabCurrentChanged(int)
{
    QList<int> sizes = splitter->sizes();
    rightPanel->setMaximumSize(10000, 10000);
    if (sizes.size() < 3)
        return;
    const int c = sizes[1];
    const int r = sizes[2];
    if (r >= 40) {
        sizes = {sizes[0], c + r - 33, 33};
        rightPanel->setOpen(false);
        ui->actionObject_Inspector_menu->setChecked(false);
    } else {
        sizes = {sizes[0], c + r - 300, 300};
        rightPanel->setOpen(true);
        ui->actionObject_Inspector_menu->setChecked(true);
    }
    splitter->setSizes(sizes);
}

void MainWindow::on_actionObject_Inspector_triggered(bool)
{
    rightTabCurrentChanged(0);
}

void MainWindow::on_actionObject_Inspector_menu_triggered(bool)
{
    rightTabCurrentChanged(0);
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        setFileTitle();
        if (recentFilesMenu)
            recentFilesMenu->setTitle(tr("Recent Files"));
        openErrorText = tr("There was an error opening the document !");
        const char *titles[] = {"Pages", "Bookmarks", "Attachment", "Search"};
        for (int i = 0; i < 4 && i < leftPanel->count(); ++i)
            leftPanel->setTabText(i, tr(titles[i]));
        if (rightPanel->count() > 0)
            rightPanel->setTabText(0, tr("Object Inspector"));
    }
    QMainWindow::changeEvent(event);
}

void MainWindow::leaveEvent(QEvent *event)
{
    releaseCtrl();
    QMainWindow::leaveEvent(event);
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    if (event->key() == Qt::Key_Escape) {
        releaseCtrl();
        if (document->currentToolMode() != 0)
            document->resetToolMode();
    } else if (event->key() == Qt::Key_Control) {
        ctrlHeld = true;
        document->setControlPressed(true);
        docScrollArea->setCtrlPressed(true);
    } else {
        releaseCtrl();
    }
    document->setShiftPressed(event->key() == Qt::Key_Shift);
    thumbnails->setModifierKey(event);
    if (event->key() == Qt::Key_F12 && (event->modifiers() & Qt::ControlModifier)
        && (event->modifiers() & Qt::AltModifier))
        on_actionPreferences_triggered();
}

void MainWindow::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
    releaseCtrl();
    document->setShiftPressed(false);
    thumbnails->clearModifierKeys();
}

namespace {

// Calls its function once, after the window's first frame: the events already posted when
// the window is first exposed (the paint of that frame) are delivered first.
class FirstFrameWatch : public QObject
{
public:
    FirstFrameWatch(QWindow *window, std::function<void()> then)
        : QObject(window)
        , m_then(std::move(then))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, watched, m_then);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_then;
};

// Gives a window its activation back when a window over it that had the activation (a
// message box, a progress dialog, any dialog) goes away. A window manager does so; without
// one (a bare X server) the activation would go nowhere, and the window's shortcuts would do
// nothing until a click.
class ActivationReturn : public QObject
{
public:
    explicit ActivationReturn(QWidget *main)
        : QObject(main)
        , m_main(main)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Hide && type != QEvent::WindowDeactivate
             && type != QEvent::WindowActivate)
            || !watched->isWidgetType())
            return false;
        auto *closing = static_cast<QWidget *>(watched);
        if (!closing->isWindow() || closing->windowType() == Qt::Popup
            || closing->windowType() == Qt::ToolTip)
            return false;
        // The window under it: its parent's, else (a dialog made without a parent) the main
        // window.
        QPointer<QWidget> under
            = closing->parentWidget() ? closing->parentWidget()->window() : m_main;
        if (closing == under)
            return false;
        // Hidden while it or a window already hidden has the activation (or while it has the
        // platform's focus, not yet passed on to the widgets), or given or losing it once
        // hidden; not a window the user left for another application.
        if (type == QEvent::Hide) {
            const QWindow *handle = closing->windowHandle();
            const QWidget *active = QApplication::activeWindow();
            if (active != closing && !(active && active->isHidden())
                && !(handle && handle->isActive()))
                return false;
        } else if (!closing->isHidden()) {
            return false;
        }
        // The window under it may have gone too (a window closed from a message box over it):
        // the main window then.
        QTimer::singleShot(0, this, [under, main = QPointer<QWidget>(m_main)] {
            const QWidget *active = QApplication::activeWindow();
            if (active && active->isVisible())
                return;
            QWidget *target = under && under->isVisible() ? under.data() : main.data();
            if (target && target->isVisible())
                target->activateWindow();
        });
        return false;
    }

private:
    QWidget *m_main;
};

// How long the font catalogue waits for the window's first frame at most.
constexpr int kLatestFontCatalogueMs = 1500;

} // namespace

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    docScrollArea->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    if (!fontCatalogueArmed) {
        fontCatalogueArmed = true;
        new ActivationReturn(this);
        // The first window takes the activation where no window manager gives it (a bare X
        // server): the keys typed next reach its shortcuts.
        QTimer::singleShot(0, this, [this] {
            if (!QApplication::activeWindow() && isVisible())
                activateWindow();
        });
        // While page 1 of a file is still being read, updateDoc starts the catalogue after it.
        const auto startIfIdle = [this] {
            firstFrameShown = true;
            if (!pageReadersBusy())
                systemFonts.startBuild();
        };
        if (QWindow *handle = windowHandle())
            new FirstFrameWatch(handle, startIfIdle);
        QTimer::singleShot(kLatestFontCatalogueMs, this, [this] { systemFonts.startBuild(); });
    }
}
