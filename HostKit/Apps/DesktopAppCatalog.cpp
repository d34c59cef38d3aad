// DesktopAppCatalog.cpp
#include "HostKit/Apps/DesktopAppCatalog.hpp"

#include "HostKit/Platform/PlatformError.hpp"
#include "StreamCore/Overview/AppOrder.hpp"

#include <set>

namespace skarvo {

DesktopAppCatalog::DesktopAppCatalog(std::shared_ptr<AppDirectory> directory, std::shared_ptr<WindowSystem> windows)
    : directory_(std::move(directory)), windows_(std::move(windows)) {}

AppList DesktopAppCatalog::list() {
    const std::shared_ptr<const AppDirectory::Apps> apps = directory_->apps();
    std::set<std::string, std::less<>> running;
    try {
        for (const SystemWindow& window : windows_->windows(WindowSystem::Scope::all))
            if (window.ownerPID && window.layer == SystemWindow::kNormalLayer && !window.bundleID.empty())
                running.insert(window.bundleID);
    } catch (const PlatformError&) {
        // no window server: nothing counts as running, the list itself still stands
    }
    AppList list;
    list.apps.reserve(apps->size());
    for (const auto& [id, app] : *apps) {
        LaunchableApp launchable = app.app;
        launchable.isRunning = running.contains(id);
        list.apps.push_back(std::move(launchable));
    }
    sortByDisplayName(list.apps);
    return list;
}

} // namespace skarvo
