// HostStateTests.cpp
//
// The values the engine reports to the application: what phones are told of the remote-access
// status, the tab identification's raw texts, and equality that keeps "unknown" apart from
// "false".
#include "HostKit/Core/HostEvent.hpp"
#include "HostKit/Core/HostState.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace skarvo {
namespace {

// Checks plain values with no session or io_context: each test builds statuses, states or events
// directly and compares them. Together they pin the mapping to what a phone is told, the exact raw
// texts, the defaults of a fresh state and the typed access to an event's payload.
TEST(RemoteStatus, PhonesAreToldOnlyOffOnOrUnsupported) {
    struct Case {
        RemoteStatus status;
        RemoteAccess expected;
    };
    // Only off and unsupported keep an answer of their own; starting and even failed are reported
    // as on.
    const Case cases[] = {
        {RemoteStatus::off(), RemoteAccess::off},
        {RemoteStatus::unsupported(), RemoteAccess::unsupported},
        {RemoteStatus::starting(), RemoteAccess::on},
        {RemoteStatus::ready(std::nullopt), RemoteAccess::on},
        {RemoteStatus::ready("relay.example"), RemoteAccess::on},
        {RemoteStatus::connected(TunnelPath::Kind::relayed), RemoteAccess::on},
        {RemoteStatus::failed("timed out"), RemoteAccess::on},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(caseName(c.status.kind()));
        EXPECT_EQ(c.status.access(), c.expected);
    }
    // Equality still sees the detail that access() folds away, since both of these map to on.
    EXPECT_NE(RemoteStatus::ready(std::nullopt), RemoteStatus::ready("relay.example"));
}

// Matching is case-sensitive, and unknown or empty text gives nullopt instead of a default.
TEST(TabIdentification, RawValuesAreExact) {
    EXPECT_EQ(tabIdentificationFromRawValue("tabBar"), TabIdentification::tabBar);
    EXPECT_EQ(tabIdentificationFromRawValue("frame"), TabIdentification::frame);
    EXPECT_EQ(tabIdentificationFromRawValue("TabBar"), std::nullopt);
    EXPECT_EQ(tabIdentificationFromRawValue(""), std::nullopt);
}

TEST(HostState, UnknownVisibilityIsNotFalse) {
    HostState a;
    HostState b;
    EXPECT_EQ(a, b);
    // The field starts out unset, so storing false already makes the two states differ.
    b.isStreamedWindowOnScreen = false;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.remote.access(), RemoteAccess::unsupported);
    EXPECT_EQ(a.clipboard, ClipboardSettings::defaultSettings);
}

TEST(HostEvent, KindsFollowTheCaseOrderAndHaveNames) {
    EXPECT_EQ(HostEvent{HostEvent::Listening{4242}}.kind(), HostEvent::Kind::listening);
    EXPECT_EQ(HostEvent{HostEvent::StreamProfileChanged{}}.kind(), HostEvent::Kind::streamProfileChanged);
    // Pins the position in the enum: adding or removing a kind ahead of clientConnected shifts
    // this number.
    EXPECT_EQ(static_cast<int>(HostEvent::Kind::clientConnected), 27);
    EXPECT_EQ(HostEvent{HostEvent::ClientDisconnected{}}.kind(), HostEvent::Kind::clientDisconnected);
    std::ostringstream text;
    text << HostEvent::Kind::clientTimedOut;
    EXPECT_EQ(text.str(), "clientTimedOut");
    const HostEvent event{HostEvent::WindowVisibilityChanged{true}};
    // as() gives a null pointer for any other payload type, so this must stop the test before the
    // dereference below.
    ASSERT_NE(event.as<HostEvent::WindowVisibilityChanged>(), nullptr);
    EXPECT_TRUE(event.as<HostEvent::WindowVisibilityChanged>()->isOnScreen);
    EXPECT_EQ(event.as<HostEvent::Stats>(), nullptr);
}

} // namespace
} // namespace skarvo
