// SystemWindowCatalog.cpp
#include "HostKit/Windows/SystemWindowCatalog.hpp"

#include "HostKit/Platform/MonotonicClock.hpp"
#include "HostKit/Platform/ProcessHandle.hpp"
#include "HostKit/Windows/AccessibilityWindow.hpp"
#include "HostKit/Windows/ContentLocation.hpp"

#include <exception>
#include <thread>
#include <unistd.h>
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

SystemWindowCatalog::SystemWindowCatalog(std::shared_ptr<WindowSystem> system, Pacing pacing,
                                         std::shared_ptr<WindowCommands> commands, std::int32_t ownPID)
    : system_(std::move(system)), pacing_(std::move(pacing)), commands_(std::move(commands)), ownPID_(ownPID) {}

std::int32_t SystemWindowCatalog::currentPID() { return static_cast<std::int32_t>(::getpid()); }

std::chrono::nanoseconds SystemWindowCatalog::now() const { return pacing_.clock->now().time_since_epoch(); }

WindowHandle SystemWindowCatalog::handleFor(const SystemWindow& window) {
    WindowHandle handle;
    handle.windowID = window.id;
    handle.pid = window.ownerPID;
    handle.layer = window.layer;
    handle.frame = window.bounds.value_or(PlaneRect::zero);
    handle.title = window.name.value_or("");
    // Without an owning application there is no application to name.
    if (window.ownerPID) {
        handle.appName = window.appName;
        handle.bundleID = window.bundleID;
    }
    return handle;
}

std::vector<WindowHandle> SystemWindowCatalog::shareableContent(bool includingOffScreen) {
    const auto scope = includingOffScreen ? WindowSystem::Scope::all : WindowSystem::Scope::onScreenOnly;
    std::vector<WindowHandle> eligible;
    for (const SystemWindow& window : system_->windows(scope)) {
        WindowHandle handle = handleFor(window);
        if (isEligible(handle, ownPID_))
            eligible.push_back(std::move(handle));
    }
    return eligible;
}

std::vector<WindowInfo> SystemWindowCatalog::windowInfos(bool includingOffScreen) {
    std::vector<WindowInfo> infos;
    const std::vector<WindowHandle> windows = shareableContent(includingOffScreen);
    listed_.listed(windows);
    for (const WindowHandle& window : windows)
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

WindowShowing SystemWindowCatalog::showForStream(const WindowHandle& window) {
    WindowShowing showing{window.windowID};
    const std::optional<SystemWindow> before = windowDescription(window.windowID);
    if (!before || before->isOnScreen)
        return showing;
    const std::optional<std::uint32_t> desktopBefore = commands_ ? commands_->currentDesktop() : std::nullopt;
    bringToFront(window);
    const std::optional<std::uint32_t> desktopAfter = commands_ ? commands_->currentDesktop() : std::nullopt;
    if (desktopBefore && desktopAfter && *desktopBefore != *desktopAfter) {
        showing.desktopLeft = desktopBefore;
        showing.desktopShown = desktopAfter;
    }
    const std::optional<SystemWindow> after = windowDescription(window.windowID);
    showing.restoredWindow = before->isMinimized && after && !after->isMinimized;
    return showing;
}

void SystemWindowCatalog::undoShowing(const WindowShowing& showing) {
    if (!commands_ || !showing.changedAnything())
        return;
    WindowShowingNow now;
    now.currentDesktop = commands_->currentDesktop();
    if (const std::optional<SystemWindow> window = windowDescription(showing.window)) {
        now.windowExists = true;
        now.windowMinimized = window->isMinimized;
    }
    const WindowShowingUndo undo = skarvo::undoShowing(showing, now);
    // Requests only, on one connection, which the manager carries out in this order: the user's
    // desktop comes back first, then the window, left on a desktop nobody shows, is minimised
    // (the minimise is asked in a way managers honour there too). Whoever sees the window
    // minimised again may take it that the desktop request, if any, has been carried out.
    if (undo.showDesktop)
        commands_->showDesktop(*undo.showDesktop);
    if (undo.minimizeWindow)
        commands_->minimize(showing.window);
}

bool SystemWindowCatalog::isApplicationHidden(std::int32_t) {
    return false; // X11 applications cannot be hidden as a whole, only their windows minimised
}

namespace {

WindowCommandOutcome outcomeOf(WindowCommands::Request request) {
    switch (request) {
    case WindowCommands::Request::sent: return WindowCommandOutcome::done;
    case WindowCommands::Request::unsupported: return WindowCommandOutcome::unsupported;
    case WindowCommands::Request::notPermitted: return WindowCommandOutcome::notPermitted;
    case WindowCommands::Request::windowGone: return WindowCommandOutcome::windowGone;
    }
    return WindowCommandOutcome::unsupported;
}

} // namespace

WindowCommandOutcome SystemWindowCatalog::perform(WindowCommand command, std::uint32_t windowID, std::int32_t pid) {
    if (!commands_)
        return WindowCommandOutcome::unsupported;
    // The window acted on is the streamed window itself: on X11 the window number is what the
    // window manager acts on, so no element has to be found through its app. A number that now
    // names a window of another program (numbers are handed out again) names a window gone.
    const std::optional<SystemWindow> window = windowDescription(windowID);
    if (!window || (pid > 0 && window->ownerPID != pid) || !listed_.isListed(windowID, window->ownerPID))
        return WindowCommandOutcome::windowGone;
    // Nothing the user could see would change: a window on another desktop, or one minimised
    // that is to change its size.
    if (!window->isOnScreen && (!window->isMinimized || command == WindowCommand::toggleFullScreen))
        return WindowCommandOutcome::notVisible;
    WindowCommands::Request request = WindowCommands::Request::unsupported;
    switch (command) {
    case WindowCommand::close: request = commands_->close(windowID); break;
    case WindowCommand::minimize: request = commands_->minimize(windowID); break;
    case WindowCommand::toggleFullScreen: request = commands_->toggleFullScreen(windowID); break;
    case WindowCommand::quitApp: return WindowCommandOutcome::unsupported; // quitApp(pid) quits
    }
    if (request != WindowCommands::Request::sent)
        return outcomeOf(request);
    if (command == WindowCommand::toggleFullScreen)
        return watchBounds(windowID, window->bounds);
    return watchLeaving(windowID);
}

WindowCommandOutcome SystemWindowCatalog::watchLeaving(std::uint32_t windowID) {
    const std::chrono::nanoseconds deadline = now() + kLeaveWait;
    for (;;) {
        const std::optional<bool> onScreen = onScreenState(windowID);
        if (!onScreen || !*onScreen)
            return WindowCommandOutcome::done;
        if (now() >= deadline)
            return WindowCommandOutcome::stillOpen;
        pacing_.sleep(kCommandCheckInterval);
    }
}

WindowCommandOutcome SystemWindowCatalog::watchBounds(std::uint32_t windowID, const std::optional<PlaneRect>& before) {
    const std::chrono::nanoseconds deadline = now() + kFullScreenWait;
    for (;;) {
        const std::optional<PlaneRect> bounds = this->bounds(windowID);
        if (bounds && (!before || *bounds != *before))
            return WindowCommandOutcome::done;
        if (now() >= deadline)
            return this->bounds(windowID) ? WindowCommandOutcome::stillOpen : WindowCommandOutcome::windowGone;
        pacing_.sleep(kCommandCheckInterval);
    }
}

WindowCommandOutcome SystemWindowCatalog::quitApp(std::int32_t pid) {
    // Never init, the host itself or a process group: the pid comes from the display server, and
    // whatever it says, the host only ever acts on an app's windows.
    if (pid <= 1 || pid == ownPID_ || !commands_)
        return WindowCommandOutcome::unsupported;
    // Held from the start, so that a pid reused by another process is never taken for the app.
    const std::unique_ptr<ProcessHandle> process = ProcessHandle::open(pid);
    if (!process || process->hasEnded())
        return WindowCommandOutcome::windowGone;
    // X11 has no request to quit an app. Closing each of its windows as a user would is the
    // polite request the app may answer with its own questions; it is never sent a signal, which
    // could lose unsaved work.
    bool asked = false;
    bool permitted = true;
    for (const std::uint32_t window : commands_->windowsOf(pid)) {
        const WindowCommands::Request request = commands_->close(window);
        asked = asked || request == WindowCommands::Request::sent;
        permitted = permitted && request != WindowCommands::Request::notPermitted;
    }
    if (!asked)
        return permitted ? WindowCommandOutcome::unsupported : WindowCommandOutcome::notPermitted;
    const std::chrono::nanoseconds deadline = now() + kQuitWait;
    for (;;) {
        if (process->hasEnded())
            return WindowCommandOutcome::done;
        if (now() >= deadline)
            return WindowCommandOutcome::stillOpen;
        pacing_.sleep(kCommandCheckInterval);
    }
}

} // namespace skarvo
