// HostModelSettingsTests.cpp
//
// The model's other half over fakes: the permission watch and requests, the stale accessibility
// trip, the login item, the remote-access switch of a build without remote access, and the
// clipboard settings in the user defaults.
#include "ModelFakes.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

using Property = HostModel::Property;
using Toggle = HostModel::Toggle;
using namespace std::chrono_literals;

// The tests drive one HostModel through the fakes of the rig: they set what a fake will answer,
// call the model, then compare the model's getters, the calls the fakes recorded and the count of
// notifications per property. A change made in a fake reaches the model when the model next reads
// that part, so most tests change the fake first and then call a refresh, a request or an
// activation. Time passes through the scheduler's advance(), so the watch ticks and the
// four-second check run on the test's own thread.
class HostModelSettings : public ::testing::Test {
protected:
    ModelRig rig;
};

TEST_F(HostModelSettings, InitialValuesComeFromTheParts) {
    rig.permissions->grants = {Permission::accessibility};
    rig.loginItems->current = LoginItemStatus::enabled;
    rig.settings->setValue(kRemoteAccessKey, true);
    rig.settings->setValue(kClipboardSharingKey, false);
    // Takes the parts directly instead of through makeModel(), because the temporary-location flag
    // has to be set before the model is built. The parts share the rig's fakes, so the values set
    // above are already in them.
    HostModelParts parts = rig.parts();
    parts.runsFromTemporaryLocation = true;
    HostModel model(std::move(parts));
    EXPECT_EQ(model.status(), ServerStatus::stopped());
    EXPECT_EQ(model.grantedPermissions(), Permissions{Permission::accessibility});
    EXPECT_EQ(model.loginItemStatus(), LoginItemStatus::enabled);
    EXPECT_TRUE(model.remoteAccessEnabled());
    EXPECT_FALSE(model.remoteAccessAvailable());
    EXPECT_FALSE(model.clipboard().isEnabled);
    EXPECT_TRUE(model.runsFromTemporaryLocation());
    EXPECT_FALSE(model.hasEngine());
    // Building the model does not call makeEngine; that waits for a start.
    EXPECT_TRUE(rig.engines.empty());
    EXPECT_EQ(model.problem(), std::nullopt);
}

TEST_F(HostModelSettings, ASettingsFileKeptAsideIsTheProblemShownAfterTheLaunchOnce) {
    const HostProblem kept{HostProblem::SettingsSetAside{"/home/a/.config/skarvo/settings.json.damaged-20261217-010203"}};
    // One pass with both permissions and one with none, so the note has to survive a start that
    // reaches the engine as well as one that waits for permissions.
    for (const Permissions& grants : {Permissions{Permission::screenRecording, Permission::accessibility}, Permissions{}}) {
        SCOPED_TRACE(grants.size());
        rig.permissions->grants = grants;
        HostModelParts parts = rig.parts();
        parts.settingsSetAside = "/home/a/.config/skarvo/settings.json.damaged-20261217-010203";
        HostModel model(std::move(parts));
        model.start(); // starting the server clears the problem line; the note comes after
        EXPECT_EQ(model.problem(), kept);
        // The same model is stopped and started again, so a note kept for every start would show
        // up here a second time.
        model.stop();
        model.startServer();
        EXPECT_EQ(model.problem(), std::nullopt) << "a restart said it again";
    }
}

TEST_F(HostModelSettings, ClipboardSettingsReadFromTheDefaults) {
    using HostToPhone = ClipboardSettings::HostToPhone;
    // An empty optional means the key is not written at all, which differs from a key holding a
    // value of the wrong type.
    struct Case {
        std::optional<nlohmann::json> sharing;
        std::optional<nlohmann::json> macToPhone;
        ClipboardSettings expected;
    };
    // Each key falls back on its own: the text "false" is not a JSON boolean, so sharing stays
    // true, and "EveryCopy" differs in case from "everyCopy", so the direction stays
    // afterPhoneCopy.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, {true, HostToPhone::afterPhoneCopy}},
        {false, std::nullopt, {false, HostToPhone::afterPhoneCopy}},
        {true, "everyCopy", {true, HostToPhone::everyCopy}},
        {std::nullopt, "onRequest", {true, HostToPhone::onRequest}},
        {std::nullopt, "EveryCopy", {true, HostToPhone::afterPhoneCopy}},
        {std::nullopt, "junk", {true, HostToPhone::afterPhoneCopy}},
        {std::nullopt, 2, {true, HostToPhone::afterPhoneCopy}},
        {"false", std::nullopt, {true, HostToPhone::afterPhoneCopy}},
    };
    for (const Case& c : cases) {
        // A new store per case, so that a key written by one case cannot answer for a later case
        // that leaves it out.
        MemorySettingsStore settings;
        if (c.sharing)
            settings.setValue(kClipboardSharingKey, *c.sharing);
        if (c.macToPhone)
            settings.setValue(kClipboardHostToPhoneKey, *c.macToPhone);
        EXPECT_EQ(loadClipboardSettings(settings), c.expected)
            << c.sharing.value_or("absent") << " / " << c.macToPhone.value_or("absent");
    }
}

TEST_F(HostModelSettings, AClipboardChangeIsStoredAndHandedToTheEngine) {
    // An unreadable stored value comes first, so the change has to overwrite it and not just fill
    // a gap.
    rig.settings->setValue(kClipboardHostToPhoneKey, "junk");
    auto model = rig.makeModel();
    const ClipboardSettings chosen{false, ClipboardSettings::HostToPhone::onRequest};
    model->setClipboard(chosen); // no engine yet: only stored
    EXPECT_EQ(rig.settings->value(kClipboardSharingKey), nlohmann::json(false));
    EXPECT_EQ(rig.settings->value(kClipboardHostToPhoneKey), nlohmann::json("onRequest"));
    EXPECT_EQ(loadClipboardSettings(*rig.settings), chosen);

    model->start();
    // The first choice reaches the engine inside its configuration, not through a call, which is
    // why the list of clipboard calls below holds just the second choice.
    EXPECT_EQ(rig.engine().configuration.clipboard, chosen);
    model->setClipboard(ClipboardSettings::defaultSettings);
    EXPECT_EQ(rig.engine().calls.clipboard, std::vector<ClipboardSettings>{ClipboardSettings::defaultSettings});
    EXPECT_EQ(model->host()->clipboard, ClipboardSettings::defaultSettings);
    // One notification for the change made without an engine and one for the change made with it.
    EXPECT_EQ(rig.count(Property::clipboard), 2);
}

// The stored value is true and stays true through both switches: a build without remote access
// ignores the toggle instead of storing it, passing it to the engine or keeping the machine awake.
TEST_F(HostModelSettings, RemoteAccessCannotBeSwitchedInThisBuild) {
    rig.settings->setValue(kRemoteAccessKey, true);
    auto model = rig.makeModel();
    model->start();
    model->setRemoteAccess(Toggle::off);
    model->setRemoteAccess(Toggle::on);
    EXPECT_TRUE(model->remoteAccessEnabled());
    EXPECT_EQ(rig.settings->value(kRemoteAccessKey), nlohmann::json(true));
    EXPECT_TRUE(rig.engine().calls.remoteAccess.empty());
    EXPECT_FALSE(rig.stayAwake->everEnabled());
    EXPECT_EQ(model->remoteStatus(), RemoteStatus::unsupported());
    // A restart is tried as well, since the stored true is still there when the server starts
    // again.
    model->stop();
    model->startServer();
    EXPECT_FALSE(rig.stayAwake->everEnabled());
}

TEST_F(HostModelSettings, ARequestAsksTheSystemOnceAndThenOnlyChecks) {
    rig.permissions->grants = {};
    auto model = rig.makeModel();
    model->request(Permission::screenRecording);
    EXPECT_EQ(model->promptedPermissions(), Permissions{Permission::screenRecording});
    EXPECT_EQ(rig.count(Property::promptedPermissions), 1);
    model->request(Permission::screenRecording); // the settings place instead of the prompt
    // Two requests for the same permission lead to one system prompt and one opening of the
    // settings; the prompted set did not grow the second time, so its count stays at 1.
    EXPECT_EQ(rig.permissions->requests, std::vector<Permission>{Permission::screenRecording});
    EXPECT_EQ(rig.permissions->openedSettings, std::vector<Permission>{Permission::screenRecording});
    EXPECT_EQ(rig.count(Property::promptedPermissions), 1);

    // The grant appears in the fake before the request, and the request itself picks it up without
    // a separate refresh. The permission still joins the prompted set, which makes two.
    rig.permissions->grants = {Permission::accessibility};
    model->request(Permission::accessibility);
    EXPECT_EQ(model->grantedPermissions(), Permissions{Permission::accessibility});
    EXPECT_EQ(model->promptedPermissions().size(), 2u);
}

TEST_F(HostModelSettings, GrantingTheLastPermissionStartsTheEngineFromAnyRefresh) {
    rig.permissions->grants = {Permission::accessibility};
    auto model = rig.makeModel();
    model->start();
    ASSERT_EQ(model->status(), ServerStatus::waitingForPermissions());
    // The model does not see this until it reads the grants again, here through the activation and
    // before any watch tick.
    rig.permissions->grants.insert(Permission::screenRecording);
    model->appDidBecomeActive();
    EXPECT_EQ(model->status(), ServerStatus::listening());
    EXPECT_EQ(rig.engine().calls.start, 1);
    // The watch ends on its next tick without refreshing again.
    rig.scheduler->advance(1s);
    EXPECT_EQ(rig.scheduler->pendingTimers(), 0u);
    // A permission lost later does not stop the engine, and nothing restarts the watch.
    rig.permissions->grants = {};
    model->refreshPermissions();
    EXPECT_EQ(model->status(), ServerStatus::listening());
    EXPECT_EQ(rig.scheduler->pendingTimers(), 0u);
}

TEST_F(HostModelSettings, RefreshReadsTheLoginItemAndNotifiesOnlyChanges) {
    auto model = rig.makeModel();
    model->refreshPermissions();
    EXPECT_EQ(rig.count(Property::loginItemStatus), 0);
    EXPECT_EQ(rig.count(Property::grantedPermissions), 0);
    // Both values differ from what the model last read, so one refresh gives exactly one
    // notification for each; the refresh above found nothing new and gave none.
    rig.loginItems->current = LoginItemStatus::enabled;
    rig.permissions->grants.erase(Permission::screenRecording);
    model->refreshPermissions();
    EXPECT_EQ(model->loginItemStatus(), LoginItemStatus::enabled);
    EXPECT_EQ(rig.count(Property::loginItemStatus), 1);
    EXPECT_EQ(rig.count(Property::grantedPermissions), 1);
}

// Starts each test with accessibility missing, so the model is waiting for permissions. The check
// needs three events in order: a request for accessibility, the settings coming forward, and the
// application becoming active again.
class StaleAccessibility : public HostModelSettings {
protected:
    void SetUp() override {
        rig.permissions->grants = {Permission::screenRecording};
        model = rig.makeModel();
        model->start();
    }
    // Accessibility asked for, the settings came forward, the application active again.
    void tripToSettingsAndBack() {
        model->request(Permission::accessibility);
        rig.permissions->settingsCameForward();
        model->appDidBecomeActive();
    }
    // Being a member of the derived class, the model is destroyed before the rig, whose address
    // its observer and engine factory hold.
    std::unique_ptr<HostModel> model;
};

TEST_F(StaleAccessibility, ATripBackWithoutTheGrantFlagsItAfterFourSeconds) {
    tripToSettingsAndBack();
    // The four seconds count from the activation: 3999 ms leaves the check one millisecond short,
    // and the next step lands exactly on 4000 ms.
    rig.scheduler->advance(3999ms);
    EXPECT_FALSE(model->accessibilityMayBeStale());
    rig.scheduler->advance(1ms);
    EXPECT_TRUE(model->accessibilityMayBeStale());
    // Only a refresh that finds the grant clears it.
    model->refreshPermissions();
    EXPECT_TRUE(model->accessibilityMayBeStale());
    rig.permissions->grants.insert(Permission::accessibility);
    model->refreshPermissions();
    EXPECT_FALSE(model->accessibilityMayBeStale());
}

TEST_F(StaleAccessibility, AGrantWithinTheFourSecondsCancelsTheCheck) {
    tripToSettingsAndBack();
    rig.scheduler->advance(2s);
    rig.permissions->grants.insert(Permission::accessibility);
    model->refreshPermissions();
    // Moves to 7 s after the activation, well past the 4 s at which the check would have run. The
    // zero count shows the flag was not raised and cleared in between.
    rig.scheduler->advance(5s);
    EXPECT_FALSE(model->accessibilityMayBeStale());
    EXPECT_EQ(rig.count(Property::accessibilityMayBeStale), 0);
}

TEST_F(StaleAccessibility, NoCheckWithoutTheWholeTrip) {
    // Each entry leaves out a part of the trip or asks for the other permission. The lambdas reach
    // the rig and model through the fixture, so they act on whichever pair the loop has just put
    // there.
    const std::vector<std::function<void()>> partialTrips = {
        [&] { model->appDidBecomeActive(); },
        [&] {
            model->request(Permission::accessibility);
            model->appDidBecomeActive();
        },
        [&] {
            rig.permissions->settingsCameForward();
            model->appDidBecomeActive();
        },
        [&] {
            model->request(Permission::screenRecording);
            rig.permissions->settingsCameForward();
            model->appDidBecomeActive();
        },
    };
    for (std::size_t index = 0; index < partialTrips.size(); ++index) {
        SCOPED_TRACE(index);
        // A fresh rig for each entry, so that no request, handler or timer of the previous one can
        // complete the trip.
        rig = ModelRig();
        rig.permissions->grants = {Permission::screenRecording};
        model = rig.makeModel();
        model->observeAppActivations();
        partialTrips[index]();
        rig.scheduler->advance(10s);
        EXPECT_FALSE(model->accessibilityMayBeStale());
    }
}

TEST_F(StaleAccessibility, ComingBackWithTheGrantStartsNoCheck) {
    model->request(Permission::accessibility);
    rig.permissions->settingsCameForward();
    // The grant is in place before the activation, so the activation finds it and has nothing to
    // wait for.
    rig.permissions->grants.insert(Permission::accessibility);
    model->appDidBecomeActive();
    rig.scheduler->advance(10s);
    EXPECT_FALSE(model->accessibilityMayBeStale());
    EXPECT_EQ(rig.count(Property::accessibilityMayBeStale), 0);
    EXPECT_EQ(rig.scheduler->pendingTimers(), 0u);
}

TEST_F(HostModelSettings, TheLoginItemSwitchKeepsTheErrorTextAndReadsTheStatusBack) {
    auto model = rig.makeModel();
    model->setLaunchAtLogin(Toggle::on);
    EXPECT_EQ(model->loginItemStatus(), LoginItemStatus::enabled);
    EXPECT_FALSE(model->loginItemError());

    rig.loginItems->failure = "Operation not permitted";
    // A status that matches neither position of the switch, so the expectation below holds only if
    // the model reads the status back after the failure instead of deriving it from the toggle.
    rig.loginItems->current = LoginItemStatus::requiresApproval;
    model->setLaunchAtLogin(Toggle::off);
    EXPECT_EQ(model->loginItemError(), "Operation not permitted");
    EXPECT_EQ(model->loginItemStatus(), LoginItemStatus::requiresApproval);

    // With the failure gone the same call succeeds, which clears the old error text and takes the
    // status from requiresApproval to notRegistered.
    rig.loginItems->failure.reset();
    model->setLaunchAtLogin(Toggle::off);
    EXPECT_FALSE(model->loginItemError());
    EXPECT_EQ(model->loginItemStatus(), LoginItemStatus::notRegistered);
}

} // namespace
} // namespace skarvo
