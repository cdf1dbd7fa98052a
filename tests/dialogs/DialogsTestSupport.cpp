/*
 * Gives the dialog tests one shared QApplication and drives widgets with synthetic clicks and
 * keys. A global gtest environment calls ensureApplication before the tests and deletes the
 * application after them. The settings folder and the names must be in place before QSettings is
 * used, since its storage path derives from them.
 */
#include "DialogsTestSupport.h"

#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QSettings>
#include <QSpinBox>
#include <QTest>

namespace dialogstest {

namespace {

class DialogsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { ensureApplication(); }
    void TearDown() override { delete QCoreApplication::instance(); }
};

[[maybe_unused]] ::testing::Environment *const kEnvironment
    = ::testing::AddGlobalTestEnvironment(new DialogsEnvironment);

} // namespace

void ensureApplication()
{
    // A platform the caller has already set wins; offscreen lets the tests run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (QCoreApplication::instance())
        return;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(testsupport::tempDir() + "/config"));
    // QApplication keeps references to argc and argv, so they are static to outlive this call.
    static int argc = 1;
    static char name[] = "test_dialogs";
    static char *argv[] = {name, nullptr};
    QCoreApplication::setOrganizationName("Larkspire");
    QCoreApplication::setApplicationName("Quorvel Scrivet");
    new QApplication(argc, argv);
}

void clearSettings()
{
    QSettings s;
    s.clear();
    s.sync();
}

void clickBox(QAbstractButton *button)
{
    // The centre of a wide button can lie past its label, where a click does nothing.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

void typeInto(QSpinBox *spin, int value)
{
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, QString::number(value));
    QTest::keyClick(spin, Qt::Key_Tab);
}

void clickOk(QDialogButtonBox *box, const QString &text)
{
    for (QAbstractButton *b : box->buttons()) {
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole
            && (text.isEmpty() || b->text() == text)) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    }
    ADD_FAILURE() << "no accept button";
}

} // namespace dialogstest
