// OverviewServices.hpp
//
// The overview of an X11 desktop: the catalogue over the window system and the RandR monitors,
// thumbnails from the streaming capture source encoded by libjpeg-turbo, icons through libpng,
// desktop switches from the root window, activation through the window catalogue. The app
// catalogue, launcher and icon source are given (AppServices makes the desktop's).
#pragma once

#include "HostKit/Platform/AppCatalog.hpp"
#include "HostKit/Platform/AppLauncher.hpp"
#include "HostKit/Platform/DisplayLayout.hpp"
#include "HostKit/Platform/IconSource.hpp"
#include "HostKit/Platform/OverviewFeed.hpp"
#include "HostKit/Platform/TabGroups.hpp"
#include "HostKit/Platform/WindowCaptureSource.hpp"
#include "HostKit/Platform/WindowCatalog.hpp"
#include "HostKit/Platform/WindowSystem.hpp"

#include <memory>
#include <string>

namespace skarvo {

struct OverviewBackends {
    std::string displayName; // empty: DISPLAY
    std::shared_ptr<WindowSystem> windowSystem;
    std::shared_ptr<WindowCatalog> windows;
    std::shared_ptr<TabGroups> tabGroups;
    std::shared_ptr<WindowCaptureSourceFactory> captures;
    std::shared_ptr<DisplayLayout> displays;
    std::shared_ptr<AppCatalog> apps;        // one per process
    std::shared_ptr<AppLauncher> launcher;
    std::shared_ptr<IconSource> icons;
};

// The feeds of every session, sharing one catalogue and a task pool of their own, so a slow
// activation or launch never holds up another session's window listing.
std::shared_ptr<OverviewFeedFactory> x11OverviewFeeds(OverviewBackends backends);

} // namespace skarvo
