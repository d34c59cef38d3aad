// X11PasteKeys.cpp
#include "HostKit/Selections/X11PasteKeys.hpp"

#include "HostKit/Selections/PasteKeyRules.hpp"
#include "HostKit/Platform/PlatformError.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <asio/post.hpp>

#include <thread>
#include <utility>

namespace skarvo {
namespace {

// Opening and checking in one function lets the constructor initialise connection_ directly, with
// a display known to have XTest. The numbers the query fills in are required by the call and not
// used.
X11Connection openConnection(const std::string& displayName) {
    std::optional<X11Connection> connection = X11Connection::open(displayName);
    if (!connection)
        throw PlatformError::unavailable("X display '" + displayName + "' for pasting");
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(connection->display(), &event, &error, &major, &minor))
        throw PlatformError::unavailable("the XTest extension, which presses the paste keys");
    return std::move(*connection);
}

} // namespace

// presses_ is declared after the connection and the lock, so its thread starts once both exist.
X11PasteKeys::X11PasteKeys(const std::string& displayName, std::shared_ptr<WindowSystem> windows,
                           std::shared_ptr<AppDirectory> directory)
    : windows_(std::move(windows)), directory_(std::move(directory)), connection_(openConnection(displayName)) {}

// A press under way waits at most kFocusWait.
X11PasteKeys::~X11PasteKeys() { presses_.join(); }

std::optional<PasteKey> X11PasteKeys::keyFor(std::uint32_t windowID) {
    std::string instance;
    std::string windowClass;
    {
        // Held only for the Xlib calls; the app lookup below runs without it. A press holds the
        // same lock while it waits for the focus, so this can block for about kFocusWait.
        std::lock_guard<std::mutex> guard(lock_);
        XClassHint hint{nullptr, nullptr};
        // Without a WM_CLASS both names stay empty, and the rules decide on that. Xlib allocates
        // the two strings, so they are copied and then freed separately.
        if (XGetClassHint(connection_.display(), windowID, &hint)) {
            instance = hint.res_name ? hint.res_name : "";
            windowClass = hint.res_class ? hint.res_class : "";
            if (hint.res_name)
                XFree(hint.res_name);
            if (hint.res_class)
                XFree(hint.res_class);
        }
    }
    return PasteKeyRules::forWindow(instance, windowClass, isTerminalApp(windowID));
}

// False whenever a link is missing: no window system or directory, an unknown window, no identity,
// or no entry for it.
bool X11PasteKeys::isTerminalApp(std::uint32_t windowID) {
    if (!windows_ || !directory_)
        return false;
    try {
        const std::optional<SystemWindow> window = windows_->window(windowID);
        if (!window || window->bundleID.empty())
            return false;
        // Holding the shared pointer keeps the map alive while the iterator into it is used.
        const std::shared_ptr<const AppDirectory::Apps> apps = directory_->apps();
        const auto app = apps->find(window->bundleID);
        return app != apps->end() && app->second.isTerminal;
    } catch (const PlatformError&) {
        return false; // the window system is gone: the window's class alone decides
    }
}

// Returns at once. The pool has a single thread, so presses run one after another, and the
// destructor's join keeps `this` valid for them. `done` is called on that thread, after the lock
// is released, so it may call keyFor without a deadlock.
void X11PasteKeys::pressShiftInsert(std::uint32_t windowID, std::function<void(bool pressed)> done) {
    asio::post(presses_, [this, windowID, done = std::move(done)] {
        bool pressed = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            pressed = press(windowID);
        }
        if (done)
            done(pressed);
    });
}

// The focus is on the window or on one of its children (xterm's text area is one).
bool X11PasteKeys::hasFocus(Window window) {
    Display* display = connection_.display();
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // Climbs from the focused window towards the root: if a child of `window` has the focus, the
    // second round matches. None and PointerRoot are not real windows and cannot be queried. The
    // depth limit bounds the round trips.
    for (int depth = 0; focus != None && focus != PointerRoot && depth < 32; ++depth) {
        if (focus == window)
            return true;
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, focus, &root, &parent, &children, &count))
            return false;
        // The child list is not needed, but Xlib allocates it with the answer.
        if (children)
            XFree(children);
        if (parent == root)
            return false;
        focus = parent;
    }
    return false;
}

// The caller must hold lock_. False means that no key was sent.
bool X11PasteKeys::press(Window window) {
    Display* display = connection_.display();
    if (!hasFocus(window)) {
        // Brought forward as a pager would ask (EWMH _NET_ACTIVE_WINDOW, source 2).
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = window;
        message.xclient.message_type = connection_.atoms().activeWindow;
        message.xclient.format = 32;
        message.xclient.data.l[0] = 2;
        message.xclient.data.l[1] = CurrentTime;
        // Goes to the root window with these masks so that the window manager receives it; the
        // manager decides whether to grant the focus.
        XSendEvent(display, connection_.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
        XFlush(display);
        const auto deadline = std::chrono::steady_clock::now() + kFocusWait;
        // The focus is looked at before the deadline, about every 20 ms, so a window that gets it
        // late still has a last chance.
        while (!hasFocus(window)) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode insert = XKeysymToKeycode(display, XK_Insert);
    // Zero means the keyboard mapping has no such key. Checked before the first event, so Shift is
    // not left pressed alone.
    if (shift == 0 || insert == 0)
        return false;
    // XTest keys go to whatever has the focus, hence the wait above. Shift must enclose Insert,
    // and both releases are needed, or the keys would stay down for the whole session.
    XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, insert, True, CurrentTime);
    XTestFakeKeyEvent(display, insert, False, CurrentTime);
    XTestFakeKeyEvent(display, shift, False, CurrentTime);
    // Waits until the server has processed the events. True therefore means that the keys were
    // pressed, not that the application has pasted.
    XSync(display, False);
    return true;
}

} // namespace skarvo
