// WindowCommands.hpp
//
// The requests the phone's window commands make of the desktop: close a window as its close
// button would, minimise it, toggle its full-screen state. Each only asks (the window manager and
// the app decide) and returns at once; the window catalogue watches for the effect. The desktop
// is never told to destroy a window or end a process: an app asked to close may still ask the
// user about unsaved work.
//
// A stream shows a window that lies on another desktop; the desktop shown is read and asked for
// here too, so that the stream's end can put it back.
//
// Implementations may be called from any thread; each thread uses its own display connection.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace skarvo {

class WindowCommands {
public:
    enum class Request {
        sent,         // asked; the effect is still to be seen
        unsupported,  // the window or the window manager offers no way to do this
        notPermitted, // no desktop to ask: no display, or no window manager keeping the window list
        windowGone,   // the window is not there
    };

    virtual ~WindowCommands() = default;

    virtual Request close(std::uint32_t windowID) = 0;
    virtual Request minimize(std::uint32_t windowID) = 0;
    virtual Request toggleFullScreen(std::uint32_t windowID) = 0;
    // The managed windows of the process `pid` (as the display server names their owner), which a
    // user could close one by one; empty when there are none or the desktop cannot be read.
    virtual std::vector<std::uint32_t> windowsOf(std::int32_t pid) = 0;
    // The number of the desktop shown now; none without a window manager that numbers them.
    virtual std::optional<std::uint32_t> currentDesktop() = 0;
    // Asks the window manager to show desktop `desktop`, as a pager would.
    virtual Request showDesktop(std::uint32_t desktop) = 0;
};

} // namespace skarvo
