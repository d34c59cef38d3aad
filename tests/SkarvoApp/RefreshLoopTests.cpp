// RefreshLoopTests.cpp

#include "Skarvo/App/Widgets/RefreshLoop.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace skarvo {
namespace {

// Runs the event loop until `done` holds; false when 10 s passed first.
bool runUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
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
    // Two windows on screen: two loops, each refreshing once a second.
    ASSERT_TRUE(runUntil([&] { return panelRefreshes >= 2 && onboardingRefreshes >= 2; }));
    EXPECT_EQ(panelRefreshes, 2);
    EXPECT_EQ(onboardingRefreshes, 2);

    panel.hide();
    EXPECT_FALSE(panelLoop->isRunning());
    // A second on, the loop still running refreshed again; the stopped one did not.
    ASSERT_TRUE(runUntil([&] { return onboardingRefreshes >= 3; }));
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
