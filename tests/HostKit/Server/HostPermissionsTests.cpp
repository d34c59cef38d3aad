// HostPermissionsTests.cpp
#include "HostKit/Server/HostPermissions.hpp"

#include "HostKit/Fakes/FakePermissionAuthority.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

using Prompt = PermissionAuthority::Prompt;

// Checks that looking up the two grants stays separate from asking the user for them. The tests
// prepare a FakePermissionAuthority, call HostPermissions and then compare both the returned
// answer and what the fake recorded about requests. The fake is created anew for each case, so its
// counters start fresh.
TEST(HostPermissions, ReadingTheGrantsNeverPrompts) {
    struct Case {
        const char* name;
        bool screenRecording;
        bool accessibility;
    };
    const Case cases[] = {
        {"both granted", true, true},
        {"screen recording missing", false, true},
        {"accessibility missing", true, false},
        {"both missing", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePermissionAuthority system;
        system.screenRecording = c.screenRecording;
        system.accessibility = c.accessibility;
        // Both prompts would be answered with yes. If check asked by mistake, a missing grant
        // could come back as granted and fail the comparison below as well as the prompt count.
        system.screenRecordingRequestAnswer = true;
        system.accessibilityPromptAnswer = true;

        const HostPermissions permissions = HostPermissions::check(system, HostPermissions::Missing::Leave);

        EXPECT_EQ(permissions, (HostPermissions{c.screenRecording, c.accessibility}));
        EXPECT_EQ(system.promptsShown(), 0);
        // Accessibility is looked up exactly once, and with Never even when the grant is missing.
        EXPECT_EQ(system.accessibilityChecks, std::vector<Prompt>{Prompt::Never});
    }
}

TEST(HostPermissions, RequestingMissingAsksOnlyForWhatIsMissing) {
    struct Case {
        const char* name;
        bool screenRecording;
        bool accessibility;
        // One answer serves both prompts. When both grants are present it has no effect, because
        // nothing is asked.
        bool userGrants;
        HostPermissions expected;
        int screenRecordingRequests;
        int accessibilityPrompts;
    };
    const Case cases[] = {
        {"both granted: nothing shown", true, true, false, {true, true}, 0, 0},
        {"screen recording missing, user grants", false, true, true, {true, true}, 1, 0},
        {"screen recording missing, user refuses", false, true, false, {false, true}, 1, 0},
        {"accessibility missing, user grants", true, false, true, {true, true}, 0, 1},
        {"both missing, user refuses", false, false, false, {false, false}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePermissionAuthority system;
        system.screenRecording = c.screenRecording;
        system.accessibility = c.accessibility;
        system.screenRecordingRequestAnswer = c.userGrants;
        system.accessibilityPromptAnswer = c.userGrants;

        EXPECT_EQ(HostPermissions::check(system, HostPermissions::Missing::Request), c.expected);
        EXPECT_EQ(system.screenRecordingRequests, c.screenRecordingRequests);
        EXPECT_EQ(system.accessibilityPromptsShown, c.accessibilityPrompts);
        // The accessibility call passes WhenMissing in every row, even with the grant in place,
        // and then shows no prompt. Screen recording differs: its request is counted just in the
        // rows where that grant is missing.
        EXPECT_EQ(system.accessibilityChecks, std::vector<Prompt>{Prompt::WhenMissing});
    }
}

TEST(HostPermissions, ExplicitRequestsAnswerTheSystemsResult) {
    FakePermissionAuthority system;
    system.screenRecordingRequestAnswer = true;
    EXPECT_TRUE(HostPermissions::requestScreenRecording(system));
    EXPECT_EQ(system.screenRecordingRequests, 1);

    // The accessibility answer was not set here, unlike the one for screen recording, so the
    // refusal must come back as false although a prompt was shown.
    EXPECT_FALSE(HostPermissions::requestAccessibility(system));
    EXPECT_EQ(system.accessibilityChecks, std::vector<Prompt>{Prompt::WhenMissing});
    EXPECT_EQ(system.accessibilityPromptsShown, 1);
}

} // namespace
} // namespace skarvo
