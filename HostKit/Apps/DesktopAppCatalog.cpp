// DesktopAppCatalog.cpp
#include "HostKit/Apps/DesktopAppCatalog.hpp"

#include "HostKit/Platform/PlatformError.hpp"
#include "StreamCore/Messages/ControlMessage.hpp"
#include "StreamCore/Overview/AppOrder.hpp"
#include "StreamCore/Wire/Framing.hpp"

#include <algorithm>
#include <numeric>
#include <set>

namespace skarvo {
namespace {

// The bytes the list takes in its frame (the payload and the kind byte).
std::size_t frameLength(const AppList& list) {
    return ControlMessage{ControlMessage::AppList{list}}.frame().payload.size() + 1;
}

// Leaves out apps, the largest first, until the list fits one frame: the phone is sent the apps
// that fit rather than a list it cannot read.
void fitIntoFrame(AppList& list) {
    constexpr auto kLimit = static_cast<std::size_t>(Framing::kMaxFrameSize);
    std::size_t length = frameLength(list);
    if (length <= kLimit)
        return;
    const std::size_t empty = frameLength(AppList{});
    std::vector<std::size_t> share(list.apps.size());
    for (std::size_t index = 0; index < list.apps.size(); ++index)
        share[index] = frameLength(AppList{{list.apps[index]}, {}}) - empty;
    std::vector<std::size_t> largestFirst(list.apps.size());
    std::iota(largestFirst.begin(), largestFirst.end(), std::size_t{0});
    std::stable_sort(largestFirst.begin(), largestFirst.end(),
                     [&](std::size_t a, std::size_t b) { return share[a] > share[b]; });
    std::vector<bool> left(list.apps.size(), false);
    for (const std::size_t index : largestFirst) {
        if (length <= kLimit)
            break;
        left[index] = true;
        length -= std::min(length, share[index] + 1); // and its separator
    }
    std::vector<LaunchableApp> kept;
    for (std::size_t index = 0; index < list.apps.size(); ++index)
        if (!left[index])
            kept.push_back(std::move(list.apps[index]));
    list.apps = std::move(kept);
    // The shares are measured one by one; should the whole still not fit, the last app goes too.
    while (!list.apps.empty() && frameLength(list) > kLimit)
        list.apps.pop_back();
}

} // namespace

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
    fitIntoFrame(list);
    return list;
}

} // namespace skarvo
