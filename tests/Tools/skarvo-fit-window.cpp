// skarvo-fit-window.cpp
//
// One window of one process, with a configurable behaviour, for the window control tests: how
// it answers a close, what size hints it sets, whether it starts full screen. Or, with `dock`,
// a dock across the top of the screen whose strut sets the window manager's work area. Prints
// "window <id>" and "ready" once mapped, paints on Expose and runs until it is closed or killed.
//
// Arguments are key=value words:
//   size=<W>x<H>     client area (default 1200x800)      at=<X>,<Y>    where the user wants it
//   title=<text>     the window's title (default "Fit window")
//   min-width=<N>    a minimum width hint                 max-height=<N> a maximum height hint
//   fixed            the minimum and maximum size are the size: not resizable
//   close=<how>      how WM_DELETE_WINDOW is answered: quit (default; the process ends),
//                    ignore (nothing happens, as with an unsaved-changes question), linger (the
//                    window goes, the process stays), slow (the process ends a second later),
//                    none (WM_DELETE_WINDOW is not offered)
//   fullscreen       asks for full screen before mapping
//   bare             no decorations, so the client area is where the manager puts the window
//   vanish-on-resize the window goes (and the process ends) as soon as its size changes
//   dock=<N>         a dock N pixels high across the top instead of a normal window
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Wish {
    unsigned width = 1200;
    unsigned height = 800;
    bool hasPosition = false;
    int x = 0;
    int y = 0;
    std::string title = "Fit window";
    int minWidth = 0;
    int maxHeight = 0;
    bool fixed = false;
    std::string close = "quit";
    bool fullScreen = false;
    bool bare = false;
    bool vanishOnResize = false;
    int dock = 0;
};

Wish parse(int argc, char** argv) {
    Wish wish;
    for (int index = 1; index < argc; ++index) {
        const std::string part = argv[index];
        const auto equals = part.find('=');
        const std::string key = part.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : part.substr(equals + 1);
        if (key == "size") std::sscanf(value.c_str(), "%ux%u", &wish.width, &wish.height);
        else if (key == "at") wish.hasPosition = std::sscanf(value.c_str(), "%d,%d", &wish.x, &wish.y) == 2;
        else if (key == "title") wish.title = value;
        else if (key == "min-width") wish.minWidth = std::atoi(value.c_str());
        else if (key == "max-height") wish.maxHeight = std::atoi(value.c_str());
        else if (key == "fixed") wish.fixed = true;
        else if (key == "close") wish.close = value;
        else if (key == "fullscreen") wish.fullScreen = true;
        else if (key == "bare") wish.bare = true;
        else if (key == "vanish-on-resize") wish.vanishOnResize = true;
        else if (key == "dock") wish.dock = std::atoi(value.c_str());
        else { std::fprintf(stderr, "unknown argument %s\n", part.c_str()); std::exit(2); }
    }
    return wish;
}

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

void setAtoms(Display* display, Window window, const char* property, const std::vector<Atom>& values) {
    XChangeProperty(display, window, atom(display, property), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
}

void setCardinals(Display* display, Window window, const char* property, const std::vector<long>& values) {
    XChangeProperty(display, window, atom(display, property), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
}

Window openDock(Display* display, int height) {
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                              static_cast<unsigned>(height), 0, BlackPixel(display, screen),
                                              BlackPixel(display, screen));
    setAtoms(display, window, "_NET_WM_WINDOW_TYPE", {atom(display, "_NET_WM_WINDOW_TYPE_DOCK")});
    // left, right, top, bottom, then the start and end of each edge's span.
    setCardinals(display, window, "_NET_WM_STRUT_PARTIAL", {0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0});
    setCardinals(display, window, "_NET_WM_STRUT", {0, 0, height, 0});
    XMapWindow(display, window);
    return window;
}

Window openWindow(Display* display, const Wish& wish) {
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), wish.x, wish.y, wish.width,
                                              wish.height, 0, BlackPixel(display, screen), WhitePixel(display, screen));
    XSelectInput(display, window, ExposureMask | StructureNotifyMask);
    XStoreName(display, window, wish.title.c_str());
    XChangeProperty(display, window, atom(display, "_NET_WM_NAME"), atom(display, "UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(wish.title.data()), static_cast<int>(wish.title.size()));
    XClassHint hint{const_cast<char*>("skarvo-fit-window"), const_cast<char*>("SkarvoFitWindow")};
    XSetClassHint(display, window, &hint);
    setCardinals(display, window, "_NET_WM_PID", {static_cast<long>(::getpid())});
    XSizeHints sizes{};
    sizes.flags = PSize;
    sizes.width = static_cast<int>(wish.width);
    sizes.height = static_cast<int>(wish.height);
    if (wish.hasPosition) {
        sizes.flags |= USPosition;
        sizes.x = wish.x;
        sizes.y = wish.y;
    }
    if (wish.fixed) {
        sizes.flags |= PMinSize | PMaxSize;
        sizes.min_width = sizes.max_width = sizes.width;
        sizes.min_height = sizes.max_height = sizes.height;
    }
    if (wish.minWidth > 0) {
        sizes.flags |= PMinSize;
        sizes.min_width = wish.minWidth;
        sizes.min_height = 1;
    }
    if (wish.maxHeight > 0) {
        sizes.flags |= PMaxSize;
        sizes.max_width = 10000;
        sizes.max_height = wish.maxHeight;
    }
    XSetWMNormalHints(display, window, &sizes);
    if (wish.close != "none") {
        Atom deleteWindow = atom(display, "WM_DELETE_WINDOW");
        XSetWMProtocols(display, window, &deleteWindow, 1);
    }
    if (wish.fullScreen)
        setAtoms(display, window, "_NET_WM_STATE", {atom(display, "_NET_WM_STATE_FULLSCREEN")});
    if (wish.bare) {
        const long motif[5] = {2, 0, 0, 0, 0}; // flags: decorations; decorations: none
        XChangeProperty(display, window, atom(display, "_MOTIF_WM_HINTS"), atom(display, "_MOTIF_WM_HINTS"), 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(motif), 5);
    }
    XMapWindow(display, window);
    return window;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

} // namespace

int main(int argc, char** argv) {
    const Wish wish = parse(argc, argv);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    const Window window = wish.dock > 0 ? openDock(display, wish.dock) : openWindow(display, wish);
    XSync(display, False);
    std::printf("window %lu\nready\n", static_cast<unsigned long>(window));
    std::fflush(stdout);
    GC gc = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
    XSetForeground(display, gc, 0x2f8f5f);
    const Atom protocols = atom(display, "WM_PROTOCOLS");
    const Atom deleteWindow = atom(display, "WM_DELETE_WINDOW");
    bool open = true;
    bool closing = false;
    for (;;) {
        if (closing && !XPending(display)) {
            ::sleep(1);
            XCloseDisplay(display);
            return 0;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ConfigureNotify && wish.vanishOnResize && event.xconfigure.window == window &&
            (static_cast<unsigned>(event.xconfigure.width) != wish.width ||
             static_cast<unsigned>(event.xconfigure.height) != wish.height)) {
            XCloseDisplay(display);
            return 0;
        }
        if (event.type == Expose && event.xexpose.count == 0 && open) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, event.xexpose.window, &attributes))
                XFillRectangle(display, event.xexpose.window, gc, 0, 0, static_cast<unsigned>(attributes.width),
                               static_cast<unsigned>(attributes.height));
        }
        if (event.type == ClientMessage && event.xclient.message_type == protocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
            std::printf("asked to close\n");
            std::fflush(stdout);
            if (wish.close == "ignore")
                continue;
            if (wish.close == "slow") {
                closing = true;
                continue;
            }
            XDestroyWindow(display, window);
            XSync(display, False);
            open = false;
            if (wish.close == "quit") {
                XCloseDisplay(display);
                return 0;
            }
        }
    }
}
