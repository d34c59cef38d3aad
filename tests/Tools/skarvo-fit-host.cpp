// skarvo-fit-host.cpp
//
// A host process reduced to its window fitter, for the test of a host that dies while a window
// is fitted: fits one window as the host does (recording it in the settings file given), prints
// "fitted <outcome>" and waits to be killed.
//
// skarvo-fit-host DISPLAY SETTINGS-FILE WINDOW-ID WIDTH HEIGHT SCALE phone|pad
#include "HostKit/Assembly/DesktopServices.hpp"
#include "HostKit/Linux/JsonFileSettingsStore.hpp"
#include "HostKit/Linux/X11WindowSystem.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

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
    std::printf("fitted %s\n", std::string(rawValue(done.get_future().get().outcome)).c_str());
    std::fflush(stdout);
    for (;;)
        ::pause();
}
