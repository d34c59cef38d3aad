// SystemOverviewFeed.hpp
//
// One connection's overview: answers the phone's list requests and, while it watches, reloads
// every second and on every desktop switch and sends only what changed; paces thumbnails of the
// windows the phone shows (ThumbnailPacer); sends each app's icon once, up to 512; brings
// windows forward one at a time with the latest pending request winning; lists and launches apps.
//
// Bound to the session's strand: every operation, timer, desktop-switch notice and task result
// runs there. The slow work (catalogue loads, thumbnails, activation, the app list, launches)
// runs on the task pool, icons on a pool of their own, and comes back to the strand, where a
// result of an earlier generation (one raised by stop()) is dropped without touching anything,
// and thumbnails still being read when the feed stops or goes are told to give up.
#pragma once

#include "HostKit/Overview/GoneWindows.hpp"
#include "HostKit/Overview/OverviewSnapshot.hpp"
#include "HostKit/Platform/DesktopChanges.hpp"
#include "HostKit/Platform/OverviewFeed.hpp"
#include "StreamCore/Overview/AppLaunch.hpp"
#include "StreamCore/Overview/AppList.hpp"
#include "StreamCore/Overview/WindowActivation.hpp"
#include "StreamCore/Wire/NanosClock.hpp"

#include <asio/any_io_executor.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace skarvo {

// The slow work the feed hands to the task pool. Each blocks, may throw (a failure), and may run
// on any pool thread, several at once.
struct OverviewWork {
    std::function<OverviewSnapshot()> load;
    // One window's handle as a load would hold it, none when it is gone (no list is read).
    std::function<std::optional<WindowHandle>(std::uint32_t windowID)> window;
    // Gives up, throwing, once `wanted` is stopped (the feed stopped or went).
    std::function<OverviewImage(const WindowHandle& window, std::int64_t maxPixelSize, std::stop_token wanted)> thumbnail;
    std::function<std::optional<OverviewImage>(const std::string& bundleID)> appIcon;
    std::function<WindowActivation(const WindowHandle& window)> activate;
    std::function<AppList()> appList;
    std::function<AppLaunch(const std::string& bundleID)> launch;
};

struct OverviewFeedParts {
    OverviewWork work;
    asio::any_io_executor pool;
    // Where icons are made, apart from the pool, so icon files that are slow to read (a hung
    // mount) never hold a listing, an activation or a launch; the pool when unset.
    asio::any_io_executor iconPool;
    std::shared_ptr<const NanosClock> clock;     // the uptime clock of thumbnail pacing
    std::shared_ptr<DesktopChanges> desktops;     // may be null: reloads then come from the timer only
    GoneWindows* gone = &GoneWindows::shared();
    std::chrono::nanoseconds listInterval = std::chrono::seconds(1);
    std::chrono::nanoseconds thumbnailInterval = std::chrono::seconds(4);
};

class SystemOverviewFeedFactory final : public OverviewFeedFactory {
public:
    explicit SystemOverviewFeedFactory(OverviewFeedParts parts) : parts_(std::move(parts)) {}
    std::unique_ptr<OverviewFeed> make(asio::any_io_executor strand, OverviewFeed::Output output) override;

private:
    OverviewFeedParts parts_;
};

} // namespace skarvo
