// AppServices.cpp
#include "HostKit/Assembly/AppServices.hpp"

#include "HostKit/Apps/DesktopAppCatalog.hpp"
#include "HostKit/Apps/DesktopAppLauncher.hpp"
#include "HostKit/Linux/PosixSpawnStarter.hpp"
#include "HostKit/Linux/ProcAppIdentity.hpp"
#include "HostKit/Linux/XdgAppDirectory.hpp"
#include "HostKit/Linux/XdgIconSource.hpp"
#include "HostKit/Platform/MonotonicClock.hpp"

#include <thread>

namespace skarvo {

DesktopApps xdgDesktopApps() {
    auto directory = std::make_shared<XdgAppDirectory>(XdgAppDirectory::settingsFromEnvironment(kHostDesktopID));
    return DesktopApps{directory, std::make_shared<ProcAppIdentity>(directory)};
}

void addDesktopApps(OverviewBackends& backends, const DesktopApps& apps) {
    backends.apps = std::make_shared<DesktopAppCatalog>(apps.directory, backends.windowSystem);
    backends.launcher = std::make_shared<DesktopAppLauncher>(DesktopAppLauncher::Parts{
        apps.directory, apps.identity, std::make_shared<PosixSpawnStarter>(), backends.windowSystem, backends.windows,
        std::make_shared<MonotonicClock>(), [](std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause); }});
    backends.icons = std::make_shared<XdgIconSource>(apps.directory, XdgIconSource::settingsFromEnvironment());
}

} // namespace skarvo
