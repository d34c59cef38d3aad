// X11KeyboardFocus.cpp
#include "HostKit/Linux/X11KeyboardFocus.hpp"

#include <X11/Xatom.h>

namespace skarvo {

// Names the process that would receive typed keys, or nobody when that is in doubt.
// keyboardOwner() tests for a foreign grab, then resolves the focused and the active window to
// processes through ownerOf() and answers only when both agree.
std::shared_ptr<X11KeyboardFocus> X11KeyboardFocus::open(const std::string& displayName) {
    std::optional<X11Connection> connection = X11Connection::open(displayName);
    if (!connection)
        return nullptr;
    return std::make_shared<X11KeyboardFocus>(std::move(*connection));
}

std::optional<std::int32_t> X11KeyboardFocus::ownerOf(Window window) const {
    if (const std::optional<std::int32_t> server = connection_.serverPID(window))
        return server;
    // A server without client ids: the window's own claim is all there is.
    if (const auto claimed = connection_.cardinal(window, connection_.atoms().netWMPID, XA_CARDINAL))
        return static_cast<std::int32_t>(*claimed);
    return std::nullopt;
}

std::optional<std::int32_t> X11KeyboardFocus::keyboardOwner() {
    Display* display = connection_.display();
    if (XGrabKeyboard(display, connection_.root(), False, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess)
        return std::nullopt; // another client holds the keyboard
    // Released before anything else is asked, so that our own test grab holds keys back only
    // briefly.
    XUngrabKeyboard(display, CurrentTime);
    XFlush(display);

    Window focused = None;
    int revert = 0;
    XGetInputFocus(display, &focused, &revert);
    // Neither value names a window that could be resolved to a process.
    if (focused == None || focused == PointerRoot)
        return std::nullopt;
    const std::optional<std::int32_t> focusOwner = ownerOf(focused);
    if (!connection_.hasWindowManager())
        return focusOwner;
    const std::optional<unsigned long> active =
        connection_.cardinal(connection_.root(), connection_.atoms().activeWindow, XA_WINDOW);
    if (!active || *active == None)
        return std::nullopt;
    const std::optional<std::int32_t> activeOwner = ownerOf(static_cast<Window>(*active));
    // Processes are compared, not windows, since the focus may lie in another window of the same
    // program. Active 1200 with focus in 1500, or with an unknown focus owner, gives no answer.
    if (!activeOwner || activeOwner != focusOwner)
        return std::nullopt;
    return activeOwner;
}

} // namespace skarvo
