// OverviewServices.cpp
#include "HostKit/Assembly/OverviewServices.hpp"

#include "HostKit/Encoders/TurboJpegPngEncoder.hpp"
#include "HostKit/X11/DesktopChanges.hpp"
#include "HostKit/Overview/OverviewCatalog.hpp"
#include "HostKit/Overview/SystemOverviewFeed.hpp"
#include "HostKit/Overview/ThumbnailCapture.hpp"
#include "HostKit/Overview/WindowActivator.hpp"
#include "HostKit/Platform/MonotonicClock.hpp"

#include <asio/thread_pool.hpp>

#include <unistd.h>

namespace skarvo {
namespace {

// Builds the overview feeds of an X11 desktop from the given backends and runs their work on
// thread pools of their own. The catalogue, thumbnail capture and activator are wrapped in
// callables, which go into one set of parts together with the clock and the desktop change source.
// The factory puts its two pool executors into those parts and makes each session's feed from
// them. It also owns the pools, so its destruction first stops the launcher and then the pools.
constexpr std::size_t kOverviewThreads = 4;
constexpr std::size_t kIconThreads = 2;

// The parts are assembled before the pools have an owner, so their executors are filled in here,
// while the factory's members are being initialised.
OverviewFeedParts runningOn(asio::any_io_executor pool, asio::any_io_executor iconPool, OverviewFeedParts parts) {
    parts.pool = std::move(pool);
    parts.iconPool = std::move(iconPool);
    return parts;
}

// Keeps the overview's pools alive as long as any feed factory uses them.
class PooledOverviewFeedFactory final : public OverviewFeedFactory {
public:
    // The executors are taken from the members, as the parameters have been moved from by then.
    // This relies on both pools being declared before feeds_.
    PooledOverviewFeedFactory(std::shared_ptr<asio::thread_pool> pool, std::shared_ptr<asio::thread_pool> iconPool,
                              OverviewFeedParts parts, std::shared_ptr<AppLauncher> launcher)
        : pool_(std::move(pool)), iconPool_(std::move(iconPool)),
          feeds_(runningOn(pool_->get_executor(), iconPool_->get_executor(), std::move(parts))),
          launcher_(std::move(launcher)) {}
    ~PooledOverviewFeedFactory() override {
        // A launch waiting for its window would hold the pool's join for up to ten seconds.
        if (launcher_)
            launcher_->stop();
        // Stopping does not wait: it drops queued work and lets running tasks finish. The join
        // comes when the last pointer to the pool goes and the pool is destroyed.
        pool_->stop();
        iconPool_->stop();
    }

    std::unique_ptr<OverviewFeed> make(asio::any_io_executor strand, OverviewFeed::Output output) override {
        return feeds_.make(std::move(strand), std::move(output));
    }

private:
    std::shared_ptr<asio::thread_pool> pool_;
    std::shared_ptr<asio::thread_pool> iconPool_; // a stuck icon read waits here, apart from the pool
    // Declared after the pools, so it is destroyed before them and its executors never outlive the
    // pools through this object.
    SystemOverviewFeedFactory feeds_;
    std::shared_ptr<AppLauncher> launcher_;
};

} // namespace

std::shared_ptr<OverviewFeedFactory> x11OverviewFeeds(OverviewBackends backends) {
    // One clock serves both the thumbnail capture and the feeds, so their times can be compared.
    auto clock = std::make_shared<MonotonicClock>();
    auto catalog = std::make_shared<OverviewCatalog>(backends.windowSystem, backends.displays, backends.windows,
                                                     static_cast<std::int32_t>(::getpid()));
    auto thumbnails = std::make_shared<ThumbnailCapture>(backends.captures, std::make_shared<TurboJpegPngEncoder>(),
                                                         backends.icons, clock);
    auto activator = std::make_shared<WindowActivator>(backends.windows, backends.windowSystem, backends.tabGroups,
                                                       backends.launcher);
    OverviewFeedParts parts;
    // The callables hold shared pointers by value, which keeps the catalogue, thumbnails and
    // activator alive after this function returns.
    parts.work.load = [catalog] { return catalog->load(); };
    parts.work.window = [catalog](std::uint32_t windowID) { return catalog->handle(windowID); };
    parts.work.thumbnail = [thumbnails](const WindowHandle& window, std::int64_t maxPixelSize, std::stop_token wanted) {
        return thumbnails->capture(window, maxPixelSize, std::move(wanted));
    };
    parts.work.appIcon = [thumbnails](const std::string& bundleID) { return thumbnails->appIcon(bundleID); };
    parts.work.activate = [activator](const WindowHandle& window) { return activator->activate(window); };
    parts.work.appList = [apps = backends.apps] { return apps->list(); };
    parts.work.launch = [launcher = backends.launcher](const std::string& bundleID) { return launcher->launch(bundleID); };
    parts.clock = clock;
    parts.desktops = X11DesktopChanges::make(backends.displayName);
    // The launcher passed here is the one the launch callable and the activator use, so stopping
    // it in the destructor reaches launches started through either.
    return std::make_shared<PooledOverviewFeedFactory>(std::make_shared<asio::thread_pool>(kOverviewThreads),
                                                       std::make_shared<asio::thread_pool>(kIconThreads),
                                                       std::move(parts), backends.launcher);
}

} // namespace skarvo
