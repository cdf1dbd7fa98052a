#include "app/MainWindow.h"
#include "AppTestEnvironment.h"
#include "WindowTestShell.h"
#include "app/ScrollArea.h"
#include "app/ShellDialogs.h"
#include "app/TabWidget.h"
#include "graphics/sys_font_list.h"
#include "model/Document.h"
#include "model/page/DocPage.h"
#include "panels/QtFontComboBox.h"
#include "pdf/PdfSecret.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMetaMethod>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <sys/stat.h>

SCRIVET_TEST_KIND("GuiMainWindow", "gui", 120);
SCRIVET_TEST_KIND("GuiMainWindowSettings", "gui", 120);
SCRIVET_TEST_KIND("GuiDocumentSwitch", "gui corpus threads", 600);

using namespace windowtest;

namespace {

// A copy of `plain` encrypted with AES-256 (user password "view", owner "master"), or an
// empty name when qpdf fails.
QString lockedCopy(const QTemporaryDir &dir, const QString &plain)
{
    const QString locked = dir.filePath("locked.pdf");
    const auto made
        = testsupport::runTool("qpdf", {"--encrypt", "view", "master", "256", "--", plain, locked});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    return made.exitCode == 0 ? locked : QString();
}

} // namespace

TEST(GuiMainWindow, StartsWithOneUntitledPage)
{
    clearSettings();
    for (const QString &file : {QString(), QString("/nonexistent/file.pdf")}) {
        Shell shell(file);
        Document *doc = shell.window.doc();
        ASSERT_EQ(doc->pageCount(), 1);
        EXPECT_DOUBLE_EQ(doc->page(0)->pageWidth, 420);
        EXPECT_DOUBLE_EQ(doc->page(0)->pageHeight, 595);
        EXPECT_EQ(shell.window.windowTitle(), "Quorvel Scrivet[*]");
        EXPECT_EQ(shell.window.pdf(), nullptr);
    }
}

// The font catalogue is built after the window's first frame: the font bar's family list is
// empty until then and holds the whole catalogue afterwards, with no document opened.
TEST(GuiMainWindow, FontFamiliesFollowTheFirstFrame)
{
    clearSettings();
    Shell shell;
    auto *families = shell.window.findChild<QtFontComboBox *>();
    ASSERT_NE(families, nullptr);
    EXPECT_EQ(families->count(), 0);
    shell.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell.window));
    SysFontList direct;
    buildSystemFontList(direct, QCoreApplication::applicationDirPath() + "/");
    ASSERT_FALSE(direct.isEmpty());
    ASSERT_TRUE(waitFor([&] { return families->count() > 0; }, 30000));
    ASSERT_EQ(families->count(), direct.size());
    for (int i = 0; i < families->count(); ++i)
        EXPECT_EQ(families->itemText(i), direct.at(i).displayName) << i;
}

TEST(GuiMainWindow, OpensAPdfAndBuildsPageOne)
{
    clearSettings();
    QTemporaryDir dir;
    const QString path = writeTemp(dir, "two.pdf", twoPagePdf());
    Shell shell;
    shell.window.show();
    shell.window.openDocumentFile(path);
    Document *doc = shell.window.doc();
    ASSERT_NE(shell.window.pdf(), nullptr);
    ASSERT_EQ(doc->pageCount(), 2);
    EXPECT_EQ(shell.window.windowTitle(), "two.pdf[*] - Quorvel Scrivet");
    EXPECT_EQ(shell.window.pageCountLabel()->text(), " / 2");
    EXPECT_EQ(shell.window.zoomBox()->currentIndex(), 3);
    const double scale = doc->zoom();
    EXPECT_NEAR(doc->page(0)->width(), 200 * scale, 1.5);
    EXPECT_NEAR(doc->page(1)->height(), 100 * scale, 1.5);
    EXPECT_TRUE(waitFor([&] { return doc->page(0)->loaded; }));
    QSettings settings;
    EXPECT_EQ(settings.value("recent1").toString(), path);
}

// Page count and page sizes against pdfinfo: the crop box at the window's resolution, its
// sides exchanged on pages turned by a quarter.
TEST(GuiMainWindow, CorpusPagesMatchPdfinfo)
{
    clearSettings();
    REQUIRE_CORPUS();
    REQUIRE_TOOL("pdfinfo");
    const QStringList files = {
        "pdf/qpdf/rotated.pdf", // every rotation, 20 pages
        "pdf/qpdf/inherited-rotate.pdf", // rotation inherited from the page tree
        "pdf/pdfjs/bug1669097.pdf", // a crop box well inside the media box
        "pdf/pdfjs/annotation-text-without-popup.pdf",
        "pdf/pdfjs/tracemonkey.pdf",
    };
    Shell shell;
    shell.window.show();
    for (const QString &name : files) {
        SCOPED_TRACE(name.toStdString());
        const QString file = testsupport::corpusDir() + "/" + name;
        const auto info = testsupport::runTool("pdfinfo", {"-box", "-f", "1", "-l", "40", file});
        ASSERT_EQ(info.exitCode, 0);
        const QString text = QString::fromUtf8(info.out);
        const int pages = QRegularExpression("^Pages: +(\\d+)", QRegularExpression::MultilineOption)
                              .match(text)
                              .captured(1)
                              .toInt();
        shell.window.openDocumentFile(file);
        Document *doc = shell.window.doc();
        ASSERT_NE(shell.window.pdf(), nullptr);
        ASSERT_EQ(doc->pageCount(), pages);
        const double scale = doc->zoom();
        const QRegularExpression crop(
            "^Page +(\\d+) CropBox: +([-0-9.]+) +([-0-9.]+) +([-0-9.]+) +([-0-9.]+)",
            QRegularExpression::MultilineOption);
        const QRegularExpression rot("^Page +(\\d+) rot: +(\\d+)",
                                     QRegularExpression::MultilineOption);
        QMap<int, int> rotation;
        for (auto it = rot.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            rotation[m.captured(1).toInt()] = m.captured(2).toInt();
        }
        int checked = 0;
        for (auto it = crop.globalMatch(text); it.hasNext(); ++checked) {
            const auto m = it.next();
            const int number = m.captured(1).toInt();
            double w = m.captured(4).toDouble() - m.captured(2).toDouble();
            double h = m.captured(5).toDouble() - m.captured(3).toDouble();
            if (rotation.value(number) % 180 == 90)
                std::swap(w, h);
            // A page's widget is one pixel wider and higher than the page: its frame's right
            // and bottom edges are drawn on the pixels just past the page.
            const DocPage *page = doc->page(number - 1);
            EXPECT_NEAR(page->width() - 1, w * scale, 1.0) << "page " << number;
            EXPECT_NEAR(page->height() - 1, h * scale, 1.0) << "page " << number;
        }
        EXPECT_EQ(checked, std::min(pages, 40));
        EXPECT_TRUE(waitFor([&] { return doc->page(0)->loaded; }));
    }
}

// Exit and Close on a modified document follow the answer to the save question; "Save"
// saves the document over its file and goes on.
TEST(GuiMainWindow, ExitAndCloseFollowTheSaveAnswer)
{
    clearSettings();
    QTemporaryDir dir;
    const QString path = writeTemp(dir, "two.pdf", twoPagePdf());
    const struct
    {
        ShellDialogs::SaveAnswer answer;
        bool goes;
    } cases[] = {{ShellDialogs::Cancel, false},
                 {ShellDialogs::Save, true},
                 {ShellDialogs::CloseWithoutSaving, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.answer));
        Shell shell;
        shell.window.show();
        shell.window.openDocumentFile(path);
        shell.window.setModified(true);
        shell.dialogs->saveAnswers = {c.answer};
        QMetaObject::invokeMethod(shell.window.form()->actionClose, "trigger");
        EXPECT_EQ(shell.window.doc()->pageCount(), c.goes ? 0 : 2);
        EXPECT_EQ(shell.window.isModified(), !c.goes);
        shell.window.setModified(true);
        shell.dialogs->saveAnswers = {c.answer};
        QMetaObject::invokeMethod(shell.window.form()->actionExit, "trigger");
        EXPECT_EQ(shell.window.isVisible(), !c.goes);
        EXPECT_EQ(shell.dialogs->saveQuestions, 2);
    }
}

// Linux conventions: the title marks unsaved changes ("[*]" shown as "*") and Ctrl+Q quits
// through Exit, asking about the changes first.
TEST(GuiMainWindow, ModifiedTitleAndCtrlQ)
{
    clearSettings();
    QTemporaryDir dir;
    const QString path = writeTemp(dir, "two.pdf", twoPagePdf());
    Shell shell;
    shell.window.show();
    shell.window.openDocumentFile(path);
    EXPECT_FALSE(shell.window.isWindowModified());
    shell.window.setModified(true);
    EXPECT_TRUE(shell.window.isWindowModified());
    EXPECT_EQ(shell.window.windowTitle(), "two.pdf[*] - Quorvel Scrivet");
    EXPECT_TRUE(shell.window.form()->actionExit->shortcuts().contains(QKeySequence("Ctrl+Q")));

    QApplication::setActiveWindow(&shell.window);
    shell.dialogs->saveAnswers = {ShellDialogs::Cancel};
    QTest::keyClick(&shell.window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(shell.dialogs->saveQuestions, 1);
    EXPECT_TRUE(shell.window.isVisible());
    shell.dialogs->saveAnswers = {ShellDialogs::CloseWithoutSaving};
    QTest::keyClick(&shell.window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(shell.dialogs->saveQuestions, 2);
    EXPECT_FALSE(shell.window.isVisible());
}

TEST(GuiMainWindow, PasswordPromptRules)
{
    clearSettings();
    REQUIRE_TOOL("qpdf");
    QTemporaryDir dir;
    const QString plain = writeTemp(dir, "plain.pdf", twoPagePdf());
    const QString locked = lockedCopy(dir, plain);
    ASSERT_FALSE(locked.isEmpty());
    const struct
    {
        QStringList answers;
        bool opens;
        int prompts;
    } cases[] = {
        {{"<reject>"}, false, 1},
        {{"a", "b", "c", "view"}, false, 3},
        {{"wrong", "view"}, true, 2},
        {{"master"}, true, 1},
    };
    for (const auto &c : cases) {
        Shell shell;
        shell.dialogs->passwords = c.answers;
        shell.window.openDocumentFile(locked);
        EXPECT_EQ(shell.dialogs->passwordPrompts, c.prompts);
        EXPECT_EQ(shell.window.pdf() != nullptr, c.opens);
        EXPECT_EQ(shell.window.doc()->pageCount(), c.opens ? 2 : 1);
        EXPECT_TRUE(shell.dialogs->messages.isEmpty());
    }
}

// The busy cursor shows while a file is read from a window on screen, never under a dialog,
// and is gone once the opening ends, whichever way it ends.
TEST(GuiMainWindow, BusyCursorEndsWithEveryOpening)
{
    clearSettings();
    REQUIRE_TOOL("qpdf");
    QTemporaryDir dir;
    const QString plain = writeTemp(dir, "plain.pdf", twoPagePdf());
    const QString bad = writeTemp(dir, "bad.pdf", "not a pdf at all");
    const QString locked = lockedCopy(dir, plain);
    ASSERT_FALSE(locked.isEmpty());
    const struct
    {
        QString file;
        QStringList passwords;
    } cases[] = {
        {plain, {}},
        {bad, {}},
        {locked, {"wrong", "view"}},
        {locked, {"<reject>"}},
    };
    for (bool onScreen : {false, true}) {
        for (const auto &c : cases) {
            Shell shell;
            if (onScreen) {
                shell.window.show();
                ASSERT_TRUE(waitFor([&] {
                    return shell.window.windowHandle() && shell.window.windowHandle()->isExposed();
                }));
            }
            shell.dialogs->passwords = c.passwords;
            shell.window.openDocumentFile(c.file);
            EXPECT_EQ(QApplication::overrideCursor(), nullptr) << c.file.toStdString();
            EXPECT_EQ(shell.dialogs->busyAtDialogs, 0) << c.file.toStdString();
        }
    }
}

TEST(GuiMainWindow, UnreadableFilesFallBackToUntitled)
{
    clearSettings();
    QTemporaryDir dir;
    const QString bad = writeTemp(dir, "bad.pdf", "not a pdf at all");
    const QString xps = writeTemp(dir, "doc.xps", "PK");
    Shell shell;
    shell.window.openDocumentFile(bad);
    ASSERT_EQ(shell.dialogs->messages.size(), 1);
    EXPECT_TRUE(
        shell.dialogs->messages.first().startsWith("There was an error opening the document !\n"));
    EXPECT_EQ(shell.window.doc()->pageCount(), 1);
    shell.window.openDocumentFile(xps);
    ASSERT_EQ(shell.dialogs->messages.size(), 2);
    EXPECT_TRUE(shell.dialogs->messages.last().endsWith("\n" + xps));
    // Other endings are ignored.
    shell.window.openDocumentFile(dir.filePath("notes.txt"));
    EXPECT_EQ(shell.dialogs->messages.size(), 2);
}

TEST(GuiMainWindow, OpenCommandChoosesTheReaderByTheLastLetters)
{
    clearSettings();
    QTemporaryDir dir;
    const QString noDot = writeTemp(dir, "reportpdf", twoPagePdf());
    Shell shell;
    shell.dialogs->openAnswers = {noDot};
    shell.window.openFile();
    EXPECT_NE(shell.window.pdf(), nullptr);
    EXPECT_EQ(shell.window.doc()->pageCount(), 2);
    shell.dialogs->openAnswers = {writeTemp(dir, "a.txt", "x")};
    shell.window.openFile();
    EXPECT_EQ(shell.window.pdf(), nullptr);
    EXPECT_EQ(shell.dialogs->messages.size(), 1);
}

TEST(GuiMainWindow, SaveQuestionGuardsModifiedDocuments)
{
    clearSettings();
    QTemporaryDir dir;
    const QString path = writeTemp(dir, "two.pdf", twoPagePdf());
    Shell shell;
    shell.window.setModified(true);
    // Cancel keeps the document and the mark.
    shell.dialogs->saveAnswers = {ShellDialogs::Cancel};
    shell.dialogs->openAnswers = {path};
    shell.window.openFile();
    EXPECT_EQ(shell.window.pdf(), nullptr);
    EXPECT_TRUE(shell.window.isModified());
    // A drop asks as well.
    auto drop = [&] {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        shell.window.openDroppedData(&data);
    };
    shell.dialogs->saveAnswers = {ShellDialogs::Cancel};
    drop();
    EXPECT_EQ(shell.window.pdf(), nullptr);
    EXPECT_EQ(shell.dialogs->saveQuestions, 2);
    shell.dialogs->saveAnswers = {ShellDialogs::CloseWithoutSaving};
    drop();
    EXPECT_NE(shell.window.pdf(), nullptr);
    EXPECT_FALSE(shell.window.isModified());
    // Close without changes asks nothing and leaves an empty window.
    QMetaObject::invokeMethod(shell.window.form()->actionClose, "trigger");
    EXPECT_EQ(shell.window.doc()->pageCount(), 0);
    EXPECT_EQ(shell.window.windowTitle(), "Quorvel Scrivet[*]");
    EXPECT_FALSE(shell.window.form()->actionPrint->isEnabled());
    EXPECT_EQ(shell.dialogs->saveQuestions, 3);
}

TEST(GuiMainWindow, RecentFilesKeepTenNewestFirst)
{
    clearSettings();
    Shell shell;
    for (int i = 1; i <= 11; ++i)
        shell.window.addRecentFile(QString("/d/file%1.pdf").arg(i));
    shell.window.addRecentFile("/d/file5.pdf");
    QStringList shown;
    for (QAction *a : shell.window.recentMenu()->actions()) {
        if (!a->isSeparator())
            shown << a->text();
    }
    ASSERT_EQ(shown.size(), 11); // ten files and "Empty recent files list"
    EXPECT_EQ(shown.first(), "/d/file5.pdf");
    EXPECT_EQ(shown.count("/d/file5.pdf"), 1);
    EXPECT_FALSE(shown.contains("/d/file1.pdf"));
    // A missing file: the message, and the entry stays.
    QAction *first = shell.window.recentMenu()->actions().first();
    shell.window.MenuOpen_triggered(first);
    ASSERT_EQ(shell.dialogs->messages.size(), 1);
    EXPECT_EQ(shell.dialogs->messages.first(), "Cannot open file :\n/d/file5.pdf");
    shell.window.MenuClear_triggered();
    EXPECT_TRUE(shell.window.recentMenu()->actions().isEmpty());
    // A name relative to the working folder (the command line's) is kept absolute.
    shell.window.addRecentFile("docs/../rel.pdf");
    EXPECT_EQ(QSettings().value("recent1").toString(), QDir::current().absoluteFilePath("rel.pdf"));
}

TEST(GuiMainWindow, ZoomByWheelOnlyWithCtrl)
{
    clearSettings();
    Shell shell;
    QComboBox *zoom = shell.window.zoomBox();
    ASSERT_EQ(zoom->count(), 24);
    EXPECT_EQ(zoom->itemText(0), "25%");
    EXPECT_EQ(zoom->itemText(23), "600%");
    auto wheel = [&](int dy) {
        QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, dy), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(shell.window.documentArea()->viewport(), &event);
    };
    wheel(120);
    EXPECT_EQ(zoom->currentIndex(), 3);
    QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    QCoreApplication::sendEvent(&shell.window, &ctrl);
    wheel(120);
    EXPECT_EQ(zoom->currentIndex(), 4);
    wheel(-120);
    wheel(-120);
    EXPECT_EQ(zoom->currentIndex(), 2);
    zoom->setCurrentIndex(23);
    QMetaObject::invokeMethod(shell.window.form()->actionZoom_In, "trigger");
    EXPECT_EQ(zoom->currentIndex(), 23);
    QMetaObject::invokeMethod(shell.window.form()->actionActual_Size, "trigger");
    EXPECT_EQ(zoom->currentIndex(), 3);
    EXPECT_FALSE(shell.window.form()->actionActual_Size->isEnabled());
}

TEST(GuiMainWindow, SidePanelsFoldAndOpen)
{
    clearSettings();
    Shell shell;
    shell.window.resize(1200, 800);
    shell.window.show();
    QCoreApplication::processEvents();
    QSplitter *splitter = shell.window.centralSplitter();
    // The panels folded, the page taking the rest of the splitter's width (sizes that do not
    // add up to it are scaled to it).
    int total = 0;
    for (int size : splitter->sizes())
        total += size;
    splitter->setSizes({30, total - 63, 33});
    QMetaObject::invokeMethod(shell.window.leftSidePanel(), "iscurrentIndex");
    EXPECT_EQ(splitter->sizes().at(0), 250);
    EXPECT_TRUE(shell.window.leftSidePanel()->isOpen());
    QMetaObject::invokeMethod(shell.window.leftSidePanel(), "iscurrentIndex");
    EXPECT_EQ(splitter->sizes().at(0), 30);
    EXPECT_FALSE(shell.window.leftSidePanel()->isOpen());
    QMetaObject::invokeMethod(shell.window.rightSidePanel(), "iscurrentIndex");
    EXPECT_EQ(splitter->sizes().at(2), 300);
    EXPECT_TRUE(shell.window.form()->actionObject_Inspector_menu->isChecked());
}

TEST(GuiMainWindow, EveryEnabledActionHasAReceiver)
{
    clearSettings();
    Shell shell;
    const QMetaObject *meta = shell.window.metaObject();
    for (QAction *action : shell.window.workingActions()) {
        // Actions that only toggle their own check state have no receiver by design; the
        // status bar action is connected to the status bar itself.
        if (action == shell.window.form()->actionPages
            || action == shell.window.form()->actionBookmarks
            || action == shell.window.form()->actionStatusbar)
            continue;
        const QByteArray slot = "on_" + action->objectName().toLatin1() + "_triggered";
        bool found = false;
        for (int i = 0; i < meta->methodCount(); ++i)
            found = found || meta->method(i).name() == slot;
        EXPECT_TRUE(found) << action->objectName().toStdString();
    }
}

TEST(GuiMainWindowSettings, FirstStartDefaultsAndMappings)
{
    clearSettings();
    {
        Shell shell;
        EXPECT_EQ(shell.window.documentProperties().colorImageCompression, 0);
        EXPECT_EQ(shell.window.documentProperties().jpegQuality, 80);
        EXPECT_EQ(shell.window.documentProperties().monochromeCompression, 3);
        const QList<int> sizes = shell.window.centralSplitter()->sizes();
        ASSERT_EQ(sizes.size(), 3);
    }
    QSettings s;
    EXPECT_TRUE(s.value("create_backup_file").toBool());
    EXPECT_EQ(s.value("check_updates").toInt(), 1);
    EXPECT_EQ(s.value("default font").toString(), "DroidSans Fallback");
    EXPECT_EQ(s.value("default font size").toInt(), 12);
    EXPECT_EQ(s.value("highlight_form_color").toUInt(), 0xFFFFE00Fu);
    EXPECT_EQ(s.value("version").toInt(), 2206);
    EXPECT_EQ(s.value("session_tools", 2).toInt(), 2);

    s.setValue("color_images", 5);
    s.setValue("monochrome_images", 1);
    s.setValue("openpath", QString());
    s.setValue("image_file_name", "old");
    s.setValue("check-updates", false);
    s.setValue("check_updates", 2);
    s.setValue("version", 2100);
    s.setValue("default font", "Serif");
    s.sync();
    {
        Shell shell;
        EXPECT_EQ(shell.window.documentProperties().colorImageCompression, 2);
        EXPECT_EQ(shell.window.documentProperties().monochromeCompression, 3);
    }
    QSettings after;
    EXPECT_FALSE(after.contains("image_file_name"));
    EXPECT_EQ(after.value("check_updates").toInt(), 0);
    EXPECT_EQ(after.value("openpath").toString(), QDir::homePath());
    EXPECT_EQ(after.value("default font").toString(), "DroidSans Fallback");
    EXPECT_EQ(after.value("version").toInt(), 2206);
}

// Every key the window reads comes back as it was stored, and the settings are written
// once, when the window goes (after its page threads stopped), not when it closes.
TEST(GuiMainWindowSettings, KeysRoundTripAndAreWrittenOnceAtTheEnd)
{
    clearSettings();
    const QList<QPair<QString, QVariant>> keys = {
        {"create_backup_file", false},
        {"destination_save_as", 1},
        {"str_destination_save_as", "/tmp/saved/"},
        {"pdf_protect", true},
        {"pdf_protect_print", true},
        {"pdf_protect_edit", true},
        {"pdf_protect_copy", true},
        {"pdf_protect_editnotes", true},
        {"pdf_protect_fillandsign", true},
        {"pdf_protect_accessible", true},
        {"pdf_protect_assemble", true},
        {"pdf_protect_highprint", true},
        {"pdf_protect_method", 1},
        {"session_tools", 1},
        {"color_images", 1},
        {"q_jpg_colorImages", 55},
        {"jp2_lossless", true},
        {"monochrome_images", 2},
        {"export_image_path", "/tmp/export/"},
        {"image_format", "png"},
        {"tiff_format", 2},
        {"jpeg_level", 33},
        {"export_image_transparent", false},
        {"export_image_antialiasing", true},
        {"savepath", "/tmp/save"},
        {"openpath", "/tmp/open"},
        {"openimagepath", "/tmp/images"},
        {"mouse_move_time", 250},
        {"show MediaBox", true},
        {"default font", "DejaVu Sans"},
        {"default font size", 14},
        {"default font color", 255},
        {"open_pdf_after_saving", true},
        {"selected_item_hover_mouse", true},
        {"antialiasing_text_images", false},
        {"Show Statusbar", false},
        {"Show Main_Tool_Bar", false},
        {"Show Tools_Tool_Bar", false},
        {"Show View_Tool_Bar", false},
        {"Show Form_Tool_Bar", false},
        {"Show Fonts_Tool_Bar", false},
        {"check_updates", 2},
        {"highlight_form_color", 0x11223344u},
        {"highlight_required_form_color", 0x55667788u},
        {"PDF-A", true},
        {"version", 2206},
    };
    {
        QSettings s;
        for (const auto &[key, value] : keys)
            s.setValue(key, value);
        s.sync();
    }
    {
        Shell shell;
        shell.window.show();
        // The stored method for new protection is the window's (RC4 here, AES-256 unset).
        EXPECT_EQ(shell.window.documentProperties().encryptionMethod, 1);
        // Closing stops the threads but writes nothing yet.
        QSettings().remove("version");
        EXPECT_TRUE(shell.window.close());
        EXPECT_FALSE(QSettings().contains("version"));
    }
    QSettings after;
    for (const auto &[key, value] : keys)
        EXPECT_EQ(after.value(key).toString(), value.toString()) << key.toStdString();
}

TEST(GuiMainWindowSettings, PasswordsNeverInClear)
{
    clearSettings();
    {
        // A password in the stored form survives a run and is never written in clear.
        QSettings pre;
        writeDefaultPasswords(pre, "user-secret", "owner-secret");
        pre.sync();
    }
    {
        Shell shell;
        EXPECT_EQ(shell.window.documentProperties().userPassword, "user-secret");
        EXPECT_EQ(shell.window.documentProperties().ownerPassword, "owner-secret");
    }
    QFile conf(QSettings().fileName());
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    const QByteArray text = conf.readAll();
    EXPECT_FALSE(text.contains("user-secret"));
    EXPECT_FALSE(text.contains("owner-secret"));
    EXPECT_TRUE(text.contains("v1:"));
}

// A run that changes no setting leaves the settings file as it was (it is not replaced);
// a changed setting is written, and passwords stored in the older interleaved form are
// written anew in the protected form even when they did not change.
TEST(GuiMainWindowSettings, UnchangedSettingsLeaveTheFileAlone)
{
    clearSettings();
    const auto fileId = [] {
        struct stat st
        {
        };
        return ::stat(QFile::encodeName(QSettings().fileName()).constData(), &st) == 0
            ? qint64(st.st_ino)
            : qint64(-1);
    };
    // The first run writes every key; the second may still move the window to the stored
    // geometry. A third changes nothing.
    for (int run = 0; run < 2; ++run)
        Shell shell;
    const qint64 first = fileId();
    ASSERT_NE(first, -1);
    {
        Shell shell;
    }
    EXPECT_EQ(fileId(), first);
    {
        Shell shell;
        shell.window.form()->actionStatusbar->trigger();
    }
    EXPECT_NE(fileId(), first);
    EXPECT_FALSE(QSettings().value("Show Statusbar").toBool());
    {
        QSettings pre;
        pre.setValue("pdf_user_pw", "u-s-e-r");
        pre.sync();
    }
    const qint64 legacy = fileId();
    {
        Shell shell;
        EXPECT_EQ(shell.window.documentProperties().userPassword, "user");
    }
    EXPECT_NE(fileId(), legacy);
    QSettings after;
    EXPECT_TRUE(isProtectedPassword(after.value("pdf_user_pw").toString()));
    QString user;
    readDefaultPasswords(after, &user, nullptr);
    EXPECT_EQ(user, "user");
}

// Page-reading threads under load: a large document is scrolled and zoomed while its pages
// are being read, another document is opened while reads are still running, and every page
// of that one must then load. Runs under AddressSanitizer in the test tree and under
// ThreadSanitizer in the tsan tree.
TEST(GuiDocumentSwitch, ScrollZoomOpenAnotherCloseLoadsEveryPage)
{
    clearSettings();
    REQUIRE_CORPUS();
    const QString big = testsupport::corpusDir() + "/large/pgfmanual.pdf";
    // A paper of fourteen pages: text in several embedded fonts, figures and tables.
    const QString second = testsupport::corpusDir() + "/pdf/pdfjs/tracemonkey.pdf";
    if (!QFile::exists(big) || !QFile::exists(second)) {
        if (testsupport::underCi())
            FAIL() << "corpus files missing";
        GTEST_SKIP() << "corpus files missing";
    }
    Shell shell;
    shell.window.resize(1000, 800);
    shell.window.show();
    shell.window.openDocumentFile(big);
    Document *doc = shell.window.doc();
    ASSERT_GT(doc->pageCount(), 1000);
    ASSERT_TRUE(waitFor([&] { return doc->page(0)->loaded; }));

    // Scroll down by about a third of a page at a time without waiting for the pages, so
    // that requests pile up and are dropped while the worker reads; zoom in between.
    QScrollBar *bar = shell.window.documentArea()->verticalScrollBar();
    QComboBox *zoom = shell.window.zoomBox();
    const int step = doc->page(0)->height() / 3;
    for (int i = 0; i < 40; ++i) {
        bar->setValue(bar->value() + step);
        if (i % 10 == 9)
            zoom->setCurrentIndex(i % 20 == 9 ? 5 : 2);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
    }

    // Open the next document while pages of the first may still be read.
    shell.window.openDocumentFile(second);
    ASSERT_EQ(shell.window.doc(), doc);
    const int count = doc->pageCount();
    ASSERT_EQ(count, 14);
    for (int i = 0; i < count; ++i) {
        doc->gotoPage(i);
        shell.window.documentArea()->syncVerticalBar();
        EXPECT_TRUE(waitFor([&] { return doc->page(i)->loaded; })) << "page " << i + 1;
    }

    QMetaObject::invokeMethod(shell.window.form()->actionClose, "trigger");
    EXPECT_EQ(doc->pageCount(), 0);
    EXPECT_EQ(shell.window.pdf(), nullptr);
}
