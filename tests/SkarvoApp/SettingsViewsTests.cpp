// SettingsViewsTests.cpp

#include "Skarvo/App/Views/ClipboardView.hpp"
#include "Skarvo/App/Views/ReachabilitySummary.hpp"
#include "Skarvo/App/Views/SettingsViews.hpp"
#include "Skarvo/App/Views/UpdateRowView.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

using Mode = ClipboardSettings::HostToPhone;

// These tests cover the functions behind the settings part of the panel: reachability, clipboard
// sharing, permissions, opening at login, updates and the remote access text. Each test passes
// plain values in and compares the view that comes back, mostly through tables with one row per
// state. The reachability summary is tested on its own first and then again through
// permissionsView, which takes it from the host's record. This helper builds the addresses for
// both, and its text must be a valid IP address because the parse result is dereferenced at once.
ReachableAddress address(const char* text, AddressKind kind) {
    return ReachableAddress{*IPAddress::parse(text), kind};
}

TEST(ReachabilitySummary, ShowsUpToThreeOverlayOrGlobalAddressesInTheGivenOrder) {
    const std::vector<ReachableAddress> mixed{
        address("192.168.1.20", AddressKind::local),   address("100.101.102.103", AddressKind::overlay),
        address("2001:db8::1", AddressKind::global),   address("10.0.0.2", AddressKind::manual),
        address("203.0.113.9", AddressKind::global),   address("198.51.100.7", AddressKind::global),
    };
    EXPECT_EQ(reachabilitySummary(51234, mixed)->toStdString(),
              "Beyond this network: 100.101.102.103, 2001:db8::1, 203.0.113.9, port 51234");
    EXPECT_EQ(reachabilitySummary(80, {address("203.0.113.9", AddressKind::global)})->toStdString(),
              "Beyond this network: 203.0.113.9, port 80");
    // With no overlay or global address there is no summary at all, rather than a line that holds
    // only the port.
    EXPECT_FALSE(reachabilitySummary(51234, {address("192.168.1.20", AddressKind::local)}).has_value());
    EXPECT_FALSE(reachabilitySummary(51234, {}).has_value());
}

TEST(HiddenNote, OnlyAComputerProbablyHiddenGetsTheTraysNote) {
    // These three states must stay silent: a server that is off or a check still running is no
    // evidence that phones can't find the computer.
    for (const NetworkVisibility visibility : {NetworkVisibility::notListening, NetworkVisibility::checking,
                                               NetworkVisibility::visible}) {
        EXPECT_FALSE(hiddenNote(visibility).has_value()) << toString(visibility);
    }
    EXPECT_EQ(hiddenNote(NetworkVisibility::probablyHidden), QStringLiteral("Phones may not find this computer"));
}

TEST(ClipboardView, ExplainsEachSettingAndOffersTheModesOnlyWhileSharing) {
    struct Case {
        ClipboardSettings settings;
        bool showsModes;
        // Only the beginning of the explanation is compared, so text that follows it can change
        // without touching this table.
        const char* explanationStart;
    };
    const Case cases[] = {
        {{false, Mode::everyCopy}, false, "While it's off, nothing goes either way."},
        {{true, Mode::everyCopy}, true, "While you stream, everything you copy on this computer goes to the phone too."},
        {{true, Mode::afterPhoneCopy}, true, "When you copy or cut in the streamed window on the phone, what that put on "
                                             "this computer's clipboard goes to the phone."},
        {{true, Mode::onRequest}, true, "This computer's clipboard goes to the phone only when the phone asks for it."},
    };
    for (const Case& c : cases) {
        const ClipboardView view = clipboardView(c.settings);
        EXPECT_EQ(view.isOn, c.settings.isEnabled);
        EXPECT_EQ(view.modeTitle.has_value(), c.showsModes);
        EXPECT_EQ(view.modes.empty(), !c.showsModes);
        EXPECT_TRUE(view.explanation.startsWith(QString::fromUtf8(c.explanationStart))) << view.explanation.toStdString();
        // This holds for the row with sharing off too: the mode list is empty there, yet the view
        // still carries the stored mode.
        EXPECT_EQ(view.selectedMode, c.settings.macToPhone);
    }
    // The order is part of the expectation, as the vectors are compared element by element. It is
    // the order in which the user sees the choices.
    const std::vector<ClipboardModeItem> order{{Mode::afterPhoneCopy, "When you copy on the phone"},
                                               {Mode::everyCopy, "Every copy"},
                                               {Mode::onRequest, "Only when asked"}};
    EXPECT_EQ(clipboardView({true, Mode::onRequest}).modes, order);
}

TEST(ClipboardView, SwitchingSharingKeepsTheModeAndChoosingAModeTurnsSharingOn) {
    const ClipboardSettings everyCopy{true, Mode::everyCopy};
    // Switching off changes only the flag. Because the mode survives, switching on again gives
    // back exactly the settings from before, here everyCopy.
    const ClipboardSettings off = withSharing(everyCopy, ClipboardSharing::off);
    EXPECT_EQ(off, (ClipboardSettings{false, Mode::everyCopy}));
    EXPECT_EQ(withSharing(off, ClipboardSharing::on), everyCopy);
    // withMode takes no earlier settings, so its result can't depend on whether sharing was on;
    // picking a mode yields enabled settings.
    EXPECT_EQ(withMode(Mode::onRequest), (ClipboardSettings{true, Mode::onRequest}));
}

TEST(PermissionsView, RowsByGrantAndVisibilityWithTheSetUpButtonWhenSomethingIsMissing) {
    struct Case {
        Permissions granted;
        NetworkVisibility visibility;
        const char* pictureLabel;
        const char* inputLabel;
        const char* networkLabel;
        Tone networkTone;
        bool warns;
        bool offersSetUp;
    };
    // The set-up button has two separate causes. The second row offers it for a missing grant
    // although the network is fine, and the last for a probably hidden computer although both
    // grants are there. Checking alone triggers neither the button nor the warning.
    const Case cases[] = {
        {{Permission::screenRecording, Permission::accessibility}, NetworkVisibility::visible, "Allowed", "Allowed",
         "Visible", Tone::green, false, false},
        {{Permission::screenRecording}, NetworkVisibility::visible, "Allowed", "Missing", "Visible", Tone::green, false,
         true},
        {{}, NetworkVisibility::notListening, "Missing", "Missing", "Server off", Tone::secondary, false, true},
        {{Permission::screenRecording, Permission::accessibility}, NetworkVisibility::checking, "Allowed", "Allowed",
         "Checking", Tone::secondary, false, false},
        {{Permission::screenRecording, Permission::accessibility}, NetworkVisibility::probablyHidden, "Allowed",
         "Allowed", "Maybe hidden", Tone::orange, true, true},
    };
    for (const Case& c : cases) {
        // No host state is passed, since the rows, the warning and the button follow from the
        // grants and the visibility alone.
        const PermissionsView view = permissionsView(c.granted, c.visibility, std::nullopt);
        ASSERT_EQ(view.rows.size(), 3u);
        EXPECT_EQ(view.rows[0].name.toStdString(), "Window picture");
        EXPECT_EQ(view.rows[0].label.toStdString(), c.pictureLabel);
        EXPECT_EQ(view.rows[1].name.toStdString(), "Touch and keyboard");
        EXPECT_EQ(view.rows[1].label.toStdString(), c.inputLabel);
        // The expected tone is derived from the label: green for "Allowed", orange for "Missing".
        // The network row needs its own column because it can also be secondary.
        EXPECT_EQ(view.rows[1].tone, std::string(c.inputLabel) == "Allowed" ? Tone::green : Tone::orange);
        EXPECT_EQ(view.rows[2].name.toStdString(), "Local network");
        EXPECT_EQ(view.rows[2].label.toStdString(), c.networkLabel);
        EXPECT_EQ(view.rows[2].tone, c.networkTone);
        EXPECT_EQ(view.hiddenWarning.has_value(), c.warns);
        EXPECT_EQ(view.setUpButton.has_value(), c.offersSetUp);
    }
}

TEST(PermissionsView, TheReachabilityLineComesFromTheEnginesRecord) {
    // The host goes through three stages: no reachability record, a record with only a local
    // address, and one with a global address. Only the last yields a line, so having a record is
    // not enough.
    HostState host;
    EXPECT_FALSE(permissionsView({}, NetworkVisibility::visible, host).reachabilityLine.has_value());
    host.reachability = HostReachability(51234, {address("192.168.1.20", AddressKind::local)});
    EXPECT_FALSE(permissionsView({}, NetworkVisibility::visible, host).reachabilityLine.has_value());
    host.reachability = HostReachability(51234, {address("203.0.113.9", AddressKind::global)});
    EXPECT_EQ(permissionsView({}, NetworkVisibility::visible, host).reachabilityLine->toStdString(),
              "Beyond this network: 203.0.113.9, port 51234");
}

TEST(LoginItemView, TheToggleFollowsTheStatusAndAnErrorIsShownWithItsText) {
    struct Case {
        LoginItemStatus status;
        bool isOn;
        bool offersApproval;
    };
    // requiresApproval counts as on, because the user has already asked for it, and it is the one
    // status that also offers the approval button.
    const Case cases[] = {
        {LoginItemStatus::notRegistered, false, false},
        {LoginItemStatus::enabled, true, false},
        {LoginItemStatus::requiresApproval, true, true},
        {LoginItemStatus::notFound, false, false},
    };
    for (const Case& c : cases) {
        const LoginItemView view = loginItemView(c.status, std::nullopt);
        EXPECT_EQ(view.toggleTitle.toStdString(), "Open at login");
        EXPECT_EQ(view.isOn, c.isOn);
        EXPECT_EQ(view.approveButton.has_value(), c.offersApproval);
        EXPECT_FALSE(view.errorText.has_value());
    }
    // The error is split in two: a fixed sentence for the user and the system's own text, passed
    // through unchanged as the detail.
    const LoginItemView failed = loginItemView(LoginItemStatus::notRegistered, std::string("Read-only file system"));
    EXPECT_EQ(failed.errorText->toStdString(), "Couldn't change this setting.");
    EXPECT_EQ(failed.errorDetail->toStdString(), "Read-only file system");

    // Beside the toggle, whatever its state: a copy in a temporary or build folder says so.
    EXPECT_FALSE(loginItemView(LoginItemStatus::enabled, std::nullopt).locationNote.has_value());
    // The third argument says that the copy runs from a temporary or build folder. The note must
    // appear whether the toggle is off or on, and the call above, which omits the argument, gets
    // none.
    for (const LoginItemStatus status : {LoginItemStatus::notRegistered, LoginItemStatus::enabled}) {
        const LoginItemView temporary = loginItemView(status, std::nullopt, true);
        ASSERT_TRUE(temporary.locationNote.has_value());
        EXPECT_TRUE(temporary.locationNote->startsWith(QStringLiteral("This copy runs from a temporary or build folder")))
            << temporary.locationNote->toStdString();
    }
}

TEST(UpdateRowView, AWaitingUpdateIsAlwaysOfferedAndTheCheckFollowsTheUpdater) {
    // The updater is unavailable here on purpose: a known newer version wins over that state, so
    // the button stays enabled and emphasised, and no note explains a missing updater.
    const UpdateRowView waiting = updateRowView(std::string("2.0"), UpdateCheck::unavailable, "0.1.0");
    EXPECT_EQ(waiting.buttonTitle.toStdString(), "Update to 2.0…");
    EXPECT_TRUE(waiting.buttonEnabled);
    EXPECT_TRUE(waiting.buttonEmphasised);
    EXPECT_EQ(waiting.versionText.toStdString(), "Version 0.1.0");

    const UpdateRowView unavailable = updateRowView(std::nullopt, UpdateCheck::unavailable, "0.1.0");
    EXPECT_EQ(unavailable.buttonTitle.toStdString(), "Check for Updates…");
    EXPECT_FALSE(unavailable.buttonEnabled);
    // A greyed button says why.
    ASSERT_TRUE(unavailable.unavailableNote.has_value());
    EXPECT_TRUE(unavailable.unavailableNote->contains("packages")) << unavailable.unavailableNote->toStdString();
    EXPECT_FALSE(waiting.unavailableNote.has_value());
    EXPECT_TRUE(updateRowView(std::nullopt, UpdateCheck::possible, "0.1.0").buttonEnabled);
    EXPECT_FALSE(updateRowView(std::nullopt, UpdateCheck::possible, "0.1.0").unavailableNote.has_value());
    // An empty version is not replaced by a placeholder; the prefix stays with its trailing space.
    EXPECT_EQ(updateRowView(std::nullopt, UpdateCheck::possible, "").versionText.toStdString(), "Version ");
}

TEST(RemoteAccessText, SaysThereIsNoWayFromAway) {
    EXPECT_EQ(remoteAccessText().toStdString(), "Reaching this computer away from home isn't available in this version.");
}

} // namespace
} // namespace skarvo
