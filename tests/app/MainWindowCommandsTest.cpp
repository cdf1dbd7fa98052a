// The main window's commands for printing, properties, preferences, the update check, the
// password prompt and the desktop entry, tried through the window as a user meets them.
#include "AppTestEnvironment.h"
#include "WindowTestShell.h"
#include "app/FileAssociations.h"
#include "app/MainWindow.h"
#include "app/ScrollArea.h"
#include "app/ShellDialogs.h"
#include "dialogs/FileSettings.h"
#include "dialogs/MainOptionsDialog.h"
#include "dialogs/PasswordOpenDialog.h"
#include "dialogs/PrintDialog.h"
#include "model/Document.h"
#include "model/page/DocPage.h"
#include "panels/QtColorComboBox.h"
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

// Most tests follow one pattern: clear the stored settings, write the keys under test, build a
// Shell, trigger an action of its window and read what came of it. The Shell's dialogs object
// stands in for the user: onDialog and onOptions are handed the dialog a command would show, and
// messages and questions keep what the window said or asked. QSettings is shared by the whole
// process, so keys must be written before the Shell that reads them, and left-over keys would
// reach later windows. The Oracle tests have outside tools such as pdfinfo or gio judge the files
// written.
SCRIVET_TEST_KIND("GuiWindowCommands", "gui", 120);
SCRIVET_TEST_KIND("GuiUpdateCheck", "gui", 120);
SCRIVET_TEST_KIND("OracleWindowCommands", "gui oracle", 180);

using namespace windowtest;

namespace {

// Catches the web pages the window opens.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Takes over both web schemes for the whole process while it lives, so
    // QDesktopServices::openUrl ends in open() below and no browser starts. Create it before
    // triggering a command that may open a page.
    UrlCatcher()
    {
        // Qt finds the handler by the text "open" through the meta-object. Renaming the slot,
        // dropping Q_OBJECT or changing its QUrl parameter still compiles, but the pages would no
        // longer be caught.
        QDesktopServices::setUrlHandler("http", this, "open");
        QDesktopServices::setUrlHandler("https", this, "open");
    }
    // The handlers are process-wide, so they are given back here; otherwise the next test would
    // start with its web links still redirected.
    ~UrlCatcher() override
    {
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
    }
    // Pages in the order they were opened; tests index into it after asserting its size.
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

// A one-request HTTP server on 127.0.0.1 that answers with a given status and body, or
// not at all.
class UpdateServer : public QTcpServer
{
public:
    // Records the request and answers it once its header is complete. With silent set the request
    // is still recorded but no reply follows, so the client has to end the wait by itself.
    UpdateServer(int status, const QByteArray &body, bool silent = false)
    {
        connect(this, &QTcpServer::newConnection, this, [this, status, body, silent] {
            QTcpSocket *socket = nextPendingConnection();
            ++connections;
            // The socket is both sender and context, so this connection ends with it. QTcpServer
            // owns the sockets it hands out, so they are freed along with the server.
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, status, body, silent] {
                // The header may arrive in several pieces, so the text is collected and nothing is
                // sent until the blank line that ends it. A GET has no body to wait for after
                // that.
                request += socket->readAll();
                if (silent || !request.contains("\r\n\r\n"))
                    return;
                // Content-Length is taken from the body, so an oversized or empty body is still a
                // well-formed reply and a failure comes from the client's own judgement of it.
                socket->write("HTTP/1.1 " + QByteArray::number(status)
                              + " X\r\nContent-Length: " + QByteArray::number(body.size())
                              + "\r\nConnection: close\r\n\r\n" + body);
                // Closes only after the bytes still waiting have been written, so a large body is
                // not cut short here.
                socket->disconnectFromHost();
            });
        });
        // Port 0 lets the system pick a free port, which keeps parallel runs apart. The number
        // exists only after this call, so address() is of use only once the server listens.
        listen(QHostAddress::LocalHost, 0);
    }
    // Host and port without a scheme, the form in which the tests store "update_server".
    QString address() const { return QString("127.0.0.1:%1").arg(serverPort()); }
    int connections = 0;
    QByteArray request;
};

} // namespace

// Checks the timing rule by itself, with no window and no real clock: interval 1 waits 7 days,
// interval 2 waits 30 days, and 0 and 3 are never due, even with no earlier check.
TEST(GuiUpdateCheck, DueRows)
{
    // A fixed time, so each row can name an exact distance from it.
    const quint32 now = 2000000000u;
    struct Row
    {
        int interval;
        quint32 last;
        bool due;
    };
    // The limit itself counts as due: 7 * 86400 = 604800 seconds ago is due for interval 1, one
    // second less is not, and for interval 2 the limit is 30 * 86400 = 2592000. In the last row
    // the check lies 10 seconds in the future; a plain unsigned now - last would wrap to
    // 4294967286 and look long overdue, yet the answer has to be false.
    const Row rows[] = {
        {1, 0, true},
        {1, now - 604800, true},
        {1, now - 604799, false},
        {1, now - 6 * 86400, false},
        {2, now - 604800, false},
        {2, now - 2592000, true},
        {0, 0, false},
        {3, 0, false},
        {1, now + 10, false}, // a clock set back waits
    };
    for (const Row &row : rows) {
        EXPECT_EQ(MainWindow::updateCheckDue(row.interval, now, row.last), row.due)
            << row.interval << " " << row.last;
    }
}

// A check asked for from the menu always tells the user something: an offer when the server names
// a newer version, otherwise one message, which either says the version is current or contains
// "failed".
TEST(GuiUpdateCheck, MenuAnswers)
{
    struct Row
    {
        int status;
        QByteArray body;
        bool silent;
        bool offer;
        bool failed;
    };
    // The program is version 2206 here, as the links in the other tests show. So 2207 is offered,
    // while 2206 with a line end, 150 and the non-number "abc" all count as nothing newer. A 404
    // fails even though its body reads 2207, a body of 1048576 nines fails instead of being read
    // as a huge version, and the silent server fails by running out of time.
    const Row rows[] = {
        {200, "2207", false, true, false}, {200, "2206\n", false, false, false},
        {200, "150", false, false, false}, {200, "abc", false, false, false},
        {404, "2207", false, false, true}, {200, QByteArray(1 << 20, '9'), false, false, true},
        {200, "", true, false, true},
    };
    for (const Row &row : rows) {
        clearSettings();
        // Declared before the Shell, so that the window is destroyed first and the server outlives
        // any request of it.
        UpdateServer server(row.status, row.body, row.silent);
        ASSERT_TRUE(server.isListening());
        QSettings().setValue("update_server", server.address());
        // Turns the check at start off, so the request seen below can only come from the menu
        // command, which has to work regardless of this setting.
        QSettings().setValue("check_updates", 0);
        UrlCatcher urls;
        Shell shell;
        ASSERT_TRUE(shell.window.form()->actionCheck_for_Update->isEnabled());
        shell.window.form()->actionCheck_for_Update->trigger();
        // Triggering only starts the request; the answer comes through the event loop, which first
        // runs in the wait below.
        ASSERT_TRUE(shell.window.updateCheckPending());
        // The 20 seconds must stay longer than the window's own time limit, or the silent row
        // would fail here instead of showing its message.
        ASSERT_TRUE(waitFor([&] { return !shell.window.updateCheckPending(); }, 20000));
        // Keeps the failure text short for the row whose body is a megabyte long.
        const QString what = QString::fromLatin1(row.body.left(8));
        EXPECT_TRUE(server.request.startsWith("GET /update/scrivet.inf HTTP/1.1"));
        EXPECT_EQ(shell.dialogs->questions.size(), row.offer ? 1 : 0) << qPrintable(what);
        if (row.offer) {
            EXPECT_TRUE(shell.dialogs->messages.isEmpty());
        } else {
            // Stops the test when the count is wrong, since the lines below index the first
            // message.
            ASSERT_EQ(shell.dialogs->messages.size(), 1) << qPrintable(what);
            EXPECT_EQ(shell.dialogs->messages[0].contains("failed"), row.failed)
                << qPrintable(shell.dialogs->messages[0]);
            if (!row.failed) {
                EXPECT_EQ(shell.dialogs->messages[0], "Your version already has the last update!");
            }
        }
        // Cancel in the offer opens nothing (no web site is set either).
        EXPECT_TRUE(urls.urls.isEmpty());
    }
}

// The first half clicks the links with nothing configured; the second builds windows with various
// intervals and ages of the last check, and looks at whether a request went out and what the user
// was told.
TEST(GuiUpdateCheck, AutomaticCheckAtStart)
{
    // Default settings: no server, no request; the links stay enabled, and each says what is
    // not set up and which setting sets it, opening nothing.
    clearSettings();
    {
        UrlCatcher urls;
        Shell shell;
        EXPECT_FALSE(shell.window.updateCheckPending());
        Ui_MainWindow *ui = shell.window.form();
        const struct
        {
            QAction *action;
            const char *key;
        } links[] = {{ui->actionCheck_for_Update, "update_server"},
                     {ui->actionScrivet_on_the_Web, "web_site"},
                     {ui->actionSuggestions, "web_site"},
                     {ui->actionHelp, "manual_url"}};
        // The four actions share three keys; each is tried on the same window, so one link's
        // message must not be counted for the next.
        for (const auto &link : links) {
            SCOPED_TRACE(link.key);
            ASSERT_TRUE(link.action->isEnabled());
            shell.dialogs->messages.clear();
            link.action->trigger();
            EXPECT_FALSE(shell.window.updateCheckPending());
            ASSERT_EQ(shell.dialogs->messages.size(), 1);
            EXPECT_TRUE(shell.dialogs->messages[0].contains("set up"));
            EXPECT_TRUE(shell.dialogs->messages[0].contains(link.key));
            // The message has to name the settings file as well as the key, so the user knows
            // where to write it.
            EXPECT_TRUE(shell.dialogs->messages[0].contains(QSettings().fileName()));
        }
        EXPECT_TRUE(urls.urls.isEmpty());
    }
    // Taken before any window is built, so a stamp written by a window can be equal or later, but
    // not earlier.
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    struct Row
    {
        int interval;
        qint64 age; // seconds since the last check; -1: none stored
        QByteArray body;
        bool sent;
    };
    // For interval 1, 6 days is too early and 8 days is late enough; for interval 2 the same 8
    // days is still too early. With no stored stamp interval 1 asks at once, while interval 0 does
    // not ask. The first row asks and learns that 2206 is current, so it sends without offering.
    for (const Row &row : {Row {1, -1, "2206", true}, Row {1, 6 * 86400, "2207", false},
                           Row {1, 8 * 86400, "2207", true}, Row {0, -1, "2207", false},
                           Row {2, 8 * 86400, "2207", false}}) {
        clearSettings();
        UpdateServer server(200, row.body);
        QSettings s;
        s.setValue("update_server", server.address());
        s.setValue("web_site", "http://example.invalid");
        s.setValue("check_updates", row.interval);
        if (row.age >= 0)
            s.setValue("last_check_update", now - quint32(row.age));
        // Writes the values out before the window is built, because the check under test happens
        // during its construction.
        s.sync();
        UrlCatcher urls;
        Shell shell;
        // Still in time although the window already exists: the reply needs the event loop, so the
        // question cannot be asked before the wait below.
        shell.dialogs->okAnswer = true;
        // The window is built with the request still pending.
        EXPECT_EQ(shell.window.updateCheckPending(), row.sent) << row.interval << " " << row.age;
        if (row.sent) {
            // The stamp is stored when the request goes out and not when the answer comes: it is
            // already there while the request is pending. The comparison is "at least", as the
            // clock may have moved on by a second.
            EXPECT_GE(QSettings().value("last_check_update").toUInt(), now);
        }
        // Returns at once for the rows that sent nothing.
        waitFor([&] { return !shell.window.updateCheckPending(); }, 20000);
        // Unlike the menu command, the check at start keeps quiet when there is nothing new; the
        // first row would otherwise leave the "already has the last update" message here.
        EXPECT_TRUE(shell.dialogs->messages.isEmpty());
        const bool offered = row.sent && row.body == "2207";
        EXPECT_EQ(shell.dialogs->questions.size(), offered ? 1 : 0);
        ASSERT_EQ(urls.urls.size(), offered ? 1 : 0);
        if (offered) {
            // Accepting the offer opens a page under "web_site", with the running version in the
            // query.
            EXPECT_EQ(urls.urls[0].toString(),
                      "http://example.invalid/get.scrivet.php?-update&w&ver=2206");
        }
    }
}

// "web_site" is a prefix to which the window adds its own path and version, while "manual_url" is
// opened exactly as stored. The order of the triggers is the order of the checks below.
TEST(GuiWindowCommands, HelpLinksFollowTheSettings)
{
    clearSettings();
    QSettings().setValue("web_site", "https://example.invalid");
    QSettings().setValue("manual_url", "https://example.invalid/manual.pdf");
    UrlCatcher urls;
    Shell shell;
    shell.window.form()->actionScrivet_on_the_Web->trigger();
    shell.window.form()->actionSuggestions->trigger();
    shell.window.form()->actionHelp->trigger();
    ASSERT_EQ(urls.urls.size(), 3);
    EXPECT_EQ(urls.urls[0].toString(), "https://example.invalid/scrivet.php?-about&ver=2206");
    EXPECT_EQ(urls.urls[1].toString(), "https://example.invalid/forum/viewforum.php?f=4&ver2206");
    EXPECT_EQ(urls.urls[2].toString(), "https://example.invalid/manual.pdf");
}

// Every action that is enabled reaches a slot; no two actions share a shortcut, also after
// the texts are set again; the document actions follow the document.
TEST(GuiWindowCommands, ActionTable)
{
    clearSettings();
    QTemporaryDir dir;
    const QString pdf = writeTemp(dir, "two.pdf", twoPagePdf());
    Shell shell;
    Ui_MainWindow *ui = shell.window.form();
    // Run again in each state of the window, because enabling, closing or setting the texts again
    // can each break the table. The hash is new for each call, so a shortcut is compared only with
    // others of the same state.
    auto checkTable = [&](const char *state) {
        QHash<QString, QString> shortcuts;
        for (QAction *action : ui->actions()) {
            const QString name = action->objectName();
            // The three excepted actions skip the slot check only; their shortcuts are still
            // compared below.
            if (action->isEnabled() && action != ui->actionStatusbar && action != ui->actionPages
                && action != ui->actionBookmarks) {
                // Looks for the name that Qt's automatic connection uses, on_<object
                // name>_triggered, with or without the bool argument; indexOfSlot gives -1 for an
                // unknown slot. Renaming an action in the form without its slot shows up here,
                // where at run time the command would just do nothing.
                const QMetaObject *meta = shell.window.metaObject();
                const QByteArray slot = "on_" + name.toLatin1() + "_triggered";
                EXPECT_TRUE(meta->indexOfSlot(slot + "(bool)") >= 0
                            || meta->indexOfSlot(slot + "()") >= 0)
                    << state << " " << qPrintable(name);
            }
            // Disabled actions take part too, since a clash would appear as soon as both were
            // enabled.
            const QString key = action->shortcut().toString();
            if (key.isEmpty())
                continue;
            EXPECT_FALSE(shortcuts.contains(key))
                << state << " " << qPrintable(key) << " " << qPrintable(name);
            shortcuts.insert(key, name);
        }
    };
    const QList<QAction *> docActions
        = {ui->actionPrint, ui->actionPrint_Preview, ui->actionProperties, ui->actionDocument_Info,
           ui->actionClose};
    // Counts the enabled actions, so a test against 0 or the full number also catches a state
    // where only some of them follow the document.
    auto docEnabled = [&] {
        int n = 0;
        for (QAction *a : docActions)
            n += a->isEnabled();
        return n;
    };
    // A new window starts with an untitled document, not with none, so all five document actions
    // are on before a file is opened.
    checkTable("untitled");
    EXPECT_EQ(docEnabled(), docActions.size());
    EXPECT_TRUE(ui->actionNew->isEnabled());
    EXPECT_TRUE(ui->actionPreferences->isEnabled());
    EXPECT_TRUE(ui->actionAbout_Scrivet->isEnabled());

    shell.window.openDocumentFile(pdf);
    checkTable("open");
    EXPECT_EQ(docEnabled(), docActions.size());
    // Close leaves the window without a document, unlike its start, and only then do the five
    // actions go off.
    ui->actionClose->trigger();
    checkTable("closed");
    EXPECT_EQ(docEnabled(), 0);

    // The event Qt sends when a translator changes; sendEvent delivers it before returning, so the
    // texts and shortcuts are already set again when the table is checked.
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&shell.window, &change);
    checkTable("retranslated");
    // Samples two shortcuts, since the table check alone would also pass if setting the texts
    // again had emptied them.
    EXPECT_EQ(ui->actionZoom_In->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Plus));
    EXPECT_EQ(ui->actionDelete_Page->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Delete));

    // Read-only: the editing commands off, Hand Tool on, printing still there.
    clearSettings();
    // Set before the second Shell is built, which is the window expected to come up read-only; the
    // first one stays open beside it.
    QSettings().setValue("read-only", true);
    Shell readOnly;
    Ui_MainWindow *r = readOnly.window.form();
    EXPECT_TRUE(readOnly.window.doc()->isReadOnly());
    EXPECT_FALSE(r->actionNew->isEnabled());
    EXPECT_FALSE(r->actionAdd_Text->isEnabled());
    EXPECT_FALSE(r->menuAlign_Objects->isEnabled());
    EXPECT_TRUE(r->actionLock_Fields->isChecked());
    EXPECT_TRUE(r->actionPrint->isEnabled());
    // Left in place, the read-only key would also lock the windows of tests that run later in this
    // process.
    clearSettings();
}

// Every button of a tool bar shows a picture of its own.
TEST(GuiWindowCommands, ToolBarIconsAreDistinct)
{
    clearSettings();
    Shell shell;
    const QList<QToolBar *> bars = shell.window.findChildren<QToolBar *>();
    // Together with the button count at the end, this keeps the test from passing because it found
    // no bars or no buttons to compare.
    ASSERT_GE(bars.size(), 4);
    int buttons = 0;
    for (QToolBar *bar : bars) {
        QList<QPair<QString, QImage>> seen;
        for (QAction *action : bar->actions()) {
            // Passes over separators and over other widgets placed in a bar, such as combo boxes,
            // which show no icon.
            if (action->isSeparator() || bar->widgetForAction(action) == nullptr
                || qobject_cast<QToolButton *>(bar->widgetForAction(action)) == nullptr)
                continue;
            // An action that wraps a widget put into the bar has no icon of its own; there the
            // picture comes from the button, and likewise its name below.
            const QIcon icon = action->icon().isNull()
                ? qobject_cast<QToolButton *>(bar->widgetForAction(action))->icon()
                : action->icon();
            const QString name = action->objectName().isEmpty()
                ? bar->widgetForAction(action)->objectName()
                : action->objectName();
            ASSERT_FALSE(icon.isNull()) << qPrintable(bar->objectName()) << " " << qPrintable(name);
            // Icons are compared as rendered pixels, because two QIcon objects made from different
            // files can still look the same. Rendering both at 22 by 22 makes the images
            // comparable.
            const QImage picture = icon.pixmap(22, 22).toImage();
            EXPECT_FALSE(picture.isNull()) << qPrintable(name);
            // Compares with the earlier buttons of the same bar only; the list starts empty for
            // each bar, so one picture may be used in two bars.
            for (const auto &[other, image] : seen) {
                EXPECT_NE(image, picture)
                    << qPrintable(bar->objectName()) << ": " << qPrintable(name) << " looks like "
                    << qPrintable(other);
            }
            seen.append({name, picture});
            ++buttons;
        }
    }
    EXPECT_GE(buttons, 30);
}

// Stored choices have to reach the new window without any command: the PDF/A flag reaches the
// document and "session_tools" picks the checked tool, where 3 means Select Text and not the Hand
// Tool.
TEST(GuiWindowCommands, SettingsAppliedAtStart)
{
    clearSettings();
    QSettings s;
    s.setValue("PDF-A", true);
    s.setValue("session_tools", 3);
    s.sync();
    Shell shell;
    EXPECT_TRUE(shell.window.doc()->isPdfA());
    EXPECT_TRUE(shell.window.form()->actionSelect_Text->isChecked());
    EXPECT_FALSE(shell.window.form()->actionLock_Fields->isChecked());
    clearSettings();
}

// Accepting the properties dialog must not by itself mark the document as changed, or the user
// would be asked to save after merely looking. OK without a change, OK with a new title and Cancel
// with a new title are tried in turn on one window.
TEST(GuiWindowCommands, PropertiesSetModifiedOnlyWhenChanged)
{
    clearSettings();
    Shell shell;
    EXPECT_FALSE(shell.window.isModified());
    // Stays -1 if the command never showed its dialog, so the check after the trigger also proves
    // that the handler ran.
    int pages = -1;
    // Runs in place of the modal loop. The button click goes through the dialog's own accept or
    // reject code, and the returned result is what the command sees as the user's answer.
    shell.dialogs->onDialog = [&](QDialog *d) {
        auto *dialog = qobject_cast<FileSettings *>(d);
        EXPECT_NE(dialog, nullptr);
        // The page to open at can go no further than the document's page count, which is 1 for the
        // untitled document.
        pages = dialog->sp_openpage->maximum();
        dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
        return d->result();
    };
    shell.window.form()->actionProperties->trigger();
    EXPECT_EQ(pages, 1);
    EXPECT_FALSE(shell.window.isModified());

    shell.dialogs->onDialog = [&](QDialog *d) {
        auto *dialog = qobject_cast<FileSettings *>(d);
        dialog->le_pdf_title->setText("A title");
        dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
        return d->result();
    };
    // A second command that leads to the same dialog class, so both entries are covered.
    shell.window.form()->actionDocument_Info->trigger();
    EXPECT_TRUE(shell.window.isModified());
    EXPECT_EQ(shell.window.documentProperties().title, "A title");

    // Cancel keeps the window's record.
    shell.window.setModified(false);
    shell.dialogs->onDialog = [&](QDialog *d) {
        auto *dialog = qobject_cast<FileSettings *>(d);
        dialog->le_pdf_title->setText("Other");
        dialog->buttonBox->button(QDialogButtonBox::Cancel)->click();
        return d->result();
    };
    // The title typed before Cancel has to be dropped: the record still holds the one accepted
    // earlier, and the flag reset above stays off.
    shell.window.form()->actionProperties->trigger();
    EXPECT_FALSE(shell.window.isModified());
    EXPECT_EQ(shell.window.documentProperties().title, "A title");
}

TEST(GuiWindowCommands, OptionsRoundTripThroughTheSettingsFile)
{
    clearSettings();
    // The file QSettings uses on this platform: a folder for the organization and a file for the
    // application, inside the test's own configuration folder.
    const QString conf = testConfigFolder() + "/Larkspire/Quorvel Scrivet.conf";
    {
        Shell shell;
        // Writes a full settings file first, so that the comparison after Cancel is against real
        // content and not an empty file.
        shell.window.writeSettings();
        const QByteArray before = testsupport::readFile(conf);
        ASSERT_FALSE(before.isEmpty());
        // A title set by hand shows whether the preferences command rebuilds it; it has to survive
        // both Cancel and OK.
        shell.window.setWindowTitle("doc.pdf - Quorvel Scrivet");
        // Cancel: the settings file stays byte for byte, the title stays.
        shell.dialogs->onOptions = [](MainOptionsDialog *w) {
            // Changes something before cancelling, so there is a value that could wrongly be
            // written.
            w->checkBox_3->setChecked(false);
            w->buttonBox->button(QDialogButtonBox::Cancel)->click();
        };
        shell.window.form()->actionPreferences->trigger();
        EXPECT_EQ(testsupport::readFile(conf), before);
        EXPECT_EQ(shell.window.windowTitle(), "doc.pdf - Quorvel Scrivet");

        // Sets values of each kind the dialog holds: switches, list positions, numbers and colors.
        // The rows further down list the keys they have to land in, so a control added here needs
        // its row there.
        shell.dialogs->onOptions = [](MainOptionsDialog *w) {
            w->checkBox_3->setChecked(false); // smoothing
            w->ch_pdfa->setChecked(true);
            w->checkBox->setChecked(true); // open after saving
            w->ch_backup_file->setChecked(false);
            w->cb_destination->setCurrentIndex(1);
            w->cb_mediabox->setCurrentIndex(1);
            w->highlightPicker->selectColor(QColor(0, 255, 0));
            w->requiredPicker->selectColor(QColor(0, 0, 255));
            w->checkBox_2->setChecked(true); // hover
            w->spinBox->setValue(345);
            w->sp_font_size->setValue(21);
            w->fontColorPicker->selectColor(QColor(0x11, 0x22, 0x33));
            // The position is tied to the order of the language list: 15 has to come out as
            // "de_de" below. Adding a language before it moves the number in both places of this
            // test.
            w->cb_language->setCurrentIndex(15);
            w->cb_updates->setCurrentIndex(2);
            w->buttonBox->button(QDialogButtonBox::Ok)->click();
        };
        shell.window.form()->actionPreferences->trigger();
        EXPECT_EQ(shell.window.windowTitle(), "doc.pdf - Quorvel Scrivet");
        // The choice reaches the document already open, not just the next one.
        EXPECT_TRUE(shell.window.doc()->isPdfA());
    }
    // Read after the first window is gone, so what counts is what it left behind.
    QSettings s;
    struct Row
    {
        const char *key;
        QVariant value;
    };
    // Values are compared as text, because a settings file gives back strings while a cached value
    // may still hold its type. So true compares as "true", and the highlight 0xFF00FF00 as
    // "4278255360". The highlight colors keep their opaque top byte; the font color is stored
    // without one, 0x112233 being 1122867.
    for (const Row &row : {Row {"antialiasing_text_images", false}, Row {"PDF-A", true},
                           Row {"open_pdf_after_saving", true}, Row {"create_backup_file", false},
                           Row {"destination_save_as", 1}, Row {"show MediaBox", true},
                           Row {"highlight_form_color", 0xFF00FF00u},
                           Row {"highlight_required_form_color", 0xFF0000FFu},
                           Row {"selected_item_hover_mouse", true}, Row {"mouse_move_time", 345},
                           Row {"default font size", 21}, Row {"default font color", 0x112233u},
                           Row {"lang", "de_de"}, Row {"check_updates", 2}})
        EXPECT_EQ(s.value(row.key).toString(), row.value.toString()) << row.key;

    // A new window shows the stored values.
    Shell again;
    // The checks inside the handler would be skipped silently if the dialog never opened; this
    // flag turns that into a failure.
    bool shown = false;
    again.dialogs->onOptions = [&](MainOptionsDialog *w) {
        shown = true;
        EXPECT_FALSE(w->checkBox_3->isChecked());
        EXPECT_TRUE(w->ch_pdfa->isChecked());
        EXPECT_EQ(w->cb_mediabox->currentIndex(), 1);
        EXPECT_EQ(w->spinBox->value(), 345);
        EXPECT_EQ(w->cb_language->currentIndex(), 15);
        EXPECT_EQ(w->cb_updates->currentIndex(), 2);
        EXPECT_EQ(w->highlightPicker->colorOfCurrentItem(), QColor(0, 255, 0));
    };
    again.window.form()->actionPreferences->trigger();
    EXPECT_TRUE(shown);
    clearSettings();
}

// Checks that New replaces the document and also resets what belongs to the old view: the scroll
// position, the file name and the modified flag.
TEST(GuiWindowCommands, NewDocumentFromTheDialog)
{
    clearSettings();
    QTemporaryDir dir;
    Shell shell;
    // A document scrolled down first: the new one starts at the top of its first page.
    shell.window.resize(800, 500);
    // The window must be shown at a small size for the area to lay out its pages and have a scroll
    // range at all.
    shell.window.show();
    // The smallest PDF that serves: object 1 is the catalog, 2 the page tree, 3 and 4 two Letter
    // pages of 612 by 792 points, tall enough together to scroll.
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
    objects[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
    shell.window.openDocumentFile(
        writeTemp(dir, "tall.pdf", pdffixture::build(objects, "/Root 1 0 R")));
    QScrollBar *vertical = shell.window.documentArea()->verticalScrollBar();
    // Layout needs the event loop. The position 170 is set only once the range is well beyond it,
    // as a scroll bar clamps values outside its range.
    ASSERT_TRUE(waitFor([&] { return vertical->maximum() > 300; }, 10000));
    vertical->setValue(170);
    ASSERT_EQ(vertical->value(), 170);
    // No button is clicked here: the controls are set and Accepted is returned directly, so the
    // command must read its choices from the controls after the dialog ends.
    shell.dialogs->onDialog = [](QDialog *d) {
        EXPECT_EQ(d->windowTitle(), "Create a new blank PDF");
        auto *pages = d->findChild<QSpinBox *>("sp_num_pages");
        auto *size = d->findChild<QComboBox *>("cb_pageSize");
        size->setCurrentIndex(4); // A4
        pages->setValue(3);
        return int(QDialog::Accepted);
    };
    shell.window.form()->actionNew->trigger();
    // Asked for after New, so that the checks look at the window's current document.
    Document *doc = shell.window.doc();
    ASSERT_EQ(doc->pageCount(), 3);
    // Page 2 is the last of the three, counted from 0. A4 is about 595.28 by 841.89 points, and
    // the tolerance of 1 admits either way of rounding.
    EXPECT_NEAR(doc->page(2)->pageWidth, 595, 1);
    EXPECT_NEAR(doc->page(2)->pageHeight, 841, 1);
    EXPECT_FALSE(shell.window.isModified());
    EXPECT_TRUE(shell.window.fileName().isEmpty());
    // Lets layout and scrolling that were put off run first; otherwise the position could be right
    // now and wrong a moment later.
    QCoreApplication::processEvents();
    EXPECT_EQ(vertical->value(), 0);
    DocPage *first = doc->page(0);
    // The scroll value alone could be 0 with the page placed above the visible part, so the page's
    // top edge is also measured within the viewport.
    EXPECT_GE(first->mapTo(shell.window.documentArea()->viewport(), QPoint(0, 0)).y(), 0);
}

// The print preview command end to end: the dialog's choices, a PDF printer, the result
// checked with pdfinfo, the printer remembered; Cancel stores nothing.
TEST(OracleWindowCommands, PrintPreviewPrintsTheRange)
{
    REQUIRE_TOOL("pdfinfo");
    clearSettings();
    QTemporaryDir dir;
    const QString pdf = writeTemp(dir, "two.pdf", twoPagePdf());
    const QString out = dir.filePath("printed.pdf");
    Shell shell;
    shell.window.openDocumentFile(pdf);
    ASSERT_EQ(shell.window.doc()->pageCount(), 2);

    shell.dialogs->onDialog = [](QDialog *d) {
        d->findChild<QPushButton *>("pb_properties");
        return int(QDialog::Rejected);
    };
    shell.window.form()->actionPrint_Preview->trigger();
    // After Cancel the paper key must still be absent; the same key is expected once the print
    // goes through.
    EXPECT_FALSE(QSettings().contains("Printer Paper Size"));
    EXPECT_FALSE(QFile::exists(out));

    shell.dialogs->onDialog = [&](QDialog *d) {
        auto *dialog = qobject_cast<PrintDialog *>(d);
        EXPECT_NE(dialog, nullptr);
        // Sends the job to a PDF file, so the test needs no printer and pdfinfo can read the
        // result.
        dialog->printerObject()->setOutputFormat(QPrinter::PdfFormat);
        dialog->printerObject()->setOutputFileName(out);
        dialog->printerObject()->setResolution(72);
        // Clicked, not just checked, so that the code tied to the button runs too. With the end at
        // 1, one of the document's two pages should be printed.
        dialog->rb_select->click();
        dialog->sp_to->setValue(1);
        dialog->ch_grayscale->setChecked(true);
        dialog->printButton->click();
        return d->result();
    };
    shell.window.form()->actionPrint_Preview->trigger();
    ASSERT_TRUE(QFile::exists(out));
    const auto info = testsupport::runTool("pdfinfo", {out});
    // pdfinfo pads its columns with spaces, hence " +", and the line end keeps 1 from also
    // matching 10 or more.
    EXPECT_TRUE(QRegularExpression("Pages: +1\n").match(QString::fromUtf8(info.out)).hasMatch())
        << info.out.toStdString();
    EXPECT_TRUE(QSettings().value("Printer is_grayscale").toBool());
    EXPECT_TRUE(QSettings().value("Printer Paper Size").toSizeF().isValid());
}

// Print as a hand meets it: the print dialog starts on the document's paper (Letter for a
// Letter document, A4 for an A4 one) when no paper was chosen before, and on the stored
// paper when one was; "Print to File (PDF)" is picked with the keyboard and a file name
// typed, and pdfinfo reads sheets of that size. With no printer and no file, the message
// says that no printer is set up.
TEST(OracleWindowCommands, PrintStartsOnTheDocumentsPaper)
{
    REQUIRE_TOOL("pdfinfo");
    QTemporaryDir dir;
    const struct
    {
        int w, h;
        QPageSize::PageSizeId stored; // "Printer Paper Size" before the print; Custom: none
        QPageSize::PageSizeId paper;
        const char *sheet; // pdfinfo's "Page size"
    } rows[] = {
        {612, 792, QPageSize::Custom, QPageSize::Letter, "612 x 792 pts (letter)"},
        {595, 842, QPageSize::Custom, QPageSize::A4, "595 x 842 pts (A4)"},
        {612, 792, QPageSize::A5, QPageSize::A5, "420 x 595 pts (A5)"},
    };
    // The first two rows have no stored paper, so the sheet follows the document. In the third the
    // document is Letter but A5 was stored, and the stored paper wins.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.sheet);
        clearSettings();
        // Custom marks "nothing stored": the key is then left out altogether, as for a user who
        // has never printed.
        if (row.stored != QPageSize::Custom)
            QSettings().setValue("Printer Paper Size",
                                 QPageSize(row.stored).size(QPageSize::Point));
        QMap<int, QByteArray> objects;
        objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        objects[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>";
        for (int k : {3, 4})
            objects[k] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(row.w)
                + " " + QByteArray::number(row.h) + "] >>";
        // The rows share one folder, and two of them have a width of 612; the stored paper in the
        // name keeps their files apart, so a row cannot read the sheet printed by another.
        const QString pdf = writeTemp(dir, QString("doc%1-%2.pdf").arg(row.w).arg(row.stored),
                                      pdffixture::build(objects, "/Root 1 0 R"));
        const QString out = dir.filePath(QString("printed%1-%2.pdf").arg(row.w).arg(row.stored));
        Shell shell;
        shell.window.show();
        shell.window.openDocumentFile(pdf);
        // None of the rows expects Custom, so it also reveals a handler that never ran.
        QPageSize::PageSizeId started = QPageSize::Custom;
        // The casts to int are needed: all returns of the lambda must have one type, and
        // d->result() is an int while QDialog::Rejected is an enum value.
        shell.dialogs->onDialog = [&](QDialog *d) {
            auto *dialog = qobject_cast<QPrintDialog *>(d);
            EXPECT_NE(dialog, nullptr);
            if (!dialog)
                return int(QDialog::Rejected);
            // Read before any control is touched, as choosing another printer below may change the
            // paper.
            started = dialog->printer()->pageLayout().pageSize().id();
            // Without a printer the dialog says so, and printing to a file goes on.
            if (QPrinterInfo::availablePrinters().isEmpty()) {
                auto *notice = dialog->findChild<QLabel *>("noPrinterNotice");
                EXPECT_TRUE(notice && notice->text().startsWith("No printer is set up"));
            }
            // These are object names inside Qt's own print dialog and not part of its public
            // interface, so the widgets are checked before use and the handler rejects when one is
            // not found.
            auto *printers = dialog->findChild<QComboBox *>("printers");
            auto *fileName = dialog->findChild<QLineEdit *>("filename");
            EXPECT_TRUE(printers && fileName);
            if (!printers || !fileName)
                return int(QDialog::Rejected);
            dialog->show();
            printers->setFocus();
            // End moves a combo box to its last entry, which is where the dialog keeps printing to
            // a PDF file, however many printers come before it.
            QTest::keyClick(printers, Qt::Key_End);
            // The dialog may already propose a name; selecting it makes the typed path replace it
            // instead of adding to it.
            fileName->selectAll();
            QTest::keyClicks(fileName, out);
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
            return d->result();
        };
        shell.window.form()->actionPrint->trigger();
        EXPECT_EQ(started, row.paper);
        // Has to be empty here, because the preview part below counts its one message from zero.
        EXPECT_TRUE(shell.dialogs->messages.isEmpty())
            << shell.dialogs->messages.join('|').toStdString();
        const QString info = QString::fromUtf8(testsupport::runTool("pdfinfo", {out}).out);
        EXPECT_TRUE(info.contains(QRegularExpression("Pages: +2\n")));
        // Takes the rest of the line after the label, so size and paper name are compared
        // together, for example "595 x 842 pts (A4)".
        const QRegularExpressionMatch m = QRegularExpression("Page size: +([^\n]*)").match(info);
        EXPECT_EQ(m.captured(1).trimmed().toStdString(), row.sheet) << info.toStdString();

        // The preview's Print with neither a printer nor a file.
        shell.dialogs->onDialog = [&](QDialog *d) {
            auto *dialog = qobject_cast<PrintDialog *>(d);
            EXPECT_NE(dialog, nullptr);
            if (!dialog)
                return int(QDialog::Rejected);
            dialog->printerObject()->setOutputFormat(QPrinter::PdfFormat);
            // An empty name turns printing to a file off again, which leaves the dialog with no
            // destination.
            dialog->printerObject()->setOutputFileName(QString());
            QTest::mouseClick(dialog->printButton, Qt::LeftButton);
            return d->result();
        };
        shell.window.form()->actionPrint_Preview->trigger();
        ASSERT_EQ(shell.dialogs->messages.size(), 1);
        EXPECT_TRUE(shell.dialogs->messages[0].startsWith("No printer is set up."))
            << shell.dialogs->messages[0].toStdString();
    }
}

// Printing to a file never proposes the open document itself: with the document in the
// home folder, the proposed file is a new one beside it, and the document stays as it was.
TEST(GuiWindowCommands, PrintToFileDoesNotProposeTheDocument)
{
    // With a printer present the dialog would propose that, and there would be no file name to
    // check. Under CI this is a failure and not a skip, so that the test cannot quietly stop
    // running there.
    if (!QPrinterInfo::availablePrinters().isEmpty()) {
        if (testsupport::underCi())
            FAIL() << "a printer is set up: the dialog proposes it, not a file";
        GTEST_SKIP() << "a printer is set up: the dialog proposes it, not a file";
    }
    clearSettings();
    QTemporaryDir dir;
    // The home folder and the current folder belong to the whole process. Both are kept here and
    // put back after the window is gone, since later tests use them too.
    const QByteArray home = qgetenv("HOME");
    const QString current = QDir::currentPath();
    qputenv("HOME", QFile::encodeName(dir.path()));
    QDir::setCurrent(dir.path());
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>";
    // Kept to compare the document byte for byte after the print.
    const QByteArray original = pdffixture::build(objects, "/Root 1 0 R");
    const QString pdf = writeTemp(dir, "doc.pdf", original);
    QString proposed;
    {
        Shell shell;
        shell.window.show();
        shell.window.openDocumentFile(pdf);
        // The page count confirms that the file, and not a failed open, is what gets printed.
        ASSERT_TRUE(waitFor([&] { return shell.window.doc()->pageCount() == 1; }));
        shell.dialogs->onDialog = [&](QDialog *d) {
            auto *dialog = qobject_cast<QPrintDialog *>(d);
            EXPECT_NE(dialog, nullptr);
            if (!dialog)
                return int(QDialog::Rejected);
            dialog->show();
            auto *fileName = dialog->findChild<QLineEdit *>("filename");
            EXPECT_NE(fileName, nullptr);
            proposed = fileName ? fileName->text() : QString();
            // A question the dialog asks (a file to overwrite) is answered No.
            QTimer answer;
            QStringList asked;
            // The click on OK may open a question with an event loop of its own and would then not
            // return. The timer still fires inside that loop, notes the text and dismisses the
            // box, so the test fails with a reason instead of hanging.
            QObject::connect(&answer, &QTimer::timeout, [&] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (box) {
                    asked << box->text();
                    box->reject();
                }
            });
            answer.start(50);
            // OK takes what the dialog proposes.
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            if (buttons)
                QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
            // Accepting the proposal must not raise an overwrite question, as the proposed file
            // should be new.
            EXPECT_TRUE(asked.isEmpty()) << asked.join('|').toStdString();
            // A dismissed question can leave the dialog open; it is closed here so the command
            // gets an answer.
            if (dialog->isVisible())
                dialog->reject();
            return d->result();
        };
        shell.window.form()->actionPrint->trigger();
    }
    qputenv("HOME", home);
    QDir::setCurrent(current);
    // The current folder has already been put back, so this also demands that the proposal was a
    // full path: a relative one would resolve to another folder. For doc.pdf the new name is
    // doc-print.pdf.
    EXPECT_EQ(QFileInfo(proposed).absoluteFilePath(), dir.filePath("doc-print.pdf"));
    EXPECT_EQ(testsupport::readFile(pdf), original) << "the document was printed over";
}

// Opens encrypted files through the real modal prompt, with a timer typing the answers. A file
// that is not opened must leave the window on its untitled document.
TEST(GuiWindowCommands, PasswordPromptOnTheCorpusFiles)
{
    REQUIRE_CORPUS();
    const QString folder = testsupport::corpusDir() + "/pdf/qpdf/";
    struct Row
    {
        const char *file;
        QStringList answers; // typed into the prompt; "<cancel>" cancels
        bool opens;
    };
    // Either the user or the owner password opens a file. A wrong answer brings the prompt back,
    // up to three times in all, and " view" fails because the space before it counts as part of
    // the password.
    const Row rows[] = {
        {"enc-R2,V1,U=view,O=master.pdf", {"view"}, true},
        {"enc-R2,V1,U=view,O=master.pdf", {"master"}, true},
        {"enc-R3,V2,U=view,O=master.pdf", {"wrong", "master"}, true},
        {"enc-R3,V2,U=view,O=master.pdf", {"a", "b", "c"}, false},
        {"enc-R3,V2,U=view,O=master.pdf", {"<cancel>"}, false},
        {"enc-R2,V1,U=view,O=master.pdf", {" view"}, false},
    };
    for (const Row &row : rows) {
        clearSettings();
        Shell shell;
        // The real prompt, scripted: the default password question of ShellDialogs.
        shell.window.setDialogs(new ShellDialogs);
        // A copy, since the answers are used up one by one and the table is constant.
        QStringList answers = row.answers;
        int prompts = 0;
        QTimer timer;
        timer.setInterval(20);
        // openDocumentFile does not return while the prompt is open, but the prompt's own event
        // loop keeps the timer running, so the answers are given from here.
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto *prompt = qobject_cast<PasswordOpenDialog *>(QApplication::activeModalWidget());
            if (!prompt || !prompt->isVisible())
                return;
            ++prompts;
            // When the answers run out the prompt is cancelled, so an unexpected further prompt
            // ends the row. In the row with three wrong answers a fourth prompt would be counted
            // and break the limit of 3 below.
            const QString answer = answers.isEmpty() ? QString("<cancel>") : answers.takeFirst();
            if (answer == "<cancel>") {
                prompt->buttons()->button(QDialogButtonBox::Cancel)->click();
                return;
            }
            prompt->entry()->setText(answer);
            prompt->buttons()->button(QDialogButtonBox::Ok)->click();
        });
        timer.start();
        const QString path = folder + row.file;
        shell.window.openDocumentFile(path);
        timer.stop();
        EXPECT_EQ(shell.window.pdf() != nullptr, row.opens) << row.file << " " << prompts;
        // The file name must not be taken over before the password is accepted; otherwise a later
        // save could aim at a file that was never opened.
        EXPECT_EQ(shell.window.fileName(), row.opens ? path : QString()) << row.file;
        EXPECT_LE(prompts, 3);
        if (!row.opens) {
            EXPECT_EQ(shell.window.doc()->pageCount(), 1); // untitled
        }
    }
}

// Two layers of escaping meet in an Exec line: inside the quotes a backslash goes before a quote,
// backtick, dollar sign or backslash, and then each backslash is doubled as in any string of the
// entry. So a dollar sign gets two backslashes before it, and one backslash becomes four. A
// percent sign is doubled, as a single one starts a field code. A path with a line break cannot be
// written and gives an empty result.
TEST(GuiWindowCommands, DesktopEntryQuoting)
{
    EXPECT_EQ(desktopExecArgument("/usr/bin/quorvel-scrivet"), "\"/usr/bin/quorvel-scrivet\"");
    EXPECT_EQ(desktopExecArgument("/opt/my apps/100% \"q\"/x"),
              "\"/opt/my apps/100%% \\\\\"q\\\\\"/x\"");
    EXPECT_EQ(desktopExecArgument("/a/$b`c\\d"), "\"/a/\\\\$b\\\\`c\\\\\\\\d\"");
    EXPECT_TRUE(desktopExecArgument("/a\nb").isEmpty());
}

// The entry as the desktop tools read it: valid, listed for PDF, and the user's default
// handler untouched.
TEST(OracleWindowCommands, DesktopEntryIsValidAndNotTheDefault)
{
    REQUIRE_TOOL("desktop-file-validate");
    REQUIRE_TOOL("xdg-mime");
    REQUIRE_TOOL("gio");
    REQUIRE_TOOL("update-desktop-database");
    QTemporaryDir data, config;
    // Points the data and configuration folders at temporary ones. The tools started below inherit
    // these variables, so they see the same folders and the user's own entries stay out of the
    // test.
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QDir(data.path()).mkpath("applications");
    QFile other(data.path() + "/applications/other.desktop");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // A rival entry for PDF, made the default in mimeapps.list below, so there is a user's choice
    // that registering could wrongly displace.
    other.write("[Desktop Entry]\nType=Application\nName=Other\nExec=true %f\n"
                "MimeType=application/pdf;\n");
    other.close();
    QFile apps(config.path() + "/mimeapps.list");
    ASSERT_TRUE(apps.open(QIODevice::WriteOnly));
    apps.write("[Default Applications]\napplication/pdf=other.desktop\n");
    apps.close();

    // The last one is a real program (the desktop lists only entries whose program exists)
    // in a folder whose name needs quoting and escapes. (GLib looks for the program without
    // undoing the "%%" of a "%", so the "%" case is only validated.)
    const QString odd = data.path() + "/my apps/it's \"fine\" $q`x\\y";
    QDir().mkpath(odd);
    const QString realExe = odd + "/quorvel-scrivet";
    // The copy gives the odd path a program that exists and can be run, whatever it does.
    ASSERT_TRUE(QFile::copy("/bin/true", realExe));
    QFile(realExe).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    // Both paths write the same entry file, so the order matters: the real program comes last and
    // is what the entry names when gio is asked.
    for (const QString &exe : {QString("/opt/100% sure/quorvel-scrivet"), realExe}) {
        registerFileAssociations(exe);
        const QString entry = data.path() + "/applications/quorvel-scrivet.desktop";
        ASSERT_TRUE(QFile::exists(entry));
        const auto valid = testsupport::runTool("desktop-file-validate", {entry});
        EXPECT_EQ(valid.exitCode, 0) << valid.out.toStdString() << valid.err.toStdString();
        EXPECT_TRUE(valid.out.trimmed().isEmpty()) << valid.out.toStdString();
    }
    // Written again only when it changes.
    const QString entry = data.path() + "/applications/quorvel-scrivet.desktop";
    const QDateTime written = QFileInfo(entry).lastModified();
    // Lets the clock move on, so that a second write would get a different time and be noticed.
    QTest::qWait(20);
    registerFileAssociations(realExe);
    EXPECT_EQ(QFileInfo(entry).lastModified(), written);

    const auto query = testsupport::runTool("xdg-mime", {"query", "default", "application/pdf"});
    EXPECT_EQ(query.out.trimmed(), "other.desktop");
    // Compared byte for byte, as a default could survive while other lines were added to the
    // user's file.
    EXPECT_EQ(testsupport::readFile(config.path() + "/mimeapps.list"),
              "[Default Applications]\napplication/pdf=other.desktop\n");
    // The MIME cache is refreshed in the background.
    testsupport::ToolResult gio;
    // Asks again until the entry appears or the time is up. The last output stays in gio, so the
    // checks below can show it on failure.
    waitFor(
        [&] {
            gio = testsupport::runTool("gio", {"mime", "application/pdf"});
            return gio.out.contains("quorvel-scrivet.desktop");
        },
        20000);
    EXPECT_TRUE(gio.out.contains("quorvel-scrivet.desktop")) << gio.out.toStdString();
    // Both have to hold at once: the program is listed for PDF and the default is still the other
    // entry. The text is gio's English wording, with its curly quotes.
    EXPECT_TRUE(gio.out.contains("for “application/pdf”: other.desktop")) << gio.out.toStdString();

    qputenv("XDG_DATA_HOME", oldData);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

#include "MainWindowCommandsTest.moc"
