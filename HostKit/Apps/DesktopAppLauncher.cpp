// DesktopAppLauncher.cpp
#include "HostKit/Apps/DesktopAppLauncher.hpp"

#include "HostKit/Platform/HostLog.hpp"
#include "HostKit/Platform/PlatformError.hpp"
#include "HostKit/Windows/OverviewEntry.hpp"

#include <algorithm>

namespace skarvo {
namespace {

// Launches an app and answers with the window it shows. A launch first tries the window the app
// opened a moment ago; otherwise it notes the app's present windows, starts the app and polls the
// window list until a usable one turns up, which is then brought forward and described. Reopening
// by process skips the first step. Calls share only the recent windows and the stop flag, both
// under one lock that is not held while the window system is asked.
constexpr double kMinimumWidth = 200;
// Smaller windows do not count as the app's: 200 by 150 passes, 199 by 600 does not.
constexpr double kMinimumHeight = 150;

} // namespace

DesktopAppLauncher::DesktopAppLauncher(Parts parts) : parts_(std::move(parts)) {}

// A recent window that disappears before it can be described answers noWindow; the app is not
// started for that request.
AppLaunch DesktopAppLauncher::launch(const std::string& bundleID) {
    const std::shared_ptr<const AppDirectory::Apps> apps = parts_.directory->apps();
    const auto found = apps->find(bundleID);
    if (found == apps->end())
        return AppLaunch{bundleID, AppLaunchOutcome::notInCatalog, std::nullopt, std::nullopt};
    LaunchResult result{LaunchFailure::noWindow};
    if (const std::optional<WindowHandle> recent = recentWindow(bundleID))
        result = describe(*recent);
    else
        result = open(found->second, std::nullopt);
    // Time runs from the first answer: a window noted at 0 s and asked for again at 3 s keeps its
    // 0 s entry, so a request at 5 s starts the app again.
    if (const auto* launched = std::get_if<LaunchedWindow>(&result.value)) {
        std::lock_guard<std::mutex> guard(lock_);
        if (!recent_.contains(bundleID)) // an answer from a recent window does not extend its time
            recent_.insert_or_assign(bundleID, Recent{launched->window.id, parts_.clock->now()});
    }
    if (const auto* launched = std::get_if<LaunchedWindow>(&result.value))
        return AppLaunch{bundleID, AppLaunchOutcome::opened, launched->window, launched->activation};
    switch (std::get<LaunchFailure>(result.value)) {
    case LaunchFailure::notAnApp:
    case LaunchFailure::openFailed: return AppLaunch{bundleID, AppLaunchOutcome::failed, std::nullopt, std::nullopt};
    case LaunchFailure::noWindow: return AppLaunch{bundleID, AppLaunchOutcome::noWindow, std::nullopt, std::nullopt};
    }
    return AppLaunch{bundleID, AppLaunchOutcome::failed, std::nullopt, std::nullopt};
}

// Neither looks at the recent windows nor notes one, so each call that finds the app tries to
// start it.
AppLauncher::LaunchResult DesktopAppLauncher::reopen(std::int32_t pid) {
    // The app as the resolver knows the process, which must still be listed under that ID.
    const AppIdentity identity = parts_.identity->identify(pid, "");
    if (identity.bundleID.empty())
        return LaunchResult{LaunchFailure::notAnApp};
    const std::shared_ptr<const AppDirectory::Apps> apps = parts_.directory->apps();
    const auto found = apps->find(identity.bundleID);
    if (found == apps->end())
        return LaunchResult{LaunchFailure::notAnApp};
    return open(found->second, pid);
}

AppLauncher::LaunchResult DesktopAppLauncher::open(const DirectoryApp& app, std::optional<std::int32_t> pid) {
    Owners owners{{}, app.app.bundleID};
    if (pid)
        owners.pids.insert(*pid);
    // Taken before the start: a window that opened quickly would otherwise pass for an old one and
    // have to wait out kNewWindowOnly. If the listing fails, the set is empty and every window
    // counts as new.
    std::set<std::uint32_t> known;
    for (const SystemWindow& window : candidateWindows(owners))
        known.insert(window.id);
    try {
        if (const std::optional<std::int32_t> started = parts_.starter->start(app))
            owners.pids.insert(*started);
    } catch (const PlatformError& error) {
        HostLog::write(LogLevel::info, "apps", "app " + app.app.bundleID + " did not start: " + error.what());
        return LaunchResult{LaunchFailure::openFailed};
    }
    const std::optional<WindowHandle> window = waitForWindow(owners, known);
    if (!window)
        return LaunchResult{LaunchFailure::noWindow};
    return describe(*window);
}

// The description is read after the window is raised, so a window that closed in between answers
// noWindow. The activation outcome is passed on and does not decide whether the launch succeeded.
AppLauncher::LaunchResult DesktopAppLauncher::describe(const WindowHandle& window) {
    const ActivationOutcome activation = parts_.windows->bringToFront(window);
    const std::optional<SystemWindow> described = parts_.windows->windowDescription(window.windowID);
    if (!described)
        return LaunchResult{LaunchFailure::noWindow};
    return LaunchResult{LaunchedWindow{overviewEntry(*described, {}), activation}};
}

// The entry is copied out under the lock and the window system asked without it, so a slow answer
// does not hold up stop() or other launches.
std::optional<WindowHandle> DesktopAppLauncher::recentWindow(const std::string& bundleID) {
    std::optional<Recent> recent;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const UptimeClock::time_point now = parts_.clock->now();
        // Drops the expired entries of every app, so the map does not keep apps that were launched
        // once.
        std::erase_if(recent_, [&](const auto& entry) { return now - entry.second.at >= kRecentWindow; });
        if (const auto found = recent_.find(bundleID); found != recent_.end())
            recent = found->second;
    }
    if (!recent)
        return std::nullopt;
    std::optional<SystemWindow> described;
    try {
        described = parts_.windowSystem->window(recent->windowID);
    } catch (const PlatformError&) {
        return std::nullopt;
    }
    // A window ID can be reused after its window closes, so the app is compared too.
    if (!described || described->bundleID != bundleID)
        return std::nullopt;
    return shareable(recent->windowID);
}

// A failed listing, a window missing from it and one that is not eligible all give nullopt:
// waitForWindow then looks again, and launch starts the app.
std::optional<WindowHandle> DesktopAppLauncher::shareable(std::uint32_t windowID) {
    std::vector<WindowHandle> shareable;
    try {
        shareable = parts_.windows->shareableContent(true);
    } catch (const std::exception&) {
        return std::nullopt; // counts as no window yet
    }
    const auto found = std::find_if(shareable.begin(), shareable.end(),
                                    [&](const WindowHandle& window) { return window.windowID == windowID; });
    if (found == shareable.end() || !WindowCatalog::isEligible(*found))
        return std::nullopt;
    return *found;
}

void DesktopAppLauncher::stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Set under the lock, so a waiter cannot check the flag, miss the notification and then
        // sleep its full time.
        stopped_ = true;
    }
    stopping_.notify_all();
}

bool DesktopAppLauncher::pause(std::chrono::nanoseconds duration) {
    if (parts_.sleep)
        parts_.sleep(duration);
    std::unique_lock<std::mutex> guard(lock_);
    // Releases the lock while waiting and returns at once if already stopped. With a sleep
    // function given, a stop is noticed only after that returns.
    if (!parts_.sleep)
        stopping_.wait_for(guard, duration, [this] { return stopped_; });
    return !stopped_;
}

// Keeps the order of the listing, since waitForWindow takes the first match. A failed listing
// reads as no windows.
std::vector<SystemWindow> DesktopAppLauncher::candidateWindows(const Owners& owners) {
    std::vector<SystemWindow> listed;
    try {
        listed = parts_.windowSystem->windows(WindowSystem::Scope::all);
    } catch (const PlatformError&) {
        return {};
    }
    std::erase_if(listed, [&](const SystemWindow& window) {
        // Without the check for an empty ID, an app with no ID would own every window that has
        // none.
        const bool owned = (window.ownerPID && owners.pids.contains(*window.ownerPID)) ||
                           (!owners.bundleID.empty() && window.bundleID == owners.bundleID);
        return !owned || window.layer != SystemWindow::kNormalLayer || !window.bounds ||
               window.bounds->width < kMinimumWidth || window.bounds->height < kMinimumHeight;
    });
    return listed;
}

// The first look comes without a pause. If looking took no time, the looks from 0 to 900 ms would
// accept only a new window, and those from 1050 ms on any titled one, a new one still preferred.
// No look begins once kWindowWait has passed.
std::optional<WindowHandle> DesktopAppLauncher::waitForWindow(const Owners& owners, const std::set<std::uint32_t>& known) {
    const UptimeClock::time_point start = parts_.clock->now();
    const UptimeClock::time_point deadline = start + kWindowWait;
    for (bool first = true;; first = false) {
        if (!first && !pause(kPause))
            return std::nullopt;
        const UptimeClock::time_point now = parts_.clock->now();
        if (now >= deadline)
            return std::nullopt;
        std::vector<SystemWindow> titled = candidateWindows(owners);
        std::erase_if(titled, [](const SystemWindow& window) { return window.name.value_or("").empty(); });
        const auto fresh = std::find_if(titled.begin(), titled.end(),
                                        [&](const SystemWindow& window) { return !known.contains(window.id); });
        std::uint32_t chosen = 0;
        if (fresh != titled.end())
            chosen = fresh->id;
        else if (now - start >= kNewWindowOnly && !titled.empty())
            chosen = titled.front().id;
        else
            continue;
        // One window is tried per round; if it cannot be shared yet, the next round chooses
        // afresh.
        if (std::optional<WindowHandle> window = shareable(chosen))
            return window;
    }
}

} // namespace skarvo
