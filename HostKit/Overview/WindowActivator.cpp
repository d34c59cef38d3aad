// WindowActivator.cpp
#include "HostKit/Overview/WindowActivator.hpp"

#include "HostKit/Windows/AccessibilityWindow.hpp"

#include <exception>
#include <utility>

namespace skarvo {

// Answers the phone's request for a window by first ruling out a window number that now names
// something else, then asking hasVanished whether only a reopen can help, and otherwise leaving
// the outcome to the catalog's bringToFront. hasVanished is a chain of early exits, so each piece
// of evidence that the window still exists ends it before the next query.
WindowActivator::WindowActivator(std::shared_ptr<WindowCatalog> windows, std::shared_ptr<WindowSystem> system,
                                 std::shared_ptr<TabGroups> tabGroups, std::shared_ptr<AppLauncher> launcher)
    : windows_(std::move(windows)), system_(std::move(system)), tabGroups_(std::move(tabGroups)),
      launcher_(std::move(launcher)) {}

bool WindowActivator::hasVanished(const WindowHandle& window, std::int32_t pid) {
    if (windows_->onScreenState(window.windowID).has_value())
        return false; // listed, on screen or not
    if (windows_->isApplicationHidden(pid))
        return false;
    const std::optional<std::vector<AccessibilityWindow>> accessible = AccessibilityWindow::windows(*system_, pid);
    // An unreadable or empty list proves nothing about this window, so it does not lead to a
    // reopen.
    if (!accessible || accessible->empty())
        return false;
    if (const auto match = AccessibilityWindow::matching(*accessible, window.title, window.frame);
        match && match->isMinimized)
        return false;
    try {
        return !tabGroups_->siblings(pid, window.windowID, false, window.frame).has_value();
    } catch (const std::exception&) {
        // Unlike an unreadable window list, a failed tab look-up counts as no tab found, so the
        // window is taken as vanished.
        return true;
    }
}

WindowActivation WindowActivator::activate(const WindowHandle& window) {
    const WindowActivation gone{window.windowID, ActivationOutcome::windowGone, std::nullopt};
    // The number may by now name another program's window: the one the phone saw is gone.
    if (const std::optional<SystemWindow> now = windows_->windowDescription(window.windowID);
        now && (now->ownerPID != window.pid || !windows_->isListed(window.windowID, now->ownerPID)))
        return gone;
    // Without a pid there is no app to query or reopen, so such a handle goes straight to
    // bringToFront.
    if (window.pid && hasVanished(window, *window.pid)) {
        const AppLauncher::LaunchResult reopened = launcher_->reopen(*window.pid);
        // The answer pairs the old window's number with the new window; every LaunchFailure
        // becomes windowGone.
        if (const auto* launched = std::get_if<AppLauncher::LaunchedWindow>(&reopened.value))
            return WindowActivation{window.windowID, ActivationOutcome::reopened, launched->window};
        return gone;
    }
    return WindowActivation{window.windowID, windows_->bringToFront(window), std::nullopt};
}

} // namespace skarvo
