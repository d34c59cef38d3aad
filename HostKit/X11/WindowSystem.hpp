// WindowSystem.hpp
//
// The window system of an X11 desktop, read through the window manager's EWMH hints:
// - the windows are the manager's client list, front to back (its stacking list reversed);
//   without a manager, the root's mapped children stand in;
// - the title is _NET_WM_NAME, else WM_NAME; the application's name is WM_CLASS's class;
// - the frame is the client area relative to the root, one pixel per point;
// - the owner is the process the X server names for the window's client (X-Resource client
//   ids); _NET_WM_PID, which any client can set, must agree or the window has no owner;
// - the normal layer holds windows of type NORMAL or DIALOG (or none) that the manager manages;
// - minimised means _NET_WM_STATE_HIDDEN where an EWMH manager keeps the client list (managers
//   put the windows of other desktops in IconicState too), else IconicState or HIDDEN;
// - on screen means viewable, not minimised, and on the current desktop (_NET_WM_DESKTOP against
//   _NET_CURRENT_DESKTOP, 0xFFFFFFFF meaning every desktop) or sticky.
// Activating first shows the window's desktop when it is another, then sends the manager a
// _NET_ACTIVE_WINDOW request as a pager would (which also restores an iconic window) and raises
// the window; without a manager the window is mapped, raised and given the focus. Nothing waits
// for the application.
//
// A listing costs a few round trips whatever the number of windows: the client list, then every
// window's attributes and properties in one batch (X11WindowBatch), then their owners.
//
// With an identity resolver, an owned window's app is the one the resolver names (its ID, and
// its name in place of the window class when it names one). The resolver walks the app folders,
// so it is asked once per window (again only when the window's owner or class changes): a stream
// reads its window's state ten times a second.
//
// Each calling thread gets a connection of its own, opened on first use and kept until the
// object goes; a Display is never shared between threads.
#pragma once

#include "HostKit/Platform/AppIdentity.hpp"
#include "HostKit/Platform/WindowSystem.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace skarvo {

class X11Connection;
class X11ThreadConnections;

class X11WindowSystem final : public WindowSystem {
public:
    // `displayName` as given to XOpenDisplay; empty means the DISPLAY environment variable.
    explicit X11WindowSystem(std::string displayName = {}, std::shared_ptr<AppIdentityResolver> identity = nullptr);
    ~X11WindowSystem() override;

    std::vector<SystemWindow> windows(Scope scope) override;
    std::optional<SystemWindow> window(std::uint32_t windowID) override;
    bool activate(std::uint32_t windowID) override;
    bool isTrusted() override;

private:
    // The calling thread's connection; null when the server does not answer.
    X11Connection* connection();
    // Fills in the app of an owned window from the resolver, when there is one.
    void identify(SystemWindow& window) const;

    std::string displayName_;
    std::shared_ptr<AppIdentityResolver> identity_;
    std::unique_ptr<X11ThreadConnections> connections_; // behind a pointer: Xlib stays out of this header
    struct Identified {
        std::int32_t pid = 0;
        std::string windowClass;
        AppIdentity app;
    };
    mutable std::mutex identifiedMutex_;
    mutable std::unordered_map<std::uint32_t, Identified> identified_; // by window ID
};

} // namespace skarvo
