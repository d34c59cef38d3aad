// DesktopAppLauncher.cpp
#include "HostKit/Apps/DesktopAppLauncher.hpp"

#include "HostKit/Platform/HostLog.hpp"
#include "HostKit/Platform/PlatformError.hpp"
#include "HostKit/Windows/OverviewEntry.hpp"

#include <algorithm>

namespace skarvo {
namespace {

constexpr double kMinimumWidth = 200;
constexpr double kMinimumHeight = 150;
constexpr const char* kLaunchedFileVariable = "GIO_LAUNCHED_DESKTOP_FILE";

} // namespace

DesktopAppLauncher::DesktopAppLauncher(Parts parts) : parts_(std::move(parts)) {}

AppLaunch DesktopAppLauncher::launch(const std::string& bundleID) {
    const std::shared_ptr<const AppDirectory::Apps> apps = parts_.directory->apps();
    const auto found = apps->find(bundleID);
    if (found == apps->end())
        return AppLaunch{bundleID, AppLaunchOutcome::notInCatalog, std::nullopt, std::nullopt};
    const LaunchResult result = open(found->second, std::nullopt);
    if (const auto* launched = std::get_if<LaunchedWindow>(&result.value))
        return AppLaunch{bundleID, AppLaunchOutcome::opened, launched->window, launched->activation};
    switch (std::get<LaunchFailure>(result.value)) {
    case LaunchFailure::notAnApp:
    case LaunchFailure::openFailed: return AppLaunch{bundleID, AppLaunchOutcome::failed, std::nullopt, std::nullopt};
    case LaunchFailure::noWindow: return AppLaunch{bundleID, AppLaunchOutcome::noWindow, std::nullopt, std::nullopt};
    }
    return AppLaunch{bundleID, AppLaunchOutcome::failed, std::nullopt, std::nullopt};
}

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
    std::set<std::uint32_t> known;
    for (const SystemWindow& window : candidateWindows(owners))
        known.insert(window.id);
    try {
        owners.pids.insert(parts_.starter->start(app.arguments, {{kLaunchedFileVariable, app.location}}));
    } catch (const PlatformError& error) {
        HostLog::write(LogLevel::info, "apps", "app " + app.app.bundleID + " did not start: " + error.what());
        return LaunchResult{LaunchFailure::openFailed};
    }
    const std::optional<WindowHandle> window = waitForWindow(owners, known);
    if (!window)
        return LaunchResult{LaunchFailure::noWindow};
    const ActivationOutcome activation = parts_.windows->bringToFront(*window);
    const std::optional<SystemWindow> described = parts_.windows->windowDescription(window->windowID);
    if (!described)
        return LaunchResult{LaunchFailure::noWindow};
    return LaunchResult{LaunchedWindow{overviewEntry(*described, {}), activation}};
}

std::vector<SystemWindow> DesktopAppLauncher::candidateWindows(const Owners& owners) {
    std::vector<SystemWindow> listed;
    try {
        listed = parts_.windowSystem->windows(WindowSystem::Scope::all);
    } catch (const PlatformError&) {
        return {};
    }
    std::erase_if(listed, [&](const SystemWindow& window) {
        const bool owned = (window.ownerPID && owners.pids.contains(*window.ownerPID)) ||
                           (!owners.bundleID.empty() && window.bundleID == owners.bundleID);
        return !owned || window.layer != SystemWindow::kNormalLayer || !window.bounds ||
               window.bounds->width < kMinimumWidth || window.bounds->height < kMinimumHeight;
    });
    return listed;
}

std::optional<WindowHandle> DesktopAppLauncher::waitForWindow(const Owners& owners, const std::set<std::uint32_t>& known) {
    const UptimeClock::time_point start = parts_.clock->now();
    const UptimeClock::time_point deadline = start + kWindowWait;
    for (;; parts_.sleep(kPause)) {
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
        std::vector<WindowHandle> shareable;
        try {
            shareable = parts_.windows->shareableContent(true);
        } catch (const std::exception&) {
            continue; // counts as no window yet
        }
        const auto found = std::find_if(shareable.begin(), shareable.end(),
                                        [&](const WindowHandle& window) { return window.windowID == chosen; });
        if (found != shareable.end() && WindowCatalog::isEligible(*found))
            return *found;
    }
}

} // namespace skarvo
