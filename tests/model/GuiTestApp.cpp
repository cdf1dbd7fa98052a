/*
 * A googletest environment registered during static initialisation deletes the lazily made
 * application, or harmlessly null if none was made.
 */
#include "GuiTestApp.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

class GuiAppEnvironment : public ::testing::Environment
{
public:
    void TearDown() override { delete QApplication::instance(); }
};

[[maybe_unused]] ::testing::Environment *const kEnvironment
    = ::testing::AddGlobalTestEnvironment(new GuiAppEnvironment);

} // namespace

void ensureGuiApp()
{
    if (QApplication::instance())
        return;
    // Static because QApplication refers to argc and argv throughout its life.
    static int argc = 1;
    static char name[] = "test_model";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}
