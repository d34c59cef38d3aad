// FakePermissionAuthority.hpp
//
// A permission authority whose grants a test sets, and which records every question asked, so
// a test can tell whether a prompt would have been shown.
#pragma once

#include "HostKit/Platform/PermissionAuthority.hpp"

#include <vector>

namespace skarvo {

struct FakePermissionAuthority final : PermissionAuthority {
    bool screenRecording = false;
    bool accessibility = false;
    // What the user answers to the screen-recording request (the grant follows it).
    bool screenRecordingRequestAnswer = false;
    // What the user answers to the accessibility prompt.
    bool accessibilityPromptAnswer = false;

    int screenRecordingChecks = 0;
    int screenRecordingRequests = 0;
    std::vector<Prompt> accessibilityChecks;
    int accessibilityPromptsShown = 0;

    bool screenRecordingAllowed() override {
        ++screenRecordingChecks;
        return screenRecording;
    }

    bool requestScreenRecording() override {
        ++screenRecordingRequests;
        screenRecording = screenRecording || screenRecordingRequestAnswer;
        return screenRecording;
    }

    bool accessibilityTrusted(Prompt prompt) override {
        accessibilityChecks.push_back(prompt);
        if (prompt == Prompt::WhenMissing && !accessibility) {
            ++accessibilityPromptsShown;
            accessibility = accessibilityPromptAnswer;
        }
        return accessibility;
    }

    int promptsShown() const { return screenRecordingRequests + accessibilityPromptsShown; }
};

} // namespace skarvo
