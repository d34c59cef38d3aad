// window_system.cpp
//
// The cost of reading the desktop's windows through the X11 window system with 100 client
// windows open: one listing of the eligible windows (what answers the phone's `listWindows`)
// and one activation state (what the overview asks after bringing a window forward). Needs an
// X display with an EWMH window manager in DISPLAY (scripts/services.sh starts one).
// The yardstick is the same listing written with Xlib alone: the client stack, then for each
// window the same requests the window system makes (attributes, state, desktop, type, position,
// title, class, owner), one after another on one connection. Both figures are a few round trips
// per window; the difference is what the layer adds. An activation state reads the same on-screen
// listing, so it is measured against the same yardstick.
// The floor: the listing's own requests, pipelined as the listing sends them: the root's two
// window lists and current desktop in one round trip, then for every window of the stack its
// attributes, geometry, position and the same eight properties (of the same types, texts read as
// far as the same 4 KiB), with one X-Resource query for the owners of them all, sent over XCB
// before any reply is read; nothing is done with the replies but reading them. What the listing
// adds to it is describing the windows, choosing the eligible ones and noting their owners.
// On a shared machine, interleave the contestants so a passing load falls on all of them:
//   bench_window_system --benchmark_repetitions=12 --benchmark_enable_random_interleaving=true
//                       --benchmark_report_aggregates_only=true --benchmark_min_time=0.3
#include "HostKit/X11/WindowSystem.hpp"
#include "HostKit/Windows/SystemWindowCatalog.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <xcb/res.h>

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWindows = 100;

// A child process that opens `count` titled 300 x 200 windows and waits to be killed.
pid_t openWindows(int count) {
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        ::_exit(1);
    const long pid = ::getpid();
    for (int index = 0; index < count; ++index) {
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 200, 0, 0, 0xffffff);
        const std::string title = "Bench window " + std::to_string(index);
        XStoreName(display, window, title.c_str());
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        XMapWindow(display, window);
    }
    XSync(display, False);
    for (;;)
        ::pause();
}

struct Desktop {
    pid_t client = -1;
    std::shared_ptr<skarvo::X11WindowSystem> system = std::make_shared<skarvo::X11WindowSystem>();
    std::unique_ptr<skarvo::SystemWindowCatalog> catalog;
    std::uint32_t backmost = 0;

    bool open() {
        try {
            if (!system->isTrusted())
                return false;
            client = openWindows(kWindows);
            catalog = std::make_unique<skarvo::SystemWindowCatalog>(system);
            // Every contestant must read the same desktop: the benches run only once all the
            // windows are listed, however long the window manager takes to map them, and not at
            // all when the count stops growing short of them.
            auto stalled = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            std::size_t seen = 0;
            while (std::chrono::steady_clock::now() < stalled) {
                const std::vector<skarvo::WindowHandle> listed = catalog->shareableContent(false);
                if (listed.size() >= static_cast<std::size_t>(kWindows)) {
                    backmost = listed.back().windowID;
                    return true;
                }
                if (listed.size() > seen) {
                    seen = listed.size();
                    stalled = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            std::fprintf(stderr, "only %zu of %d windows were listed\n", seen, kWindows);
            catalog.reset();
        } catch (const std::exception&) {
        }
        return false;
    }
    ~Desktop() {
        if (client > 0) {
            ::kill(client, SIGTERM);
            ::waitpid(client, nullptr, 0);
        }
    }
};

Desktop& desktop() {
    static Desktop instance;
    static const bool opened = instance.open();
    if (!opened)
        std::fprintf(stderr, "needs an X display with an EWMH window manager in DISPLAY\n");
    return instance;
}

void BM_ListWindows(benchmark::State& state) {
    Desktop& open = desktop();
    if (!open.catalog) {
        state.SkipWithError("no desktop");
        return;
    }
    std::size_t listed = 0;
    for (auto _ : state)
        listed = open.catalog->windowInfos(false).size();
    state.counters["windows"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListWindows)->Unit(benchmark::kMillisecond);

void BM_ActivationStateOfTheBackmostWindow(benchmark::State& state) {
    Desktop& open = desktop();
    if (!open.catalog) {
        state.SkipWithError("no desktop");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(open.catalog->activationState(open.backmost));
}
BENCHMARK(BM_ActivationStateOfTheBackmostWindow)->Unit(benchmark::kMillisecond);

// The properties of one window as the yardstick reads them.
struct XlibListedWindow {
    Window id = 0;
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<unsigned long> states, types;
    std::optional<unsigned long> wmState, desktop, pid, ownerPID;
    std::string title, appName;
};

std::vector<unsigned long> xlibValues(Display* display, Window window, Atom property, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, property, 0, LONG_MAX / 4, False, type, &actualType, &format, &items,
                           &after, &data) == Success &&
        data && format == 32) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        values.assign(longs, longs + items);
    }
    if (data)
        XFree(data);
    return values;
}

std::optional<unsigned long> xlibValue(Display* display, Window window, Atom property, Atom type) {
    const std::vector<unsigned long> values = xlibValues(display, window, property, type);
    return values.empty() ? std::nullopt : std::optional<unsigned long>(values.front());
}

std::string xlibText(Display* display, Window window, Atom property, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, window, property, 0, LONG_MAX / 4, False, type, &actualType, &format, &items,
                           &after, &data) == Success &&
        data && format == 8)
        text.assign(reinterpret_cast<const char*>(data), items);
    if (data)
        XFree(data);
    return text;
}

void BM_ListWindowsXlibAlone(benchmark::State& state) {
    if (!desktop().catalog) {
        state.SkipWithError("no desktop");
        return;
    }
    Display* display = XOpenDisplay(nullptr);
    const Window root = DefaultRootWindow(display);
    const auto atom = [&](const char* name) { return XInternAtom(display, name, False); };
    const Atom stacking = atom("_NET_CLIENT_LIST_STACKING"), currentDesktop = atom("_NET_CURRENT_DESKTOP"),
               netState = atom("_NET_WM_STATE"), wmState = atom("WM_STATE"), netDesktop = atom("_NET_WM_DESKTOP"),
               windowType = atom("_NET_WM_WINDOW_TYPE"), netName = atom("_NET_WM_NAME"), utf8 = atom("UTF8_STRING"),
               netPID = atom("_NET_WM_PID");
    std::size_t listed = 0;
    for (auto _ : state) {
        std::vector<XlibListedWindow> windows;
        benchmark::DoNotOptimize(xlibValue(display, root, currentDesktop, XA_CARDINAL));
        const std::vector<unsigned long> stack = xlibValues(display, root, stacking, XA_WINDOW);
        for (auto id = stack.rbegin(); id != stack.rend(); ++id) {
            XlibListedWindow window;
            window.id = static_cast<Window>(*id);
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, window.id, &attributes) || attributes.map_state != IsViewable)
                continue;
            window.states = xlibValues(display, window.id, netState, XA_ATOM);
            window.wmState = xlibValue(display, window.id, wmState, wmState);
            window.desktop = xlibValue(display, window.id, netDesktop, XA_CARDINAL);
            window.types = xlibValues(display, window.id, windowType, XA_ATOM);
            Window child = 0;
            XTranslateCoordinates(display, window.id, root, 0, 0, &window.x, &window.y, &child);
            window.width = attributes.width;
            window.height = attributes.height;
            window.title = xlibText(display, window.id, netName, utf8);
            if (window.title.empty())
                window.title = xlibText(display, window.id, XA_WM_NAME, AnyPropertyType);
            XClassHint hint{nullptr, nullptr};
            if (XGetClassHint(display, window.id, &hint)) {
                window.appName = hint.res_class ? hint.res_class : "";
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
            XResClientIdSpec query{window.id, XRES_CLIENT_ID_PID_MASK};
            long count = 0;
            XResClientIdValue* values = nullptr;
            if (XResQueryClientIds(display, 1, &query, &count, &values) == Success) {
                for (long index = 0; index < count && !window.ownerPID; ++index)
                    if (const pid_t found = XResGetClientPid(&values[index]); found > 0)
                        window.ownerPID = static_cast<unsigned long>(found);
                XResClientIdsDestroy(count, values);
            }
            window.pid = xlibValue(display, window.id, netPID, XA_CARDINAL);
            windows.push_back(std::move(window));
        }
        listed = windows.size();
        benchmark::DoNotOptimize(windows.data());
    }
    state.counters["windows"] = static_cast<double>(listed);
    XCloseDisplay(display);
}
BENCHMARK(BM_ListWindowsXlibAlone)->Unit(benchmark::kMillisecond);

void BM_ListWindowsPipelinedFloor(benchmark::State& state) {
    if (!desktop().catalog) {
        state.SkipWithError("no desktop");
        return;
    }
    Display* display = XOpenDisplay(nullptr);
    xcb_connection_t* xcb = XGetXCBConnection(display);
    const auto root = static_cast<xcb_window_t>(DefaultRootWindow(display));
    const auto atom = [&](const char* name) { return static_cast<xcb_atom_t>(XInternAtom(display, name, False)); };
    const xcb_atom_t rootProperties[][2] = {{atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW},
                                            {atom("_NET_CLIENT_LIST"), XA_WINDOW},
                                            {atom("_NET_CURRENT_DESKTOP"), XA_CARDINAL}};
    // The properties the listing reads of each window, of the types and lengths it asks: texts
    // as far as their first 4 KiB, the rest whole.
    constexpr std::uint32_t kWhole = UINT32_MAX / 4;
    constexpr std::uint32_t kText = 4096 / 4;
    const xcb_atom_t wmState = atom("WM_STATE");
    const struct {
        xcb_atom_t name, type;
        std::uint32_t units;
    } properties[] = {
        {atom("_NET_WM_STATE"), XA_ATOM, kWhole},
        {wmState, wmState, kWhole},
        {atom("_NET_WM_DESKTOP"), XA_CARDINAL, kWhole},
        {atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, kWhole},
        {atom("_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY, kText},
        {XA_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, kText},
        {XA_WM_CLASS, XA_STRING, kText},
        {atom("_NET_WM_PID"), XA_CARDINAL, kWhole},
    };
    constexpr std::size_t kProperties = std::size(properties);
    const auto free = [](void* reply) { std::free(reply); };
    std::size_t listed = 0;
    for (auto _ : state) {
        // The root's window lists and the desktop shown, in one round trip.
        xcb_get_property_cookie_t rootCookies[std::size(rootProperties)];
        for (std::size_t index = 0; index < std::size(rootProperties); ++index)
            rootCookies[index] =
                xcb_get_property(xcb, 0, root, rootProperties[index][0], rootProperties[index][1], 0, kWhole);
        std::vector<xcb_window_t> stack;
        for (std::size_t index = 0; index < std::size(rootCookies); ++index) {
            xcb_get_property_reply_t* reply = xcb_get_property_reply(xcb, rootCookies[index], nullptr);
            if (index == 0 && reply) {
                const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
                stack.assign(ids, ids + xcb_get_property_value_length(reply) / 4);
            }
            free(reply);
        }
        // Every window's requests and one owner query for them all, then every reply.
        struct Cookies {
            xcb_get_window_attributes_cookie_t attributes;
            xcb_get_geometry_cookie_t geometry;
            xcb_translate_coordinates_cookie_t position;
            xcb_get_property_cookie_t properties[kProperties];
        };
        std::vector<Cookies> cookies(stack.size());
        for (std::size_t index = stack.size(); index-- > 0;) { // front to back, as the listing asks
            cookies[index].attributes = xcb_get_window_attributes(xcb, stack[index]);
            cookies[index].geometry = xcb_get_geometry(xcb, stack[index]);
            cookies[index].position = xcb_translate_coordinates(xcb, stack[index], root, 0, 0);
            for (std::size_t read = 0; read < kProperties; ++read)
                cookies[index].properties[read] = xcb_get_property(xcb, 0, stack[index], properties[read].name,
                                                                   properties[read].type, 0, properties[read].units);
        }
        std::vector<xcb_res_client_id_spec_t> specs;
        for (const xcb_window_t window : stack)
            specs.push_back({window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID});
        const auto owners = xcb_res_query_client_ids(xcb, static_cast<std::uint32_t>(specs.size()), specs.data());
        std::vector<void*> replies;
        replies.reserve(stack.size() * (3 + kProperties) + 1);
        for (std::size_t index = stack.size(); index-- > 0;) {
            const Cookies& sent = cookies[index];
            replies.push_back(xcb_get_window_attributes_reply(xcb, sent.attributes, nullptr));
            replies.push_back(xcb_get_geometry_reply(xcb, sent.geometry, nullptr));
            replies.push_back(xcb_translate_coordinates_reply(xcb, sent.position, nullptr));
            for (const xcb_get_property_cookie_t cookie : sent.properties)
                replies.push_back(xcb_get_property_reply(xcb, cookie, nullptr));
        }
        replies.push_back(xcb_res_query_client_ids_reply(xcb, owners, nullptr));
        listed = stack.size();
        for (void* reply : replies)
            free(reply);
    }
    state.counters["windows"] = static_cast<double>(listed);
    XCloseDisplay(display);
}
BENCHMARK(BM_ListWindowsPipelinedFloor)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
