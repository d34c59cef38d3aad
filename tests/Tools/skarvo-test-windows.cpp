// skarvo-test-windows.cpp
//
// A small X client for the window tests: opens the windows described on its command line,
// prints "<name> <window id>" for each and then "ready", paints each window whenever it is
// exposed (under a window manager a window shows only once painted on Expose, not on MapNotify)
// and runs until it is killed. The test changes the windows (iconifies, destroys, moves them to
// another desktop) through its own connection.
//
// Each argument describes one window as key=value pairs separated by '|':
//   name=<text>        the name printed with the id (required)
//   size=<W>x<H>       client area in pixels (default 300x200)
//   title=<text>       _NET_WM_NAME and WM_NAME; without it the window has no title at all
//   at=<X>,<Y>         a position the user asked for (USPosition)
//   type=<normal|dialog|dock|utility>
//   pid=<N>            _NET_WM_PID claims this process instead of the real one
//   desktop=<N>        _NET_WM_DESKTOP before mapping
//   above              _NET_WM_STATE_ABOVE: the manager keeps it over normal windows
//   bare               no decorations (_MOTIF_WM_HINTS), so client areas can touch
//   iconic             mapped minimised
//   class=<C>          the window class (WM_CLASS) instead of SkarvoTestWindows
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct WindowWish {
    std::string name;
    unsigned width = 300;
    unsigned height = 200;
    bool hasTitle = false;
    std::string title;
    bool hasPosition = false;
    int x = 0;
    int y = 0;
    std::string type = "normal";
    long pid = -1;
    long desktop = -1;
    bool above = false;
    bool bare = false;
    bool iconic = false;
    std::string windowClass = "SkarvoTestWindows";
};

WindowWish parse(const std::string& argument) {
    WindowWish wish;
    std::stringstream parts(argument);
    std::string part;
    while (std::getline(parts, part, '|')) {
        const auto equals = part.find('=');
        const std::string key = part.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : part.substr(equals + 1);
        if (key == "name") wish.name = value;
        else if (key == "size") std::sscanf(value.c_str(), "%ux%u", &wish.width, &wish.height);
        else if (key == "title") { wish.hasTitle = true; wish.title = value; }
        else if (key == "at") wish.hasPosition = std::sscanf(value.c_str(), "%d,%d", &wish.x, &wish.y) == 2;
        else if (key == "type") wish.type = value;
        else if (key == "pid") wish.pid = std::atol(value.c_str());
        else if (key == "desktop") wish.desktop = std::atol(value.c_str());
        else if (key == "above") wish.above = true;
        else if (key == "bare") wish.bare = true;
        else if (key == "iconic") wish.iconic = true;
        else if (key == "class") wish.windowClass = value;
        else { std::fprintf(stderr, "unknown key %s\n", key.c_str()); std::exit(2); }
    }
    if (wish.name.empty()) { std::fprintf(stderr, "a window needs a name: %s\n", argument.c_str()); std::exit(2); }
    return wish;
}

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

void setAtoms(Display* display, Window window, const char* property, const std::vector<Atom>& values) {
    XChangeProperty(display, window, atom(display, property), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
}

void setCardinal(Display* display, Window window, const char* property, long value) {
    XChangeProperty(display, window, atom(display, property), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
}

Window open(Display* display, const WindowWish& wish) {
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), wish.x, wish.y, wish.width,
                                              wish.height, 0, BlackPixel(display, screen), WhitePixel(display, screen));
    XSelectInput(display, window, ExposureMask | StructureNotifyMask);
    if (wish.hasTitle) {
        XStoreName(display, window, wish.title.c_str());
        XChangeProperty(display, window, atom(display, "_NET_WM_NAME"), atom(display, "UTF8_STRING"), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(wish.title.data()),
                        static_cast<int>(wish.title.size()));
    }
    XClassHint hint{const_cast<char*>("skarvo-test-windows"), const_cast<char*>(wish.windowClass.c_str())};
    XSetClassHint(display, window, &hint);
    setCardinal(display, window, "_NET_WM_PID", wish.pid >= 0 ? wish.pid : static_cast<long>(::getpid()));

    XSizeHints sizes{};
    sizes.flags = PSize | PMinSize | PMaxSize;
    sizes.width = sizes.min_width = sizes.max_width = static_cast<int>(wish.width);
    sizes.height = sizes.min_height = sizes.max_height = static_cast<int>(wish.height);
    if (wish.hasPosition) {
        sizes.flags |= USPosition;
        sizes.x = wish.x;
        sizes.y = wish.y;
    }
    XSetWMNormalHints(display, window, &sizes);
    XWMHints hints{};
    hints.flags = StateHint | InputHint;
    hints.input = True;
    hints.initial_state = wish.iconic ? IconicState : NormalState;
    XSetWMHints(display, window, &hints);

    const std::map<std::string, const char*> types{{"normal", "_NET_WM_WINDOW_TYPE_NORMAL"},
                                                   {"dialog", "_NET_WM_WINDOW_TYPE_DIALOG"},
                                                   {"dock", "_NET_WM_WINDOW_TYPE_DOCK"},
                                                   {"utility", "_NET_WM_WINDOW_TYPE_UTILITY"}};
    if (const auto type = types.find(wish.type); type != types.end())
        setAtoms(display, window, "_NET_WM_WINDOW_TYPE", {atom(display, type->second)});
    if (wish.desktop >= 0)
        setCardinal(display, window, "_NET_WM_DESKTOP", wish.desktop);
    if (wish.above)
        setAtoms(display, window, "_NET_WM_STATE", {atom(display, "_NET_WM_STATE_ABOVE")});
    if (wish.bare) {
        const long motif[5] = {2, 0, 0, 0, 0}; // flags: decorations; decorations: none
        XChangeProperty(display, window, atom(display, "_MOTIF_WM_HINTS"), atom(display, "_MOTIF_WM_HINTS"), 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(motif), 5);
    }
    XMapWindow(display, window);
    return window;
}

// Windows of other clients' making vanish under us when the test destroys them.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

} // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    for (int index = 1; index < argc; ++index) {
        const WindowWish wish = parse(argv[index]);
        const Window window = open(display, wish);
        std::printf("%s %lu\n", wish.name.c_str(), static_cast<unsigned long>(window));
    }
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    GC gc = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
    XSetForeground(display, gc, 0x3366cc);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == Expose && event.xexpose.count == 0) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, event.xexpose.window, &attributes))
                XFillRectangle(display, event.xexpose.window, gc, 0, 0, static_cast<unsigned>(attributes.width),
                               static_cast<unsigned>(attributes.height));
        }
    }
}
