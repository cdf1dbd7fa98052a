// Icons made when first drawn: a tool bar too narrow for its buttons makes the icons of the
// buttons it shows, not those folded into its overflow, and an icon whose source may be
// missing still reads as null once made.
#include "panels/LazyIcon.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QPixmap>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiLazyIcon", "gui", 60);

namespace {

QIcon redSquare()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

} // namespace

TEST(GuiLazyIcon, ToolBarMakesOnlyTheIconsItShows)
{
    constexpr int kActions = 12;
    int made[kActions] = {};
    QToolBar bar;
    bar.setIconSize(QSize(16, 16));
    for (int i = 0; i < kActions; ++i) {
        auto *action = new QAction(QString("Action %1").arg(i), &bar);
        action->setIcon(lazyIcon(
            [&made, i] {
                ++made[i];
                return redSquare();
            },
            true));
        bar.addAction(action);
    }
    bar.resize(110, 40);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QTest::qWait(50);
    int shown = 0;
    for (int i = 0; i < kActions; ++i) {
        QWidget *button = bar.widgetForAction(bar.actions().at(i));
        ASSERT_NE(button, nullptr);
        if (button->isVisible()) {
            ++shown;
            EXPECT_EQ(made[i], 1) << i; // painted with its icon, made once
        } else {
            EXPECT_EQ(made[i], 0) << i; // in the overflow: never drawn yet
        }
    }
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, kActions);
    // The buttons are laid out as buttons with icons all the same.
    EXPECT_FALSE(bar.actions().at(kActions - 1)->icon().isNull());
}

TEST(GuiLazyIcon, NullnessOfAnUncertainIconIsMadeToBeKnown)
{
    int made = 0;
    const QIcon missing = lazyIcon([&made] {
        ++made;
        return QIcon();
    });
    const QIcon copy = missing;
    EXPECT_TRUE(missing.isNull());
    EXPECT_TRUE(copy.isNull());
    EXPECT_EQ(made, 1); // copies share what was made

    const QIcon present = lazyIcon([] { return redSquare(); });
    EXPECT_FALSE(present.isNull());
    EXPECT_EQ(present.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
}
