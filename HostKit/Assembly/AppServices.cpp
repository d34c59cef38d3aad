// AppServices.cpp
#include "HostKit/Assembly/AppServices.hpp"

#include "HostKit/Apps/DesktopAppCatalog.hpp"
#include "HostKit/Apps/DesktopAppLauncher.hpp"
#include "HostKit/Xdg/GioAppStarter.hpp"
#include "HostKit/Xdg/GioThread.hpp"
#include "HostKit/Xdg/ProcAppIdentity.hpp"
#include "HostKit/Xdg/AppDirectory.hpp"
#include "HostKit/Xdg/IconSource.hpp"
#include "HostKit/Platform/MonotonicClock.hpp"

#include <unistd.h>

namespace skarvo {

// Builds the app services of an XDG desktop in two steps around the window system: the first makes
// the directory and the identity resolver the window system needs, the second takes the finished
// window system and adds the app list, launcher and icons. All of them share one directory, so an
// app ID means the same app in each.
DesktopApps xdgDesktopApps() {
    // The folders' monitors have a GIO thread of their own: a launch never waits behind them.
    auto directory = std::make_shared<XdgAppDirectory>(XdgAppDirectory::settingsFromEnvironment(kHostDesktopID),
                                                       std::make_shared<GioThread>());
    return DesktopApps{directory, std::make_shared<ProcAppIdentity>(directory), std::make_shared<GioThread>()};
}

void addDesktopApps(OverviewBackends& backends, const DesktopApps& apps) {
    backends.apps = std::make_shared<DesktopAppCatalog>(apps.directory, backends.windowSystem);
    // No sleep function is given, so the launcher's waits are real and stop() can cut them short.
    backends.launcher = std::make_shared<DesktopAppLauncher>(DesktopAppLauncher::Parts{
        apps.directory, apps.identity, std::make_shared<GioAppStarter>(apps.gio, ::getuid()), backends.windowSystem,
        backends.windows, std::make_shared<MonotonicClock>(), nullptr});
    backends.icons = std::make_shared<XdgIconSource>(apps.directory, XdgIconSource::settingsFromEnvironment());
}

} // namespace skarvo
