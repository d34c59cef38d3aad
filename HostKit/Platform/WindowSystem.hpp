// WindowSystem.hpp
//
// The window server as the window catalogue reads it: the list of the user's windows, front to
// back, each with its owner, layer, frame, title and visibility, and the one request that acts,
// bringing a window forward. Every call reads the server afresh; nothing is cached, because
// windows come, go, move and change desktops between any two calls.
//
// Implementations may be called from any thread, also from several at once (the session's task
// pool lists windows while another task supervises a stream).
#pragma once

#include "StreamCore/Windows/PlaneRect.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skarvo {

// One window as the window server describes it.
struct SystemWindow {
    // The layer of ordinary application windows and their dialogs. Docks, panels, menus, tool
    // palettes of other kinds and windows that bypass the window manager lie in other layers.
    static constexpr std::int64_t kNormalLayer = 0;

    std::uint32_t id = 0;
    // The process that owns the window, as the window server knows it; none when the server
    // cannot tell, or when what the window claims about itself disagrees with the server.
    std::optional<std::int32_t> ownerPID;
    std::int64_t layer = kNormalLayer;
    // The client area in screen points (one pixel per point), origin at the screen's top left;
    // none when it cannot be read.
    std::optional<PlaneRect> bounds;
    bool isOnScreen = false;
    // The window's title; none when it has none (which differs from an empty one).
    std::optional<std::string> name;
    // The owning application's name; empty when the window names none.
    std::string appName;
    // Minimised by the user (it still exists, it only does not show).
    bool isMinimized = false;
    // The owning application's identifier in the app directory; empty when no listed app
    // claims the window's process (or the window has no owner).
    std::string bundleID;

    bool operator==(const SystemWindow&) const = default;
};

class WindowSystem {
public:
    enum class Scope {
        onScreenOnly, // the windows the user sees now
        all,          // also minimised ones and those on other desktops
    };

    virtual ~WindowSystem() = default;

    // The user's windows, front to back, without desktop elements. Throws PlatformError when the
    // window server cannot be reached.
    virtual std::vector<SystemWindow> windows(Scope scope) = 0;
    // One window, on screen or not; none once it has left the window list or when the window
    // server cannot be reached.
    virtual std::optional<SystemWindow> window(std::uint32_t windowID) = 0;
    // Asks for the window to come to the front, restored when minimised, and with it its
    // application. Does not wait for the application; false when the window is not there.
    virtual bool activate(std::uint32_t windowID) = 0;
    // Whether windows can be read and acted on as the user's desktop shows them: the server
    // answers and a window manager keeps the window list.
    virtual bool isTrusted() = 0;
};

} // namespace skarvo
