// AppLauncher.hpp
//
// Opening an app on the phone's request: launch() opens a catalogued app, waits for one of its
// windows to be usable and brings it forward; reopen() does the same for the running app of a
// window that has vanished. Both block (up to about twelve seconds), hold nothing between calls
// and are called from the task pool only.
#pragma once

#include "StreamCore/Overview/ActivationOutcome.hpp"
#include "StreamCore/Overview/AppLaunch.hpp"
#include "StreamCore/Overview/OverviewWindow.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace skarvo {

class AppLauncher {
public:
    enum class LaunchFailure {
        notAnApp,   // the bundle cannot be used, or the running app or its bundle cannot be identified
        openFailed, // the system refused to open the app
        noWindow,   // the app opened but no usable window appeared before the deadline
    };

    // A usable window of the app was found and bringing it forward was attempted.
    struct LaunchedWindow {
        OverviewWindow window;
        ActivationOutcome activation = ActivationOutcome::notOnScreen;
        bool operator==(const LaunchedWindow&) const = default;
    };

    struct LaunchResult {
        std::variant<LaunchedWindow, LaunchFailure> value;
        bool operator==(const LaunchResult&) const = default;
    };

    virtual ~AppLauncher() = default;
    // Never answers busy: one launch per session at a time is the caller's rule.
    virtual AppLaunch launch(const std::string& bundleID) = 0;
    virtual LaunchResult reopen(std::int32_t pid) = 0;
    // Ends every wait for a window under way and every later one at once: the host is quitting.
    virtual void stop() {}
};

} // namespace skarvo
