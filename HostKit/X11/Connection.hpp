// Connection.hpp
//
// One connection to the X server, used by one thread only, with the window manager's atoms
// interned once and typed reads of window properties. Windows vanish at any moment, so every
// request on a window may fail with BadWindow; Xlib's default handler would end the process.
// The connection installs (once per process) a handler that swallows the errors of the host's
// own connections and passes those of any other connection on to the handler it replaced; the
// reads then answer none. A connection that breaks (the server closed it, or a reply it could
// not take) would make Xlib end the process as well: the process-wide handler for that passes
// the host's own connections over, and each has its own exit handler, which marks it broken and
// lets its user end (a stream, a thumbnail) or open a new one.
#pragma once

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace skarvo {

class X11Connection {
public:
    // The window manager hints the window reader uses, interned in one round trip.
    struct Atoms {
        Atom clientList, clientListStacking, activeWindow, supportingWMCheck, currentDesktop;
        Atom wmName, netWMName, utf8String, wmClass, wmState, netWMPID, netWMDesktop;
        Atom netWMState, stateHidden, stateSticky;
        Atom windowType, typeNormal, typeDialog, typeDesktop;
    };

    // Opens `displayName` (DISPLAY when empty); none when the server does not answer.
    static std::optional<X11Connection> open(const std::string& displayName);

    X11Connection(X11Connection&& other) noexcept;
    X11Connection& operator=(X11Connection&&) = delete;
    X11Connection(const X11Connection&) = delete;
    ~X11Connection();

    Display* display() const { return display_; }
    // The same connection seen through XCB, for requests sent in batches before any reply is
    // read; the thread that uses the Display uses it.
    xcb_connection_t* xcb() const;
    Window root() const { return root_; }
    const Atoms& atoms() const { return atoms_; }
    // Whether the server offers client ids (X-Resource 1.2), through which it names the process
    // behind a window.
    bool offersClientIDs() const { return offersClientIDs_; }
    // Whether the connection broke; every request on it fails from then on.
    bool broken() const { return broken_->load(); }

    // A property of 32-bit items (CARDINAL, WINDOW, ATOM, …) of the given type; none when
    // missing, of another type or format, or when the window is gone.
    std::optional<std::vector<unsigned long>> cardinals(Window window, Atom property, Atom type) const;
    std::optional<unsigned long> cardinal(Window window, Atom property, Atom type) const;
    // A text property as UTF-8 (from UTF8_STRING, Latin-1 STRING or compound text); none when
    // missing, "" when empty. Malformed bytes become U+FFFD.
    std::optional<std::string> text(Window window, Atom property) const;
    // The same decoding of a text property already read: its type, format and bytes.
    std::optional<std::string> decodedText(Atom type, int format, const unsigned char* data, std::size_t count) const;
    // The process the server knows as the window's owner; none for a remote client or when the
    // server cannot tell.
    std::optional<std::int32_t> serverPID(Window window) const;
    // Whether a window manager that keeps the EWMH window list runs.
    bool hasWindowManager() const;

private:
    X11Connection(Display* display);

    Display* display_;
    Window root_ = 0;
    Atoms atoms_{};
    bool offersClientIDs_ = false;
    // Set by Xlib's handler on the thread that found the break; behind a pointer so that the
    // handler's reference survives a move.
    std::unique_ptr<std::atomic<bool>> broken_ = std::make_unique<std::atomic<bool>>(false);
};

} // namespace skarvo
