// HeaderAndDevicesTests.cpp

#include "Skarvo/App/Views/DevicesView.hpp"
#include "Skarvo/App/Views/HeaderView.hpp"
#include "ViewTestSupport.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

using testing::device;
using testing::streamInfo;

// Checks the header, the problem messages and the device list as plain values, since each view
// function turns the state it is given into texts and flags. The header and problem cases run from
// tables, where long explanations are compared by their start only. The device list tests share a
// fixture whose host state and pending confirmation are changed between calls of view().
TEST(HeaderView, EachStatusHasItsDotTitleExplanationAndButton) {
    struct Case {
        ServerStatus status;
        Tone dot;
        const char* title;
        const char* subtitleStart; // empty: none
        const char* button;
        HeaderAction action;
    };
    // Start and Restart lead to the same action and differ only in the title, which depends on
    // whether the server failed. Stop is offered as soon as the server is starting, not only once
    // it listens.
    const Case cases[] = {
        {ServerStatus::stopped(), Tone::secondary, "Off", "", "Start", HeaderAction::startServer},
        {ServerStatus::waitingForPermissions(), Tone::orange, "Waiting for permissions",
         "It starts on its own once both permissions are on.", "Start", HeaderAction::startServer},
        {ServerStatus::starting(), Tone::secondary, "Starting\u2026", "", "Stop", HeaderAction::stop},
        {ServerStatus::listening(), Tone::green, "Waiting for a device", "", "Stop", HeaderAction::stop},
        {ServerStatus::failed(ServerFailure::listenerUnavailable, "bind: Address in use"), Tone::red, "Not running",
         "Couldn't open a network connection.", "Restart", HeaderAction::startServer},
        {ServerStatus::failed(ServerFailure::listenerFailed, "accept failed"), Tone::red, "Not running",
         "Lost the network connection.", "Restart", HeaderAction::startServer},
        {ServerStatus::failed(ServerFailure::keychainUnreadable, "permission denied"), Tone::red, "Not running",
         "Couldn't read or save this computer's pairing info", "Restart", HeaderAction::startServer},
    };
    for (const Case& c : cases) {
        const HeaderView view = headerView(c.status, std::nullopt);
        EXPECT_EQ(view.dot, c.dot) << c.title;
        EXPECT_EQ(view.title.toStdString(), c.title);
        // An empty start in the table demands that there is no subtitle at all. The text check
        // below is skipped when the view has none, so a subtitle that went missing is caught only
        // here.
        EXPECT_EQ(view.subtitle.has_value(), *c.subtitleStart != '\0') << c.title;
        if (view.subtitle) {
            EXPECT_TRUE(view.subtitle->startsWith(QString::fromUtf8(c.subtitleStart))) << view.subtitle->toStdString();
        }
        EXPECT_EQ(view.buttonTitle.toStdString(), c.button);
        EXPECT_EQ(view.action, c.action);
        // Each failed row of the table was given a detail and no other status has one, so a
        // non-null failure() is enough to tell them apart.
        EXPECT_EQ(view.detail.has_value(), c.status.failure() != nullptr);
    }
}

TEST(HeaderView, AFailureWithoutDetailShowsNoDetailLine) {
    const HeaderView view = headerView(ServerStatus::failed(ServerFailure::listenerFailed, std::nullopt), std::nullopt);
    EXPECT_EQ(view.title.toStdString(), "Not running");
    EXPECT_TRUE(view.subtitle.has_value());
    EXPECT_EQ(view.buttonTitle.toStdString(), "Restart");
    EXPECT_FALSE(view.detail.has_value());
    // The same failure with a detail shows it word for word, so the missing line above comes from
    // the missing detail and not from the kind of failure.
    EXPECT_EQ(headerView(ServerStatus::failed(ServerFailure::listenerFailed, "eof"), std::nullopt).detail->toStdString(),
              "eof");
}

TEST(HeaderView, WhileListeningTheTitleSaysStreamingOverConnected) {
    // The status stays at listening throughout and only the host state grows. The client is still
    // set when the stream is added, so both titles would fit and Streaming has to win.
    HostState host;
    EXPECT_EQ(headerView(ServerStatus::listening(), host).title.toStdString(), "Waiting for a device");
    host.client = device(1, "Phone");
    EXPECT_EQ(headerView(ServerStatus::listening(), host).title.toStdString(), "Connected");
    host.stream = streamInfo();
    EXPECT_EQ(headerView(ServerStatus::listening(), host).title.toStdString(), "Streaming");
}

TEST(ProblemView, EachProblemHasItsMessageAndDetail) {
    struct Case {
        HostProblem problem;
        const char* messageStart;
        std::optional<std::string> detail;
    };
    // Where a problem carries a device name, as RevokeFailed does, the name goes into the message
    // and the reason into the detail. MalformedData carries nothing and must show no detail.
    const Case cases[] = {
        {HostProblem{HostProblem::RevokeFailed{"Anna's iPad", "disk full"}}, "Couldn't unpair Anna's iPad. Try again.",
         "disk full"},
        {HostProblem{HostProblem::DeviceOutdated{"device protocol 9, this computer 11\u201315"}},
         "Your iPhone or iPad needs a newer version of the app", "device protocol 9, this computer 11\u201315"},
        // A stopped capture's reason is a sentence, also where the engine gives a short label.
        {HostProblem{HostProblem::CaptureStopped{"window gone"}}, "The window's picture stopped.",
         "The window was closed, or its program ended."},
        {HostProblem{HostProblem::CaptureStopped{"video encoder failed (-3)"}}, "The window's picture stopped.",
         "Video encoder failed (-3)."},
        {HostProblem{HostProblem::SettingsSetAside{"/home/a/.config/skarvo/settings.json.damaged-20261217-010203"}},
         "The settings file couldn't be read, so the settings start from their defaults.",
         "/home/a/.config/skarvo/settings.json.damaged-20261217-010203"},
        {HostProblem{HostProblem::MalformedData{}}, "The device sent data that made no sense", std::nullopt},
    };
    for (const Case& c : cases) {
        const ProblemView view = problemView(c.problem);
        EXPECT_TRUE(view.message.startsWith(QString::fromUtf8(c.messageStart))) << view.message.toStdString();
        // The text is compared only where a detail is expected, so without this line an unexpected
        // one would go unnoticed.
        EXPECT_EQ(view.detail.has_value(), c.detail.has_value());
        if (c.detail) {
            EXPECT_EQ(view.detail->toStdString(), *c.detail);
        }
    }
}

class DevicesViewTest : public ::testing::Test {
protected:
    // Reads host and confirming anew at each call, so a test changes them and calls again. The
    // locale is fixed because the entries contain a written date.
    DevicesView view(const ServerStatus& status = ServerStatus::listening()) {
        return devicesView(status, host, confirming, QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // Starts as an empty state, not as no state; a test gets the latter with reset().
    std::optional<HostState> host = HostState{};
    std::optional<PeerID> confirming;
};

TEST_F(DevicesViewTest, PairingIsOfferedOnlyWhileListening) {
    EXPECT_TRUE(view().pairEnabled);
    // The host state is the same as in the check above, so the status alone must switch the button
    // off.
    for (const ServerStatus& status :
         {ServerStatus::stopped(), ServerStatus::waitingForPermissions(), ServerStatus::starting(),
          ServerStatus::failed(ServerFailure::listenerFailed, std::nullopt)}) {
        EXPECT_FALSE(view(status).pairEnabled);
    }
    EXPECT_EQ(view().pairButtonTitle.toStdString(), "Pair Device…");
}

TEST_F(DevicesViewTest, AnEmptyListOrNoStateSaysSo) {
    EXPECT_EQ(view().emptyText->toStdString(), "No paired devices yet.");
    // Having no state at all must read the same as having no devices, and must not give any
    // entries.
    host.reset();
    EXPECT_EQ(view().emptyText->toStdString(), "No paired devices yet.");
    EXPECT_TRUE(view().entries.empty());
}

TEST_F(DevicesViewTest, ListsTheDevicesInOrderWithTheConnectedOneMarked) {
    host->pairedDevices = {device(1, "Anna's iPad"), device(2, "Phone")};
    host->client = device(2, "Phone");
    const DevicesView shown = view();
    EXPECT_FALSE(shown.emptyText.has_value());
    // Stops the test on a wrong size, since the lines below index the entries.
    ASSERT_EQ(shown.entries.size(), 2u);
    EXPECT_EQ(shown.entries[0].name.toStdString(), "Anna's iPad");
    EXPECT_FALSE(shown.entries[0].isConnected);
    EXPECT_TRUE(shown.entries[1].isConnected);
    // Month, day and two-digit year, as US English writes a short date; another locale would give
    // another text.
    EXPECT_EQ(shown.entries[0].pairedText.toStdString(), "Paired 6/16/26");
}

TEST_F(DevicesViewTest, AtMostOneConfirmationAndItsTextDependsOnTheConnection) {
    host->pairedDevices = {device(1, "Anna's iPad"), device(2, "Phone")};
    host->client = device(2, "Phone");
    // Only the ID is taken from this record. Its name is "x", yet the title expected below has the
    // name from the paired list.
    confirming = device(1, "x").id;
    DevicesView shown = view();
    // Has to stop the test when it fails, because the confirmation is dereferenced below.
    ASSERT_TRUE(shown.entries[0].confirmation.has_value());
    EXPECT_FALSE(shown.entries[1].confirmation.has_value());
    EXPECT_EQ(shown.entries[0].confirmation->title.toStdString(), "Unpair Anna's iPad?");
    EXPECT_EQ(shown.entries[0].confirmation->message.toStdString(), "To connect again, it has to scan a new QR code.");

    // Moving the ID moves the confirmation to the other entry. That device is the connected one,
    // so its message starts with an additional sentence about the disconnection.
    confirming = device(2, "x").id;
    shown = view();
    EXPECT_FALSE(shown.entries[0].confirmation.has_value());
    EXPECT_EQ(shown.entries[1].confirmation->message.toStdString(),
              "It disconnects right away. To connect again, it has to scan a new QR code.");

    // A device that left the list matches nothing.
    confirming = device(3, "gone").id;
    shown = view();
    EXPECT_FALSE(shown.entries[0].confirmation.has_value());
    EXPECT_FALSE(shown.entries[1].confirmation.has_value());
}

} // namespace
} // namespace skarvo
