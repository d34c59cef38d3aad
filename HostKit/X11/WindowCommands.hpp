// WindowCommands.hpp
//
// Window commands on an X11 desktop, as the window manager's own buttons would give them:
// - close asks the client through WM_DELETE_WINDOW (by the manager's _NET_CLOSE_WINDOW when it
//   offers it), and only for a client that lists WM_DELETE_WINDOW in WM_PROTOCOLS: for any other
//   a manager's close kills the client, which would lose the user's work, so that is unsupported;
// - minimise asks for _NET_WM_STATE_HIDDEN and iconifies (XIconifyWindow), for a manager that can
//   hide windows and a window that allows it, also on a desktop not shown;
// - full screen toggles _NET_WM_STATE_FULLSCREEN, where the manager supports it;
// - the desktop shown is _NET_CURRENT_DESKTOP, and showing another is the manager's
//   _NET_CURRENT_DESKTOP request, for a desktop it counts (_NET_NUMBER_OF_DESKTOPS).
// Without a display or a window manager keeping the window list, nothing is permitted.
#pragma once

#include "HostKit/X11/ThreadConnections.hpp"
#include "HostKit/Platform/WindowCommands.hpp"

#include <string>

namespace skarvo {

class X11WindowCommands final : public WindowCommands {
public:
    explicit X11WindowCommands(std::string displayName = {});

    Request close(std::uint32_t windowID) override;
    Request minimize(std::uint32_t windowID) override;
    Request toggleFullScreen(std::uint32_t windowID) override;
    std::vector<std::uint32_t> windowsOf(std::int32_t pid) override;
    std::optional<std::uint32_t> currentDesktop() override;
    Request showDesktop(std::uint32_t desktop) override;

private:
    X11ThreadConnections connections_;
};

} // namespace skarvo
