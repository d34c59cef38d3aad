// skarvo-input-log.cpp
//
// A small X client for the input tests: opens one window, prints "window <id>" once it is
// mapped and painted, then one line for every input and focus event the window gets, until it
// is killed. Arguments: <title> <width> <height>.
//
// Lines (t= is CLOCK_MONOTONIC in nanoseconds at receipt; server= the event's server time in
// milliseconds, which an X server on this machine takes from the same clock, so it tells when a
// key was made even when the window reads it late; state= the X modifier and button mask):
//   press button=<n> x=<x> y=<y> state=<mask> t=<ns>          and release …
//   motion x=<x> y=<y> state=<mask> t=<ns>
//   key-press keycode=<n> keysym=<name> state=<mask> text=<hex UTF-8> t=<ns> server=<ms>   and key-release …
//   focus-in mode=<n> / focus-out mode=<n>
// Text is what Xutf8LookupString gives in a UTF-8 locale, written as hex so that any character
// (a tab, a line break) stays on its line.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

unsigned long long nowNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000000000ull + static_cast<unsigned long long>(now.tv_nsec);
}

std::string hex(const char* bytes, int length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int index = 0; index < length; ++index) {
        const auto byte = static_cast<unsigned char>(bytes[index]);
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text.empty() ? "-" : text;
}

void key(XIC context, XKeyEvent& event, const char* what) {
    char text[64] = {};
    KeySym symbol = NoSymbol;
    int length = 0;
    if (context && event.type == KeyPress) {
        Status status = 0;
        length = Xutf8LookupString(context, &event, text, sizeof text - 1, &symbol, &status);
        if (status != XLookupChars && status != XLookupBoth)
            length = 0;
        if (status != XLookupKeySym && status != XLookupBoth)
            symbol = XLookupKeysym(&event, 0);
    } else {
        length = XLookupString(&event, text, sizeof text - 1, &symbol, nullptr);
    }
    const char* name = symbol != NoSymbol ? XKeysymToString(symbol) : nullptr;
    std::printf("%s keycode=%u keysym=%s state=%u text=%s t=%llu server=%lu\n", what, event.keycode,
                name ? name : "none", event.state, hex(text, length).c_str(), nowNanos(), event.time);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: skarvo-input-log <title> <width> <height>\n");
        return 2;
    }
    std::setlocale(LC_ALL, "C.UTF-8");
    XSetLocaleModifiers("");
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "skarvo-input-log: no display\n");
        return 1;
    }
    const unsigned width = static_cast<unsigned>(std::atoi(argv[2]));
    const unsigned height = static_cast<unsigned>(std::atoi(argv[3]));
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0xffffff);
    XStoreName(display, window, argv[1]);
    const long pid = ::getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XClassHint hint{const_cast<char*>("skarvo-input-log"), const_cast<char*>("SkarvoInputLog")};
    XSetClassHint(display, window, &hint);
    XSelectInput(display, window,
                 KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     FocusChangeMask | ExposureMask | StructureNotifyMask);
    XIM method = XOpenIM(display, nullptr, nullptr, nullptr);
    XIC context = method ? XCreateIC(method, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window,
                                     XNFocusWindow, window, nullptr)
                         : nullptr;
    XMapWindow(display, window);
    XFlush(display);

    bool announced = false;
    pollfd waits[2] = {{ConnectionNumber(display), POLLIN, 0}, {0, POLLIN, 0}};
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (XFilterEvent(&event, None))
                continue;
            switch (event.type) {
            case Expose:
                if (!announced) {
                    std::printf("window %lu\n", window);
                    announced = true;
                }
                break;
            case ButtonPress:
            case ButtonRelease:
                std::printf("%s button=%u x=%d y=%d state=%u t=%llu\n", event.type == ButtonPress ? "press" : "release",
                            event.xbutton.button, event.xbutton.x, event.xbutton.y, event.xbutton.state, nowNanos());
                break;
            case MotionNotify:
                std::printf("motion x=%d y=%d state=%u t=%llu\n", event.xmotion.x, event.xmotion.y, event.xmotion.state,
                            nowNanos());
                break;
            case KeyPress: key(context, event.xkey, "key-press"); break;
            case KeyRelease: key(context, event.xkey, "key-release"); break;
            case FocusIn:
            case FocusOut:
                std::printf("%s mode=%d\n", event.type == FocusIn ? "focus-in" : "focus-out", event.xfocus.mode);
                break;
            default: break;
            }
            std::fflush(stdout);
        }
        if (poll(waits, 2, -1) < 0)
            break;
        if (waits[1].revents & (POLLIN | POLLHUP)) {
            char byte = 0;
            if (read(0, &byte, 1) <= 0)
                waits[1].fd = -1; // no input to watch (or none any more): run until killed
        }
    }
    XCloseDisplay(display);
    return 0;
}
