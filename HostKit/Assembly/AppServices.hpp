// AppServices.hpp
//
// The launchable apps of an XDG desktop: the directory of desktop entries, the identity of
// processes against it (which the window system uses to name every window's app), and from
// them the app list, the launcher and the icons the overview serves.
#pragma once

#include "HostKit/Assembly/OverviewServices.hpp"
#include "HostKit/Platform/AppDirectory.hpp"
#include "HostKit/Platform/AppIdentity.hpp"

#include <memory>

namespace skarvo {

// The desktop-file ID under which the host itself is installed; never offered to the phone.
inline constexpr const char* kHostDesktopID = "org.skarvo.Skarvo";

class GioThread;

struct DesktopApps {
    std::shared_ptr<AppDirectory> directory;
    std::shared_ptr<AppIdentityResolver> identity;
    std::shared_ptr<GioThread> gio; // where the launches use GIO
};

// One per process: the directory from the XDG variables of the process's environment.
DesktopApps xdgDesktopApps();

// Fills the overview's app catalogue, launcher and icon source; the window system and the
// window catalogue in `backends` must be set.
void addDesktopApps(OverviewBackends& backends, const DesktopApps& apps);

} // namespace skarvo
