// skarvo-fit-host.cpp
//
// A host process reduced to its window fitter, for the test of a host that dies while a window
// is fitted: fits one window as the host does (recording it in the settings file given), prints
// "fitted <outcome>" once the record is written and waits to be killed.
//
// skarvo-fit-host DISPLAY SETTINGS-FILE WINDOW-ID WIDTH HEIGHT SCALE phone|pad
#include "HostKit/Assembly/DesktopServices.hpp"
#include "HostKit/System/JsonFileSettingsStore.hpp"
#include "HostKit/X11/WindowSystem.hpp"

#include "StreamCore/Windows/FitRecord.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    using namespace skarvo;
    if (argc != 8) {
        std::fprintf(stderr, "usage: skarvo-fit-host DISPLAY SETTINGS-FILE WINDOW-ID WIDTH HEIGHT SCALE phone|pad\n");
        return 2;
    }
    const std::string display = argv[1];
    auto store = std::make_shared<JsonFileSettingsStore>(argv[2]);
    auto windows = std::make_shared<X11WindowSystem>(display);
    const std::shared_ptr<WindowFitter> fitter = x11WindowFitter(display, windows, store);
    const auto window = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    // The app's process as the X server names it, as the session passes it.
    const std::optional<SystemWindow> described = windows->window(window);
    const std::int32_t pid = described && described->ownerPID ? *described->ownerPID : 0;
    const FitArea area{std::strtod(argv[4], nullptr), std::strtod(argv[5], nullptr), std::strtod(argv[6], nullptr),
                       std::string(argv[7]) == "pad" ? FitDevice::pad : FitDevice::phone};
    std::promise<WindowFitState> done;
    fitter->fit(window, pid, "", area, [&done](WindowFitState state) { done.set_value(state); });
    const WindowFitState state = done.get_future().get();
    // The fitter answers first and records after: the test kills this process once it has read
    // the answer, and needs the record to be there by then.
    for (int look = 0; look < 1000 && !store->value(FitRecord::kSettingsKey); ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::printf("fitted %s\n", std::string(rawValue(state.outcome)).c_str());
    std::fflush(stdout);
    for (;;)
        ::pause();
}
