// Printing to real print queues: a private CUPS scheduler (its own configuration, spool, cache
// and log folders in a temporary folder, listening on a socket there) with two PDF queues
// whose devices are files. The machine's printing is never touched: the scheduler is started
// and stopped here, and only a child run of this program, with CUPS_SERVER in its own
// environment, talks to it. The child runs the print preview command as a user does: the
// queues are listed with the default one chosen, another queue is picked, two pages are
// printed and the queue and paper are remembered for the next time.
#include "WindowTestShell.h"
#include "dialogs/PrintDialog.h"
#include "model/Document.h"
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("OraclePrintQueue", "gui oracle", 180);

using namespace windowtest;

namespace {

const QString kFirstQueue = QStringLiteral("scrivet-first");
const QString kSecondQueue = QStringLiteral("scrivet-second"); // the scheduler's default
// The PDF printer model of cups-filters: jobs reach the device as PDF files.
const QString kPdfModel = QStringLiteral("lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd");

QString findProgram(const QString &name)
{
    const QString inPath = QStandardPaths::findExecutable(name);
    return inPath.isEmpty() ? QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin"}) : inPath;
}

// A CUPS scheduler of the test's own, stopped when the object goes.
class PrivateScheduler
{
public:
    ~PrivateScheduler()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    // Starts the scheduler; the reason it could not, or an empty text.
    QString start()
    {
        if (!m_dir.isValid())
            return "no temporary folder";
        m_cupsd = findProgram("cupsd");
        m_lpadmin = findProgram("lpadmin");
        m_lpstat = findProgram("lpstat");
        if (m_cupsd.isEmpty() || m_lpadmin.isEmpty() || m_lpstat.isEmpty())
            return "cupsd, lpadmin or lpstat missing (packages cups, cups-client)";
        const QString root = m_dir.path();
        for (const char *sub : {"spool", "tmp", "cache", "state", "log", "out", "ppd"})
            QDir(root).mkpath(sub);
        // The scheduler hands the folders to its own user and group; they must be reachable.
        QFile::setPermissions(root,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                  | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                  | QFile::ExeOther);
        const QByteArray conf = "Listen " + socket().toUtf8()
            + "\nLogLevel info\nBrowsing Off\nWebInterface No\nDefaultAuthType None\n"
              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
        QByteArray files;
        for (const auto &[key, value] : {std::pair {"ServerRoot", ""},
                                         {"RequestRoot", "/spool"},
                                         {"TempDir", "/tmp"},
                                         {"CacheDir", "/cache"},
                                         {"StateDir", "/state"},
                                         {"ErrorLog", "/log/error_log"},
                                         {"AccessLog", "/log/access_log"},
                                         {"PageLog", "/log/page_log"},
                                         {"Printcap", "/printcap"}})
            files += QByteArray(key) + " " + root.toUtf8() + value + "\n";
        files += "FileDevice Yes\nSystemGroup root\n";
        if (!testsupport::writeFile(root + "/cupsd.conf", conf)
            || !testsupport::writeFile(root + "/cups-files.conf", files))
            return "cannot write the scheduler's configuration";
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(m_cupsd,
                        {"-f", "-c", root + "/cupsd.conf", "-s", root + "/cups-files.conf"});
        if (!m_process.waitForStarted(10000))
            return "cupsd did not start";
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            if (m_process.state() == QProcess::NotRunning)
                return "cupsd stopped: " + QString::fromUtf8(m_process.readAll()) + log();
            if (QFile::exists(socket()) && lpstat({"-r"}).out.contains("scheduler is running"))
                return QString();
            QThread::msleep(100);
        }
        return "cupsd does not answer: " + log();
    }

    // Adds an enabled PDF queue that prints into the file `device`.
    QString addQueue(const QString &name, const QString &device, bool makeDefault)
    {
        QStringList args
            = {"-h", socket(), "-p", name, "-E", "-v", "file://" + device, "-m", kPdfModel};
        testsupport::ToolResult r = testsupport::runTool(m_lpadmin, args);
        if (r.exitCode != 0)
            return "lpadmin " + name + ": " + QString::fromUtf8(r.out + r.err);
        if (makeDefault) {
            r = testsupport::runTool(m_lpadmin, {"-h", socket(), "-d", name});
            if (r.exitCode != 0)
                return "lpadmin -d " + name + ": " + QString::fromUtf8(r.out + r.err);
        }
        return QString();
    }

    // Waits until no job is left and `file` has stopped growing; false after 60 s.
    bool waitForOutput(const QString &file)
    {
        QElapsedTimer timer;
        timer.start();
        qint64 lastSize = -1;
        while (timer.elapsed() < 60000) {
            const qint64 size = QFileInfo(file).size();
            if (QFile::exists(file) && size > 0 && size == lastSize
                && lpstat({"-o"}).out.trimmed().isEmpty())
                return true;
            lastSize = size;
            QThread::msleep(250);
        }
        return false;
    }

    testsupport::ToolResult lpstat(const QStringList &args)
    {
        return testsupport::runTool(m_lpstat, QStringList {"-h", socket()} + args, {}, 20000);
    }
    QString socket() const { return m_dir.path() + "/cups.sock"; }
    QString outDir() const { return m_dir.path() + "/out"; }
    QString log() const
    {
        return QString::fromUtf8(
            testsupport::readFile(m_dir.path() + "/log/error_log").right(4000));
    }

private:
    // A name without blanks: device addresses and the socket path are written unquoted.
    QTemporaryDir m_dir {QDir::tempPath() + "/scrivet-cups-XXXXXX"};
    QProcess m_process;
    QString m_cupsd, m_lpadmin, m_lpstat;
};

} // namespace

TEST(OraclePrintQueue, PreviewPrintsToTheChosenQueueAndRemembersIt)
{
    REQUIRE_TOOL("pdfinfo");
    PrivateScheduler cups;
    const QString failure = cups.start();
    if (!failure.isEmpty()) {
        if (testsupport::underCi())
            FAIL() << qPrintable(failure);
        GTEST_SKIP() << qPrintable(failure);
    }
    const QString firstOut = cups.outDir() + "/first.pdf";
    const QString secondOut = cups.outDir() + "/second.pdf";
    for (const QString &added : {cups.addQueue(kFirstQueue, firstOut, false),
                                 cups.addQueue(kSecondQueue, secondOut, true)})
        ASSERT_TRUE(added.isEmpty()) << qPrintable(added);

    QTemporaryDir dir;
    const QString input = dir.filePath("three.pdf");
    ASSERT_TRUE(testsupport::writeFile(
        input,
        pdffixture::simpleDocument(
            {"/MediaBox [0 0 200 300]", "/MediaBox [0 0 200 300]", "/MediaBox [0 0 200 300]"})));

    // The print system reads where its scheduler is once per process: the window runs in a
    // child of this program that has the private scheduler in its environment.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CUPS_SERVER", cups.socket());
    env.insert("SCRIVET_PRINT_INPUT", input);
    env.insert("LSAN_OPTIONS",
               "suppressions=" + testsupport::sourceDir() + "/tests/lsan-print.supp");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests",
                 "--gtest_filter=DISABLED_PrintQueueChild.ChoosesPrintsAndRemembers"});
    ASSERT_TRUE(child.waitForFinished(150000));
    const QByteArray childOut = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << childOut.toStdString();
    EXPECT_TRUE(childOut.contains("[  PASSED  ] 1 test")) << childOut.toStdString();

    // The job went to the chosen queue, not to the default one: pages 1 to 2 as a PDF.
    ASSERT_TRUE(cups.waitForOutput(firstOut)) << qPrintable(cups.log());
    EXPECT_FALSE(QFile::exists(secondOut));
    const testsupport::ToolResult info = testsupport::runTool("pdfinfo", {firstOut});
    EXPECT_TRUE(QRegularExpression("Pages: +2\n").match(QString::fromUtf8(info.out)).hasMatch())
        << info.out.toStdString() << info.err.toStdString();
    EXPECT_TRUE(
        cups.lpstat({"-W", "completed", "-o", kFirstQueue}).out.contains(kFirstQueue.toUtf8()));
}

// Run only by the test above, in a process of its own that talks to the private scheduler.
TEST(DISABLED_PrintQueueChild, ChoosesPrintsAndRemembers)
{
    const QString input = qEnvironmentVariable("SCRIVET_PRINT_INPUT");
    ASSERT_FALSE(input.isEmpty());
    QStringList names;
    for (const QPrinterInfo &info : QPrinterInfo::availablePrinters())
        names << info.printerName();
    ASSERT_TRUE(names.contains(kFirstQueue) && names.contains(kSecondQueue))
        << qPrintable(names.join(", "));
    EXPECT_EQ(QPrinterInfo::defaultPrinterName(), kSecondQueue);

    clearSettings();
    Shell shell;
    shell.window.openDocumentFile(input);
    ASSERT_EQ(shell.window.doc()->pageCount(), 3);

    // First showing: the default queue is chosen; the user picks the other one with the
    // keyboard, pages 1 to 2, and prints.
    QString shown;
    shell.dialogs->onDialog = [&](QDialog *d) {
        auto *dialog = qobject_cast<PrintDialog *>(d);
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return int(QDialog::Rejected);
        dialog->show();
        shown = dialog->comboBoxPrinter->currentText();
        const int target = dialog->comboBoxPrinter->findText(kFirstQueue);
        dialog->comboBoxPrinter->setFocus();
        while (dialog->comboBoxPrinter->currentIndex() != target) {
            const int before = dialog->comboBoxPrinter->currentIndex();
            QTest::keyClick(dialog->comboBoxPrinter, before < target ? Qt::Key_Down : Qt::Key_Up);
            if (dialog->comboBoxPrinter->currentIndex() == before)
                break;
        }
        EXPECT_EQ(dialog->printerObject()->printerName(), kFirstQueue);
        QTest::mouseClick(dialog->rb_select, Qt::LeftButton, {}, QPoint(5, 5));
        dialog->sp_from->setValue(1);
        dialog->sp_to->setValue(2);
        QTest::mouseClick(dialog->printButton, Qt::LeftButton);
        return d->result();
    };
    shell.window.form()->actionPrint_Preview->trigger();
    EXPECT_EQ(shown, kSecondQueue);
    EXPECT_EQ(QSettings().value("Printer Name").toString(), kFirstQueue);
    EXPECT_TRUE(QSettings().value("Printer Paper Size").toSizeF().isValid());

    // Next time the remembered queue is chosen, not the default; Cancel prints nothing and
    // keeps what was stored.
    shell.dialogs->onDialog = [&](QDialog *d) {
        auto *dialog = qobject_cast<PrintDialog *>(d);
        EXPECT_NE(dialog, nullptr);
        if (dialog)
            shown = dialog->comboBoxPrinter->currentText();
        return int(QDialog::Rejected);
    };
    shell.window.form()->actionPrint_Preview->trigger();
    EXPECT_EQ(shown, kFirstQueue);
    EXPECT_EQ(QSettings().value("Printer Name").toString(), kFirstQueue);
}
