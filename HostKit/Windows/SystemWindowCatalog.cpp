// SystemWindowCatalog.cpp
#include "HostKit/Windows/SystemWindowCatalog.hpp"

#include "HostKit/Platform/MonotonicClock.hpp"
#include "HostKit/Windows/AccessibilityWindow.hpp"
#include "HostKit/Windows/ContentLocation.hpp"

#include <exception>
#include <thread>
#include <utility>

namespace skarvo {
namespace {

using namespace std::chrono_literals;

constexpr auto kFrontWait = 2s;
constexpr auto kFrontCheckInterval = 100ms;

// Windows smaller than this in front of another do not hide it: palettes, tool tips, pop-ups.
bool covers(const SystemWindow& window) {
    return window.bounds && window.bounds->width >= 200 && window.bounds->height >= 150;
}

} // namespace

SystemWindowCatalog::Pacing SystemWindowCatalog::systemPacing() {
    return {std::make_shared<MonotonicClock>(), [](std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause); }};
}

SystemWindowCatalog::SystemWindowCatalog(std::shared_ptr<WindowSystem> system, Pacing pacing)
    : system_(std::move(system)), pacing_(std::move(pacing)) {}

WindowHandle SystemWindowCatalog::handleFor(const SystemWindow& window) {
    WindowHandle handle;
    handle.windowID = window.id;
    handle.pid = window.ownerPID;
    handle.layer = window.layer;
    handle.frame = window.bounds.value_or(PlaneRect::zero);
    handle.title = window.name.value_or("");
    // Without an owning application there is no application to name.
    if (window.ownerPID)
        handle.appName = window.appName;
    return handle;
}

std::vector<WindowHandle> SystemWindowCatalog::shareableContent(bool includingOffScreen) {
    const auto scope = includingOffScreen ? WindowSystem::Scope::all : WindowSystem::Scope::onScreenOnly;
    std::vector<WindowHandle> eligible;
    for (const SystemWindow& window : system_->windows(scope)) {
        WindowHandle handle = handleFor(window);
        if (isEligible(handle))
            eligible.push_back(std::move(handle));
    }
    return eligible;
}

std::vector<WindowInfo> SystemWindowCatalog::windowInfos(bool includingOffScreen) {
    std::vector<WindowInfo> infos;
    for (const WindowHandle& window : shareableContent(includingOffScreen))
        infos.push_back(windowInfo(window));
    return infos;
}

std::optional<SystemWindow> SystemWindowCatalog::windowDescription(std::uint32_t windowID) {
    try {
        return system_->window(windowID);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<SystemWindow> SystemWindowCatalog::onScreenWindows() {
    try {
        return system_->windows(WindowSystem::Scope::onScreenOnly);
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<bool> SystemWindowCatalog::onScreenState(std::uint32_t windowID) {
    if (const std::optional<SystemWindow> window = windowDescription(windowID))
        return window->isOnScreen;
    return std::nullopt;
}

std::optional<PlaneRect> SystemWindowCatalog::bounds(std::uint32_t windowID) {
    if (const std::optional<SystemWindow> window = windowDescription(windowID))
        return window->bounds;
    return std::nullopt;
}

std::optional<PlaneRect> SystemWindowCatalog::locate(std::uint32_t windowID, const PlaneSize& contentSize) {
    const std::optional<SystemWindow> window = windowDescription(windowID);
    if (!window || !window->bounds)
        return std::nullopt;
    std::vector<PlaneRect> nameless;
    if (!fitsContent(*window->bounds, contentSize)) // else the window list need not be read
        for (const SystemWindow& other : onScreenWindows())
            if (other.ownerPID == window->ownerPID && other.id != windowID && other.name.value_or("").empty() &&
                other.bounds)
                nameless.push_back(*other.bounds);
    return locateContent(*window->bounds, contentSize, nameless);
}

ActivationOutcome SystemWindowCatalog::activationState(std::uint32_t windowID) {
    bool coveredSoFar = false;
    for (const SystemWindow& window : onScreenWindows()) {
        if (window.layer != SystemWindow::kNormalLayer)
            continue;
        if (window.id == windowID)
            return coveredSoFar ? ActivationOutcome::onScreen : ActivationOutcome::frontmost;
        coveredSoFar = coveredSoFar || covers(window);
    }
    return windowDescription(windowID) ? ActivationOutcome::notOnScreen : ActivationOutcome::windowGone;
}

bool SystemWindowCatalog::raise(const WindowHandle& window, std::int32_t pid) {
    const auto accessible = AccessibilityWindow::windows(*system_, pid);
    if (!accessible)
        return false;
    const auto chosen = AccessibilityWindow::matching(*accessible, window.title, window.frame);
    if (!chosen)
        return false;
    // Restoring, making main and raising are one request on X11; its answer is not awaited.
    try {
        system_->activate(static_cast<std::uint32_t>(chosen->element));
    } catch (const std::exception&) {
    }
    return true;
}

ActivationOutcome SystemWindowCatalog::bringToFront(const WindowHandle& window) {
    if (!window.pid)
        return ActivationOutcome::windowGone;
    // X11 has no hidden applications to unhide, and activating an application means activating
    // its window: when no accessible window was raised (no window manager), ask for it directly.
    bool raised = raise(window, *window.pid);
    if (!raised) {
        try {
            system_->activate(window.windowID);
        } catch (const std::exception&) {
        }
    }
    const UptimeClock::time_point deadline = pacing_.clock->now() + kFrontWait;
    ActivationOutcome state = activationState(window.windowID);
    while ((state == ActivationOutcome::onScreen || state == ActivationOutcome::notOnScreen) &&
           pacing_.clock->now() < deadline) {
        pacing_.sleep(kFrontCheckInterval);
        state = activationState(window.windowID);
        // The window may have been missing from its application's windows at first (still
        // being mapped): raise it once it can be found, and only once.
        if (state == ActivationOutcome::onScreen && !raised)
            raised = raise(window, *window.pid);
    }
    return state;
}

bool SystemWindowCatalog::isApplicationHidden(std::int32_t) {
    return false; // X11 applications cannot be hidden as a whole, only their windows minimised
}

WindowCommandOutcome SystemWindowCatalog::perform(WindowCommand, std::uint32_t, std::int32_t) {
    return WindowCommandOutcome::unsupported;
}

WindowCommandOutcome SystemWindowCatalog::quitApp(std::int32_t) { return WindowCommandOutcome::unsupported; }

} // namespace skarvo
