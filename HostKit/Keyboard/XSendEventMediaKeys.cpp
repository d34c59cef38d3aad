// XSendEventMediaKeys.cpp
#include "HostKit/Keyboard/XSendEventMediaKeys.hpp"

#include "HostKit/Keyboard/XTestMediaKeys.hpp"

#include <X11/Xatom.h>

namespace skarvo {

// A failed connection still yields an object, one whose connection_ is empty, so callers learn of
// it from mayPost() or post() answering false.
std::shared_ptr<XSendEventMediaKeys> XSendEventMediaKeys::open(const std::string& displayName, std::int32_t pid) {
    return std::shared_ptr<XSendEventMediaKeys>(new XSendEventMediaKeys(X11Connection::open(displayName), pid));
}

bool XSendEventMediaKeys::mayPost() {
    const std::lock_guard<std::mutex> guard(lock_);
    return connection_.has_value();
}

bool XSendEventMediaKeys::post(const MediaKeyEvent& event) {
    const std::lock_guard<std::mutex> guard(lock_);
    const std::optional<MediaKey> key = event.key();
    if (!connection_ || !key)
        return false;
    Display* display = connection_->display();
    // Xlib answers 0 for a keysym that no key carries; the check below turns that into false
    // before anything is sent.
    const KeyCode keyCode = XKeysymToKeycode(display, XTestMediaKeys::keySymbol(*key));
    const std::optional<std::vector<unsigned long>> windows =
        connection_->cardinals(connection_->root(), connection_->atoms().clientList, XA_WINDOW);
    if (keyCode == 0 || !windows)
        return false;
    bool sent = false;
    for (unsigned long window : *windows) {
        // The window's own _NET_WM_PID claim counts only where the server names no owner. With
        // neither, owner stays empty, which never equals pid_, so the window is skipped.
        std::optional<std::int32_t> owner = connection_->serverPID(window);
        if (!owner)
            if (const auto claimed = connection_->cardinal(window, connection_->atoms().netWMPID, XA_CARDINAL))
                owner = static_cast<std::int32_t>(*claimed);
        if (owner != pid_)
            continue;
        // Zeroed, so the modifier state, subwindow and coordinates not set below go out as 0.
        XEvent wrapped{};
        XKeyEvent& synthetic = wrapped.xkey;
        synthetic.type = event.isDown() ? KeyPress : KeyRelease;
        synthetic.display = display;
        synthetic.window = window;
        synthetic.root = connection_->root();
        synthetic.time = CurrentTime;
        synthetic.same_screen = True;
        synthetic.keycode = keyCode;
        // XSendEvent stands left of the ||, so an earlier success never short-circuits the sending
        // to later windows.
        sent = XSendEvent(display, window, True, event.isDown() ? KeyPressMask : KeyReleaseMask, &wrapped) != 0 || sent;
    }
    XSync(display, False);
    return sent;
}

} // namespace skarvo
