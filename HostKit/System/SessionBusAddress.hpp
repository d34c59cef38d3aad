// SessionBusAddress.hpp
//
// The session bus the process may use without starting one. Given no address, GLib (GIO's
// launches, its D-Bus activation) and libdbus (under the tray's toolkit and the accessibility
// library) each fall back to starting a session bus of their own for the X display, which then
// outlives the host; a desktop without a session bus does not want one made for it.
#pragma once

#include <string>

namespace skarvo {

struct SessionBusAddress {
    // What DBUS_SESSION_BUS_ADDRESS holds when the process wants no bus started.
    static constexpr const char* kDisabled = "disabled:";

    // DBUS_SESSION_BUS_ADDRESS, else the login's bus at $XDG_RUNTIME_DIR/bus when that is a
    // socket; empty when neither names a bus or the variable is kDisabled.
    static std::string reachable();
    // Whether DBUS_SESSION_BUS_ADDRESS is kDisabled.
    static bool isDisabled();
    // With no reachable bus, sets DBUS_SESSION_BUS_ADDRESS to kDisabled: an address no library
    // connects to, and which stops every one of them from starting a bus. Changes the
    // environment, so it runs before the process starts any thread.
    static void preventAutolaunch();
};

} // namespace skarvo
