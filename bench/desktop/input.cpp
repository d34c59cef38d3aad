// input.cpp
//
// bench_input: how long injected input takes to reach a window on the desktop (DISPLAY). A window
// of this program's own connection receives keys ("a" down and up) and clicks (left button at
// its middle) made by the host's XTest poster and, in the same run, by xdotool; each latency is
// from the call (or the xdotool start) to the event's arrival at the window. xdotool runs two
// ways: started once per event, as a script would use it, and as one process reading its
// commands from a pipe, which leaves out its start and its connection to the display, like for
// like with the poster's one connection. Prints p50 and p95 in milliseconds for each, and the
// ratios of the poster's to xdotool's.
//   bench_input [count]   (default 200 of each)
#include "HostKit/X11/Connection.hpp"
#include "HostKit/Keyboard/XTestEventPoster.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Target {
    Display* display = nullptr;
    Window window = 0;

    // Waits for the next event of `type` (other events are passed over); false after a second.
    bool await(int type) {
        const auto deadline = Clock::now() + std::chrono::seconds(1);
        for (;;) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == type)
                    return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd wait{ConnectionNumber(display), POLLIN, 0};
            ::poll(&wait, 1, static_cast<int>(left));
        }
    }
    void drain() {
        XSync(display, False);
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
        }
    }
};

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// Milliseconds from `inject` to the arrival of an event of `type`, `count` times.
std::vector<double> measure(Target& target, int count, int type, const std::function<void()>& inject,
                            const std::function<void()>& after = {}) {
    std::vector<double> latencies;
    for (int index = 0; index < count; ++index) {
        target.drain();
        const auto start = Clock::now();
        inject();
        if (target.await(type))
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (after)
            after();
    }
    return latencies;
}

void report(const char* what, const std::vector<double>& latencies, int count) {
    std::printf("%-36s p50 %8.3f ms   p95 %8.3f ms   (%zu of %d arrived)\n", what, percentile(latencies, 0.5),
                percentile(latencies, 0.95), latencies.size(), count);
}

void ratio(const char* what, const std::vector<double>& ours, const std::vector<double>& reference) {
    std::printf("%-36s p50 %8.3f      p95 %8.3f\n", what, percentile(ours, 0.5) / percentile(reference, 0.5),
                percentile(ours, 0.95) / percentile(reference, 0.95));
}

// One xdotool process that runs each line written to it as a command.
struct XdotoolPipe {
    std::FILE* input = ::popen("xdotool -", "w");
    ~XdotoolPipe() {
        if (input)
            ::pclose(input);
    }
    void send(const std::string& commands) {
        if (!input)
            return;
        std::fputs(commands.c_str(), input);
        std::fflush(input);
    }
};

} // namespace

int main(int argc, char** argv) {
    using namespace skarvo;
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    Target target;
    target.display = XOpenDisplay(nullptr);
    if (!target.display) {
        std::fprintf(stderr, "bench_input: no display\n");
        return 1;
    }
    Display* display = target.display;
    target.window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, 0, 0xffffff);
    XStoreName(display, target.window, "bench_input");
    XSelectInput(display, target.window, KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | ExposureMask);
    XMapRaised(display, target.window);
    target.await(Expose);
    XSetInputFocus(display, target.window, RevertToParent, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, target.window, DefaultRootWindow(display), 200, 150, &x, &y, &child);

    const std::shared_ptr<XTestEventPoster> poster = XTestEventPoster::open("");
    if (!poster) {
        std::fprintf(stderr, "bench_input: no XTest\n");
        return 1;
    }
    const auto keys = measure(target, count, KeyPress, [&] { poster->key(0, KeyDirection::down, {}, OptionRole::alt); },
                              [&] { poster->key(0, KeyDirection::up, {}, OptionRole::alt); });
    const PlanePoint middle{double(x), double(y)};
    const auto clicks = measure(
        target, count, ButtonPress, [&] { poster->pointer({PointerPost::Type::leftDown, middle, 1, {}, PointerPost::kMarker}); },
        [&] { poster->pointer({PointerPost::Type::leftUp, middle, 1, {}, PointerPost::kMarker}); });
    const std::string at = std::to_string(x) + " " + std::to_string(y);
    // xdotool's keys go with --delay 0: its default 12 ms pause after a key comes before it
    // flushes the key to the display, which the poster does not wait for either.
    const auto xdotoolKeys = measure(target, count, KeyPress, [] { (void)std::system("xdotool keydown --delay 0 a"); },
                                     [] { (void)std::system("xdotool keyup --delay 0 a"); });
    const auto xdotoolClicks =
        measure(target, count, ButtonPress, [&] { (void)std::system(("xdotool mousemove " + at + " mousedown 1").c_str()); },
                [] { (void)std::system("xdotool mouseup 1"); });

    XdotoolPipe piped;
    const auto pipedKeys = measure(target, count, KeyPress, [&] { piped.send("keydown --delay 0 a\n"); },
                                   [&] { piped.send("keyup --delay 0 a\n"); });
    const auto pipedClicks = measure(target, count, ButtonPress, [&] { piped.send("mousemove " + at + "\nmousedown 1\n"); },
                                     [&] { piped.send("mouseup 1\n"); });

    report("key, host XTest poster", keys, count);
    report("click, host XTest poster", clicks, count);
    report("key, xdotool started per event", xdotoolKeys, count);
    report("click, xdotool started per event", xdotoolClicks, count);
    report("key, xdotool one process", pipedKeys, count);
    report("click, xdotool one process", pipedClicks, count);
    ratio("key: poster / xdotool per event", keys, xdotoolKeys);
    ratio("click: poster / xdotool per event", clicks, xdotoolClicks);
    ratio("key: poster / xdotool one process", keys, pipedKeys);
    ratio("click: poster / xdotool one process", clicks, pipedClicks);
    XCloseDisplay(display);
    return 0;
}
