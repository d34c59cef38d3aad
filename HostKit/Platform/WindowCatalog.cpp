// WindowCatalog.cpp
#include "HostKit/Platform/WindowCatalog.hpp"

#include <unistd.h>

namespace skarvo {
namespace {

constexpr double kMinimumWidth = 200;
constexpr double kMinimumHeight = 150;

} // namespace

bool WindowCatalog::isEligible(const WindowHandle& window) { return isEligible(window, ::getpid()); }

bool WindowCatalog::isEligible(const WindowHandle& window, std::int32_t ownPID) {
    // The host's own windows never qualify: the pairing window shows a secret. The owner is the
    // one the window server vouches for, never what a window says about itself.
    return window.pid && window.layer == 0 && window.frame.width >= kMinimumWidth &&
           window.frame.height >= kMinimumHeight && *window.pid != ownPID && !window.title.empty();
}

WindowShowing WindowCatalog::showForStream(const WindowHandle& window) {
    if (const std::optional<SystemWindow> described = windowDescription(window.windowID);
        described && !described->isOnScreen)
        bringToFront(window);
    return WindowShowing{window.windowID};
}

WindowInfo WindowCatalog::windowInfo(const WindowHandle& window) {
    WindowInfo info;
    info.id = window.windowID;
    info.title = window.title;
    info.appName = window.appName;
    // Truncated toward zero, as the phone's list shows whole points.
    info.width = static_cast<std::int64_t>(window.frame.width);
    info.height = static_cast<std::int64_t>(window.frame.height);
    return info;
}

} // namespace skarvo
