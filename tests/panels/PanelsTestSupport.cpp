/*
 * Gives widget tests a running QApplication and stands in for the user at dialogs, menus and combo
 * box popups. Static initialisation registers the environment, so the application exists before
 * the first test runs. A ScriptedDialogs object takes its answers from the front of its queues and
 * records what it was asked, so a test fills the queues before acting and reads the records
 * afterwards.
 */
#include "panels/PanelsTestSupport.h"

#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class PanelsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // An application that already exists is kept, with its configuration path unchanged.
        if (QCoreApplication::instance())
            return;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(testsupport::tempDir() + "/config"));
        // QApplication holds references to argc and argv, so they must outlive this function.
        static int argc = 1;
        static char name[] = "test_panels";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    void TearDown() override { delete QCoreApplication::instance(); }
};

[[maybe_unused]] ::testing::Environment *const kEnvironment
    = ::testing::AddGlobalTestEnvironment(new PanelsEnvironment);

} // namespace

namespace panelstest {

ScriptedDialogs::ScriptedDialogs()
{
    PanelDialogs::setInstance(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    // Clears the instance without restoring an earlier one, so two objects must not overlap.
    PanelDialogs::setInstance(nullptr);
}

QColor ScriptedDialogs::getColor(const QColor &, QWidget *)
{
    return colors.isEmpty() ? QColor() : colors.takeFirst();
}

QString ScriptedDialogs::getOpenFileName(QWidget *, const QString &title)
{
    openTitles << title;
    return openNames.isEmpty() ? QString() : openNames.takeFirst();
}

QString ScriptedDialogs::getSaveFileName(QWidget *, const QString &, const QString &proposal)
{
    proposals << proposal;
    if (saveNames.isEmpty())
        return {};
    QString answer = saveNames.takeFirst();
    // With saveFolder "/tmp/a" and proposal "b.pdf", "=" gives "/tmp/a/b.pdf".
    return answer == "=" ? QDir(saveFolder).filePath(proposal) : answer;
}

QAction *ScriptedDialogs::execMenu(QMenu *menu, const QPoint &)
{
    menuTexts.clear();
    menuEnabled.clear();
    QAction *chosen = nullptr;
    for (QAction *action : menu->actions()) {
        menuTexts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        menuEnabled << action->isEnabled();
        // The loop runs on after a match to record every entry; of equal enabled texts the last
        // wins.
        if (!action->isSeparator() && action->text() == menuChoice && action->isEnabled())
            chosen = action;
    }
    if (chosen)
        chosen->trigger();
    return chosen;
}

void ScriptedDialogs::showError(QWidget *, const QString &text)
{
    errors << text;
}

bool ScriptedDialogs::getPassword(QWidget *, const QString &, const QString &, QString *password)
{
    ++passwordPrompts;
    if (passwords.isEmpty())
        return false;
    *password = passwords.takeFirst();
    return true;
}

static void moveToRow(QComboBox *box, int row)
{
    // A popup the caller already opened is left as it is.
    if (!box->view()->isVisible())
        box->showPopup();
    QAbstractItemView *view = box->view();
    view->setCurrentIndex(box->model()->index(row, box->modelColumn()));
}

void activateRow(QComboBox *box, int row)
{
    moveToRow(box, row);
    QTest::keyClick(box->view(), Qt::Key_Return);
}

void highlightRow(QComboBox *box, int row, bool escape)
{
    moveToRow(box, row);
    // Without escape the popup stays open for the next call.
    if (escape)
        QTest::keyClick(box->view(), Qt::Key_Escape);
}

} // namespace panelstest
