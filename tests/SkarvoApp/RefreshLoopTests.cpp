// RefreshLoopTests.cpp

#include "Skarvo/App/Widgets/RefreshLoop.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace skarvo {
namespace {

// Runs the event loop for about `millis`.
void pump(int millis) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < millis) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

TEST(RefreshLoop, RunsOnlyWhileItsWindowIsShownRefreshingAtOnceAndThenEverySecond) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[8] = "tests";
    char* argv[1] = {name};
    QApplication application(argc, argv);

    QWidget panel;
    QWidget onboarding;
    int panelRefreshes = 0;
    int onboardingRefreshes = 0;
    auto* panelLoop = new RefreshLoop(&panel, [&] { ++panelRefreshes; });
    auto* onboardingLoop = new RefreshLoop(&onboarding, [&] { ++onboardingRefreshes; });
    EXPECT_FALSE(panelLoop->isRunning());
    EXPECT_EQ(panelRefreshes, 0);

    panel.show();
    EXPECT_TRUE(panelLoop->isRunning());
    EXPECT_EQ(panelRefreshes, 1);
    onboarding.show();
    pump(1150);
    // Two windows on screen: two loops, each refreshing once a second.
    EXPECT_EQ(panelRefreshes, 2);
    EXPECT_EQ(onboardingRefreshes, 2);

    panel.hide();
    EXPECT_FALSE(panelLoop->isRunning());
    pump(1100);
    EXPECT_EQ(panelRefreshes, 2);
    EXPECT_EQ(onboardingRefreshes, 3);

    // Showing again starts one loop, not a second one beside the first.
    panel.show();
    panel.hide();
    panel.show();
    EXPECT_EQ(panelRefreshes, 4);
    onboarding.hide();
    EXPECT_FALSE(onboardingLoop->isRunning());
}

} // namespace
} // namespace skarvo
