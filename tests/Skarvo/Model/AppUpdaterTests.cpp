// AppUpdaterTests.cpp
//
// The updater's policy over a fake driver, and the shipped driver that never checks.
#include "ModelFakes.hpp"
#include "Skarvo/Model/AppUpdater.hpp"
#include "Skarvo/Model/NullUpdateDriver.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

using DockIcon = UpdateDriver::DockIcon;
using Initiator = UpdateDriver::Initiator;

// Runs AppUpdater over a fake driver whose starts, checks and dock switches land in a shared
// record. The tests act as the driver by calling the listener, then compare the updater's state,
// the record and the notifications gathered in notes. The listener is used only after start().
class AppUpdaterPolicy : public ::testing::Test {
protected:
    AppUpdaterPolicy() {
        auto driver = std::make_unique<FakeUpdateDriver>(record);
        // Taken before the move, which leaves the local pointer null.
        fake = driver.get();
        updater = std::make_unique<AppUpdater>(std::move(driver));
        updater->addObserver([this](AppUpdater::Property property) { notes.push_back(property); });
    }
    UpdateDriver::Listener& listener() { return **record->listener; }

    std::shared_ptr<FakeUpdateDriver::Record> record = std::make_shared<FakeUpdateDriver::Record>();
    FakeUpdateDriver* fake = nullptr;
    std::unique_ptr<AppUpdater> updater;
    std::vector<AppUpdater::Property> notes;
};

TEST_F(AppUpdaterPolicy, StartsOnceAndFollowsWhetherACheckMayStart) {
    EXPECT_FALSE(updater->canCheckForUpdates());
    updater->checkForUpdates(); // before start: nothing
    EXPECT_EQ(record->checks, 0);
    updater->start();
    updater->start();
    EXPECT_EQ(record->starts, 1);
    EXPECT_TRUE(updater->canCheckForUpdates());
    // start() already made this true, so the repeated value must not add a second notification.
    listener().canCheckForUpdatesChanged(true);
    EXPECT_EQ(notes, std::vector<AppUpdater::Property>{AppUpdater::Property::canCheckForUpdates});
    updater->checkForUpdates();
    EXPECT_EQ(record->checks, 1);
}

TEST_F(AppUpdaterPolicy, ABackgroundUpdateWaitsWithTheDockIconUntilTheSessionEnds) {
    updater->start();
    listener().willShowUpdate("2.0", Initiator::background);
    EXPECT_EQ(updater->waitingVersion(), "2.0");
    EXPECT_TRUE(updater->showsInDock());
    listener().didReceiveUserAttention();
    // Attention clears the version but not the dock icon; that goes only when the session ends.
    EXPECT_FALSE(updater->waitingVersion());
    EXPECT_EQ(record->dockSwitches, std::vector<DockIcon>{DockIcon::shown});
    listener().willFinishUpdateSession();
    EXPECT_FALSE(updater->showsInDock());
    EXPECT_EQ(record->dockSwitches, (std::vector<DockIcon>{DockIcon::shown, DockIcon::hidden}));
}

TEST_F(AppUpdaterPolicy, AUserCheckTouchesNeitherTheVersionNorTheDock) {
    updater->start();
    // A check the user asked for leaves no waiting version, and since the icon was never shown,
    // the session's end has nothing to hide.
    listener().willShowUpdate("2.0", Initiator::user);
    EXPECT_FALSE(updater->waitingVersion());
    listener().willFinishUpdateSession();
    EXPECT_TRUE(record->dockSwitches.empty());
}

TEST_F(AppUpdaterPolicy, AFailedDockSwitchIsNotSwitchedBack) {
    fake->dockSwitchSucceeds = false;
    updater->start();
    listener().willShowUpdate("2.0", Initiator::background);
    EXPECT_FALSE(updater->showsInDock());
    listener().willFinishUpdateSession();
    // The failed attempt is recorded too, so the list holds one shown and no hidden.
    EXPECT_EQ(record->dockSwitches, std::vector<DockIcon>{DockIcon::shown});
    // The session's end clears the version even though the user never gave the update attention.
    EXPECT_FALSE(updater->waitingVersion());
}

TEST(NullUpdateDriverTest, NeverLetsACheckStart) {
    AppUpdater updater(std::make_unique<NullUpdateDriver>());
    int notes = 0;
    updater.addObserver([&](AppUpdater::Property) { ++notes; });
    updater.start();
    updater.checkForUpdates();
    EXPECT_FALSE(updater.canCheckForUpdates());
    EXPECT_FALSE(updater.waitingVersion());
    // Neither start() nor the refused check may notify observers.
    EXPECT_EQ(notes, 0);
}

} // namespace
} // namespace skarvo
