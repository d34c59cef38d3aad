// KeyboardFocus.cpp
#include "HostKit/X11/KeyboardFocus.hpp"

#include <X11/Xatom.h>

namespace skarvo {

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
    watchRoot();
    std::optional<std::int32_t> owner = ask();
    // Kept only when nothing came while the answer was read: an event then means it may be
    // stale already.
    if (owner && !changed())
        standsSince_ = std::chrono::steady_clock::now();
    else
        stopWatching();
    return owner;
}

bool X11KeyboardFocus::lastAnswerStands() {
    if (!standsSince_)
        return false;
    if (std::chrono::steady_clock::now() - *standsSince_ < kWatchLimit && !changed())
        return true;
    stopWatching();
    return false;
}

bool X11KeyboardFocus::changed() {
    Display* display = connection_.display();
    const X11Connection::Atoms& atoms = connection_.atoms();
    while (XEventsQueued(display, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        const bool clientList = event.type == PropertyNotify && event.xproperty.window == connection_.root() &&
                                (event.xproperty.atom == atoms.clientListStacking || event.xproperty.atom == atoms.clientList);
        if (!clientList)
            return true;
    }
    return false;
}

void X11KeyboardFocus::watchRoot() {
    Display* display = connection_.display();
    if (watchedFocus_ != None)
        XSelectInput(display, watchedFocus_, NoEventMask); // before the grab below, which moves the focus
    watchedFocus_ = None;
    standsSince_.reset();
    XSelectInput(display, connection_.root(), PropertyChangeMask | SubstructureNotifyMask);
    watchingRoot_ = true;
    XSync(display, True); // what came before is of no interest
}

void X11KeyboardFocus::stopWatching() {
    Display* display = connection_.display();
    if (watchedFocus_ != None)
        XSelectInput(display, watchedFocus_, NoEventMask);
    if (watchingRoot_)
        XSelectInput(display, connection_.root(), NoEventMask);
    watchedFocus_ = None;
    watchingRoot_ = false;
    standsSince_.reset();
    XFlush(display);
    // Events already on their way are read and dropped by the next question.
    while (XEventsQueued(display, QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

std::optional<std::int32_t> X11KeyboardFocus::ask() {
    Display* display = connection_.display();
    if (XGrabKeyboard(display, connection_.root(), False, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess)
        return std::nullopt; // another client holds the keyboard
    XUngrabKeyboard(display, CurrentTime);
    XFlush(display);

    Window focused = None;
    int revert = 0;
    XGetInputFocus(display, &focused, &revert);
    if (focused == None || focused == PointerRoot)
        return std::nullopt;
    // Watched from before the reads below, so that a change while they run is seen.
    XSelectInput(display, focused, FocusChangeMask);
    watchedFocus_ = focused;
    const std::optional<std::int32_t> focusOwner = ownerOf(focused);
    if (!connection_.hasWindowManager())
        return focusOwner;
    const std::optional<unsigned long> active =
        connection_.cardinal(connection_.root(), connection_.atoms().activeWindow, XA_WINDOW);
    if (!active || *active == None)
        return std::nullopt;
    const std::optional<std::int32_t> activeOwner = ownerOf(static_cast<Window>(*active));
    if (!activeOwner || activeOwner != focusOwner)
        return std::nullopt;
    return activeOwner;
}

} // namespace skarvo
