// WindowActivator.hpp
//
// Brings a window of the overview forward for the phone. A window that has vanished (the window
// server no longer lists it at all, its app is not hidden, the app's windows are readable, none
// of them is that window minimised, and no window holds it as a background tab) has its app
// reopened; any other window is brought to the front and its state answered. Blocks for up to
// about twelve seconds; runs on the task pool.
#pragma once

#include "HostKit/Platform/AppLauncher.hpp"
#include "HostKit/Platform/TabGroups.hpp"
#include "HostKit/Platform/WindowCatalog.hpp"
#include "HostKit/Platform/WindowSystem.hpp"
#include "StreamCore/Overview/WindowActivation.hpp"

#include <memory>

namespace skarvo {

class WindowActivator {
public:
    WindowActivator(std::shared_ptr<WindowCatalog> windows, std::shared_ptr<WindowSystem> system,
                    std::shared_ptr<TabGroups> tabGroups, std::shared_ptr<AppLauncher> launcher);

    WindowActivation activate(const WindowHandle& window);
    bool hasVanished(const WindowHandle& window, std::int32_t pid);

private:
    std::shared_ptr<WindowCatalog> windows_;
    std::shared_ptr<WindowSystem> system_;
    std::shared_ptr<TabGroups> tabGroups_;
    std::shared_ptr<AppLauncher> launcher_;
};

} // namespace skarvo
