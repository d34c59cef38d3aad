// window_system.cpp
//
// The cost of reading the desktop's windows through the X11 window system with 100 client
// windows open: one listing of the eligible windows (what answers the phone's `listWindows`)
// and one activation state (what the overview asks after bringing a window forward). Needs an
// X display with an EWMH window manager in DISPLAY (scripts/services.sh starts one).
#include "HostKit/Linux/X11WindowSystem.hpp"
#include "HostKit/Windows/SystemWindowCatalog.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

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
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < deadline) {
                const std::vector<skarvo::WindowHandle> listed = catalog->shareableContent(false);
                if (listed.size() >= static_cast<std::size_t>(kWindows)) {
                    backmost = listed.back().windowID;
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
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

} // namespace

BENCHMARK_MAIN();
