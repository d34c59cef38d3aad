// SystemOverviewFeed.cpp
#include "HostKit/Overview/SystemOverviewFeed.hpp"

#include "HostKit/Executors/ClosablePoster.hpp"
#include "HostKit/Executors/OwnedTimer.hpp"
#include "HostKit/Overview/LaunchBudget.hpp"
#include "HostKit/Platform/HostLog.hpp"
#include "StreamCore/Common/UptimeClock.hpp"
#include "StreamCore/Input/StringSanitizing.hpp"
#include "StreamCore/Overview/OverviewChanges.hpp"
#include "StreamCore/Overview/ThumbnailPacer.hpp"

#include <asio/post.hpp>

#include <exception>
#include <unordered_set>
#include <utility>
#include <vector>

namespace skarvo {
namespace {

constexpr std::size_t kIconBudget = 512;

// The feed's state, shared with the tasks that come back to it; they hold it weakly, so results
// that arrive after the session dropped its feed find nothing to touch. Its timers are its own and
// never tick once cancelled or gone, so their ticks may use the core directly.
//
// The pools and the desktop observer may still hold work after the session with the core, and
// the engine's network context with the strand's service, have gone: they reach the strand only
// through a poster that the core closes as it goes, so such work is dropped where it ends and
// holds no copy of the strand.
class FeedCore final : public std::enable_shared_from_this<FeedCore> {
public:
    FeedCore(asio::any_io_executor strand, OverviewFeed::Output output, OverviewFeedParts parts)
        : strand_(std::move(strand)), output_(std::move(output)), parts_(std::move(parts)), listTimer_(strand_),
          thumbnailTimer_(strand_), wakeTimer_(strand_), toStrand_(strand_) {}
    ~FeedCore() {
        thumbnailsWanted_.request_stop();
        toStrand_.close();
    }
    FeedCore(const FeedCore&) = delete;
    FeedCore& operator=(const FeedCore&) = delete;

    // The session sets the watching state first (setWatching), as the request asks.
    void requestList() {
        listRequested_ = true;
        if (!isLoading_)
            startLoad();
    }

    void setWatching(bool watching) {
        if (watching == watching_)
            return;
        watching_ = watching;
        if (!watching) {
            listTimer_.cancel();
            thumbnailTimer_.cancel();
            desktopObservation_.reset();
            return;
        }
        listTimer_.every(parts_.listInterval, [this] { reloadList(); });
        thumbnailTimer_.every(parts_.thumbnailInterval, [this] { refreshThumbnails(); });
        if (parts_.desktops)
            desktopObservation_ = parts_.desktops->observe([weak = weak_from_this(), toStrand = toStrand_] {
                toStrand.post([weak] {
                    if (auto self = weak.lock(); self && self->watching_)
                        self->reloadList();
                });
            });
    }

    void requestThumbnails(const std::vector<std::uint32_t>& windowIDs, std::int64_t maxPixelSize) {
        pacer_.show(windowIDs, maxPixelSize);
        if (snapshot_)
            scheduleCaptures();
        else if (!isLoading_)
            startLoad();
    }

    void requestIcons(const std::vector<std::string>& bundleIDs) {
        const std::size_t budget = kIconBudget > sentIcons_.size() ? kIconBudget - sentIcons_.size() : 0;
        std::vector<std::string> fresh;
        for (std::string& id : sanitizedStrings(bundleIDs)) {
            if (fresh.size() == budget)
                break;
            if (!sentIcons_.contains(id))
                fresh.push_back(std::move(id));
        }
        if (fresh.empty())
            return;
        sentIcons_.insert(fresh.begin(), fresh.end());
        runTaskOn(
            parts_.iconPool ? parts_.iconPool : parts_.pool,
            [icon = parts_.work.appIcon, fresh = std::move(fresh)] {
                std::vector<OverviewImage> icons;
                for (const std::string& id : fresh) {
                    try {
                        if (std::optional<OverviewImage> made = icon(id))
                            icons.push_back(std::move(*made));
                    } catch (const std::exception&) {
                        // silent: the identifier stays taken and is not offered again
                    }
                }
                return icons;
            },
            [](FeedCore& self, std::vector<OverviewImage> icons) {
                for (OverviewImage& icon : icons)
                    self.output_.sendImage(std::move(icon), [] {});
            });
    }

    void activate(std::uint32_t windowID) {
        if (isActivating_) {
            nextActivation_ = windowID;
            return;
        }
        isActivating_ = true;
        std::optional<WindowHandle> handle;
        if (snapshot_)
            if (const auto found = snapshot_->windows.find(windowID); found != snapshot_->windows.end())
                handle = found->second;
        runTask(
            [work = parts_.work, windowID, handle] {
                const WindowActivation gone{windowID, ActivationOutcome::windowGone, std::nullopt};
                try {
                    if (handle)
                        return work.activate(*handle);
                    // No overview of this phone's to take it from: the one window is read as it is
                    // now. A whole load would note every window as shown to a phone, the window
                    // now under a number handed out again included, and so pass it as the one
                    // the phone was shown.
                    const std::optional<WindowHandle> found = work.window(windowID);
                    return found ? work.activate(*found) : gone;
                } catch (const std::exception&) {
                    return gone;
                }
            },
            [windowID](FeedCore& self, WindowActivation activation) { self.finishActivation(windowID, activation); });
    }

    // A phone that asks faster than the catalogue can be listed gets one answer per listing: one
    // list in flight and at most one more wanted, never a growing pile of pool tasks and answers.
    void sendAppList() {
        if (appListing_ != Listing::idle) {
            appListing_ = Listing::runningAndWanted;
            return;
        }
        appListing_ = Listing::running;
        runTask(
            [list = parts_.work.appList]() -> std::optional<AppList> {
                try {
                    return list();
                } catch (const std::exception&) {
                    return std::nullopt;
                }
            },
            [](FeedCore& self, std::optional<AppList> list) {
                const bool isWantedAgain = self.appListing_ == Listing::runningAndWanted;
                self.appListing_ = Listing::idle;
                // A catalogue that cannot be read is an empty one: the phone's request is answered.
                self.send(ControlMessage{ControlMessage::AppList{list.value_or(AppList{})}});
                if (isWantedAgain)
                    self.sendAppList();
            });
    }

    void launchApp(const std::string& requested) {
        if (isLaunching_ || (parts_.clock && sanitizedString(requested) && !launchBudget_.take(parts_.clock->now()))) {
            send(ControlMessage{ControlMessage::AppLaunched{AppLaunch{requested, AppLaunchOutcome::busy, {}, {}}}});
            return;
        }
        const std::optional<std::string> bundleID = sanitizedString(requested);
        if (!bundleID) {
            send(ControlMessage{ControlMessage::AppLaunched{AppLaunch{"", AppLaunchOutcome::notInCatalog, {}, {}}}});
            return;
        }
        isLaunching_ = true;
        runTask(
            [launch = parts_.work.launch, bundleID = *bundleID] {
                try {
                    return launch(bundleID);
                } catch (const std::exception&) {
                    return AppLaunch{bundleID, AppLaunchOutcome::failed, {}, {}};
                }
            },
            [](FeedCore& self, AppLaunch launch) {
                self.isLaunching_ = false;
                self.send(ControlMessage{ControlMessage::AppLaunched{std::move(launch)}});
                self.reloadIfWatching();
            });
    }

    void stop() {
        ++generation_;
        // Thumbnails under way are not wanted any more: a long read gives up at once.
        thumbnailsWanted_.request_stop();
        thumbnailsWanted_ = std::stop_source();
        setWatching(false);
        snapshot_.reset();
        isLoading_ = false;
        listRequested_ = false;
        pacer_.reset();
        wakeTimer_.cancel();
        isActivating_ = false;
        nextActivation_.reset();
        isLaunching_ = false;
        appListing_ = Listing::idle;
    }

private:
    enum class Listing { idle, running, runningAndWanted };

    // Runs `work` on the pool and `done` with its result on the strand, unless the feed has gone
    // or stop() raised the generation meanwhile. `work` must not throw. Work whose feed has gone
    // before the pool reached it is not started.
    template <class Work, class Done> void runTask(Work work, Done done) {
        runTaskOn(parts_.pool, std::move(work), std::move(done));
    }

    template <class Work, class Done> void runTaskOn(const asio::any_io_executor& executor, Work work, Done done) {
        asio::post(executor, [weak = weak_from_this(), toStrand = toStrand_, generation = generation_,
                                 work = std::move(work), done = std::move(done)]() mutable {
            if (weak.expired())
                return;
            auto result = work();
            toStrand.post([weak, generation, done = std::move(done), result = std::move(result)]() mutable {
                const std::shared_ptr<FeedCore> self = weak.lock();
                if (!self || self->generation_ != generation)
                    return;
                done(*self, std::move(result));
            });
        });
    }

    void send(ControlMessage message) {
        if (output_.sendMessage)
            output_.sendMessage(std::move(message));
    }

    void reloadList() {
        if (!isLoading_)
            startLoad();
    }

    void reloadIfWatching() {
        if (watching_ && !isLoading_)
            startLoad();
    }

    void startLoad() {
        isLoading_ = true;
        runTask(
            [load = parts_.work.load]() -> std::optional<OverviewSnapshot> {
                try {
                    return load();
                } catch (const std::exception& error) {
                    HostLog::write(LogLevel::debug, "overview", std::string("the window list cannot be loaded: ") + error.what());
                    return std::nullopt;
                }
            },
            [](FeedCore& self, std::optional<OverviewSnapshot> snapshot) { self.finishList(std::move(snapshot)); });
    }

    void finishList(std::optional<OverviewSnapshot> loaded) {
        isLoading_ = false;
        if (!loaded) {
            if (listRequested_) {
                listRequested_ = false;
                send(ControlMessage{ControlMessage::Error{HostError::windowListFailed()}});
            }
            return;
        }
        apply(std::move(*loaded));
    }

    void apply(OverviewSnapshot fresh) {
        std::unordered_set<std::uint32_t> closed;
        for (const OverviewWindow& window : fresh.list.windows)
            if (window.placement == WindowPlacement::closed)
                closed.insert(window.id);
        const std::unordered_set<std::uint32_t> gone = parts_.gone->keepOnly(closed);
        std::erase_if(fresh.list.windows, [&](const OverviewWindow& window) { return gone.contains(window.id); });
        std::optional<OverviewSnapshot> previous = std::exchange(snapshot_, std::move(fresh));
        if (listRequested_) {
            listRequested_ = false;
            send(ControlMessage{ControlMessage::Overview{snapshot_->list}});
        } else if (watching_ && previous) {
            OverviewChanges changes = OverviewChanges::difference(previous->list, snapshot_->list);
            if (!changes.isEmpty()) {
                std::unordered_set<std::uint32_t> changed;
                for (const OverviewWindow& window : changes.added)
                    changed.insert(window.id);
                for (const OverviewWindow& window : changes.updated)
                    changed.insert(window.id);
                send(ControlMessage{ControlMessage::OverviewChanges{std::move(changes)}});
                pacer_.changed(changed);
            }
        }
        pacer_.keepOnly([this](std::uint32_t id) { return snapshot_->windows.contains(id); });
        scheduleCaptures();
    }

    void refreshThumbnails() {
        pacer_.refreshAll();
        scheduleCaptures();
    }

    void scheduleCaptures() {
        if (!snapshot_)
            return;
        const UptimeClock::time_point now = parts_.clock->now();
        const ThumbnailPacer::Plan plan =
            pacer_.schedule(now, [this](std::uint32_t id) { return snapshot_->windows.contains(id); });
        for (std::uint32_t id : plan.starts)
            startCapture(snapshot_->windows.at(id));
        if (plan.wakeAt) {
            wakeTimer_.once(*plan.wakeAt - now, [this] {
                pacer_.woke();
                scheduleCaptures();
            });
        }
    }

    void startCapture(const WindowHandle& window) {
        runTask(
            [thumbnail = parts_.work.thumbnail, window, size = pacer_.maxPixelSize(),
             wanted = thumbnailsWanted_.get_token()]() -> std::optional<OverviewImage> {
                try {
                    return thumbnail(window, size, wanted);
                } catch (const std::exception&) {
                    return std::nullopt; // silent: the window is captured again when due
                }
            },
            [id = window.windowID](FeedCore& self, std::optional<OverviewImage> image) {
                self.pacer_.finished(id, std::move(image));
                self.pumpOutbox();
                self.scheduleCaptures();
            });
    }

    void pumpOutbox() {
        std::optional<OverviewImage> next = pacer_.nextToSend();
        if (!next)
            return;
        output_.sendImage(std::move(*next), [weak = weak_from_this(), generation = generation_] {
            const std::shared_ptr<FeedCore> self = weak.lock();
            if (!self || self->generation_ != generation)
                return;
            self->pacer_.sent();
            self->pumpOutbox();
            self->scheduleCaptures();
        });
    }

    void finishActivation(std::uint32_t requested, const WindowActivation& activation) {
        isActivating_ = false;
        if (activation.outcome == ActivationOutcome::windowGone ||
            (activation.window && activation.window->id != requested))
            parts_.gone->insert(requested);
        send(ControlMessage{ControlMessage::WindowActivated{activation}});
        reloadIfWatching();
        if (nextActivation_)
            activate(*std::exchange(nextActivation_, std::nullopt));
    }

    asio::any_io_executor strand_;
    OverviewFeed::Output output_;
    OverviewFeedParts parts_;
    std::uint64_t generation_ = 0;
    std::optional<OverviewSnapshot> snapshot_;
    bool isLoading_ = false;
    bool listRequested_ = false;
    bool watching_ = false;
    OwnedTimer listTimer_;
    OwnedTimer thumbnailTimer_;
    std::unique_ptr<DesktopChanges::Observation> desktopObservation_;
    ThumbnailPacer pacer_;
    OwnedTimer wakeTimer_;
    std::unordered_set<std::string> sentIcons_;
    LaunchBudget launchBudget_;
    bool isActivating_ = false;
    std::optional<std::uint32_t> nextActivation_;
    bool isLaunching_ = false;
    Listing appListing_ = Listing::idle;
    ClosablePoster toStrand_; // how the pools' results and desktop switches reach the strand
    std::stop_source thumbnailsWanted_; // stopped with each stop() and as the feed goes
};

class SystemOverviewFeed final : public OverviewFeed {
public:
    explicit SystemOverviewFeed(std::shared_ptr<FeedCore> core) : core_(std::move(core)) {}
    ~SystemOverviewFeed() override { core_->stop(); }

    void stop() override { core_->stop(); }
    void setWatching(bool watching) override { core_->setWatching(watching); }
    void requestList() override { core_->requestList(); }
    void requestThumbnails(const std::vector<std::uint32_t>& windowIDs, std::int64_t maxPixelSize) override {
        core_->requestThumbnails(windowIDs, maxPixelSize);
    }
    void requestIcons(const std::vector<std::string>& bundleIDs) override { core_->requestIcons(bundleIDs); }
    void activate(std::uint32_t windowID) override { core_->activate(windowID); }
    void requestAppList() override { core_->sendAppList(); }
    void launchApp(const std::string& bundleID) override { core_->launchApp(bundleID); }

private:
    std::shared_ptr<FeedCore> core_;
};

} // namespace

std::unique_ptr<OverviewFeed> SystemOverviewFeedFactory::make(asio::any_io_executor strand, OverviewFeed::Output output) {
    return std::make_unique<SystemOverviewFeed>(std::make_shared<FeedCore>(std::move(strand), std::move(output), parts_));
}

} // namespace skarvo
