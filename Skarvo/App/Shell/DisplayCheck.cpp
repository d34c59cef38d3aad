// DisplayCheck.cpp

#include "Skarvo/App/Shell/DisplayCheck.hpp"

#include <xcb/xcb.h>

#include <cstdlib>

namespace skarvo {

// Makes a trial XCB connection and drops it at once, so the caller learns of a missing display
// beforehand; an empty DISPLAY counts as unset.
std::optional<std::string> missingDisplayReason() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return std::string("no X display: DISPLAY is not set (Skarvo runs on an X11 desktop)");
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    // xcb_connect returns an object even on failure, so it is released either way.
    xcb_disconnect(connection);
    if (failed) {
        return "no X display: the X server at DISPLAY=" + std::string(display) + " does not answer";
    }
    return std::nullopt;
}

} // namespace skarvo
