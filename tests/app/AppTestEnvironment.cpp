/*
 * Registers a GoogleTest environment during static initialization, so that the QApplication exists
 * before the first test runs and is destroyed after the last.
 */
#include "AppTestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One QApplication for the whole test program, with the settings in a folder of its own.
class AppEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM",
                qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                     : qgetenv("QT_QPA_PLATFORM"));
        // Set before the application exists, so that settings opened later land here and not in
        // the user's own configuration.
        m_config.reset(new QTemporaryDir);
        qputenv("XDG_CONFIG_HOME", m_config->path().toUtf8());
        // QApplication keeps references to argc and argv, so both must outlive SetUp().
        static int argc = 1;
        static char name[] = "test_app";
        static char *argv[] = {name, nullptr};
        QCoreApplication::setOrganizationName("Larkspire");
        QCoreApplication::setApplicationName("Quorvel Scrivet");
        m_app.reset(new QApplication(argc, argv));
    }
    // Only the application goes here; the settings folder lasts until GoogleTest deletes this
    // environment.
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] ::testing::Environment *const kEnvironment
    = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

} // namespace

QString testConfigFolder()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME");
}
