// ClientSessionSupervision.cpp
//
// Watching a running stream: a resized capture, a capture that stopped, the streamed window's
// visibility and disappearance (ten times a second), following the window into the tab that took
// its place, counting its tabs, the statistics every two seconds and the bitrate step every 50 ms.
//
// Tab following and capture restarts block on the desktop, so they run on the task pool; while
// one is under way the stream's `isFollowing` keeps the window check and the capture-stop
// handling from starting another. Each carries the stream generation it began under and finishes
// quietly when the stream has moved on; a restart's pipeline stops unless the stream adopts it.
#include "HostKit/Session/ClientSession.hpp"

#include "HostKit/Platform/HostLog.hpp"
#include "HostKit/Windows/OverviewEntry.hpp"
#include "StreamCore/Stream/BitrateReason.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

namespace skarvo {
namespace {

// The streamed window as the phone's window picker describes it in `streamWindowChanged`.
OverviewWindow entryFor(const WindowHandle& window) {
    OverviewWindow entry;
    entry.id = window.windowID;
    entry.title = window.title;
    entry.appName = window.appName;
    entry.x = static_cast<std::int64_t>(std::floor(window.frame.x));
    entry.y = static_cast<std::int64_t>(std::floor(window.frame.y));
    entry.width = static_cast<std::int64_t>(window.frame.width);
    entry.height = static_cast<std::int64_t>(window.frame.height);
    return entry;
}

// A desktop query on the task pool that may fail: its answer, or nothing (logged) when it threw.
// A failed query reads as "not found": a follow that cannot ask ends like one that found nothing.
template <class Query> auto ask(const char* what, Query query) -> std::optional<decltype(query())> {
    try {
        return query();
    } catch (const std::exception&) {
        HostLog::write(LogLevel::debug, "session", std::string("desktop query failed: ") + what);
        return std::nullopt;
    }
}

// What a tab follow found on the desktop: the tab that took the window's place (with the capture
// switched to it when it still ran), or whether the window was minimised.
struct TabSearch {
    std::uint32_t window = 0;
    std::int32_t pid = 0;
    PlaneRect frame;
    std::string title;
    std::map<std::uint32_t, WindowHandle> appWindows;
    bool captureIsDead = false;
    bool hasTabs = false;
};

} // namespace

// --- Capture reports ----------------------------------------------------------------------

void ClientSession::streamResized(const HostStreamInfo& info, std::int64_t generation) {
    if (closed() || !isCurrent(generation) || !stream_)
        return;
    report(HostEvent{HostEvent::StreamStarted{info}});
    // The phone sees a resize as a new stream description.
    send(ControlMessage{ControlMessage::StreamStarted{info.stream}});
    stream_->watch.forgetVisibility(); // so the app is told the visibility again
    checkWindow();
}

void ClientSession::captureStopped(const std::string& error, std::int64_t generation) {
    if (closed())
        return;
    report(HostEvent{HostEvent::CaptureStopped{error}});
    if (!isCurrent(generation) || !stream_)
        return;
    StreamedWindow& stream = *stream_;
    stream.captureIsDead = true;
    if (windowControl_->isRunningCommand() || stream.isFollowing)
        return; // a follow that finishes restarts the dead capture itself
    const std::uint32_t window = stream.window;
    if (!with_.services.windows->onScreenState(window)) {
        followTab([](ClientSession& self, TabFollow outcome) {
            if (outcome == TabFollow::minimized || outcome == TabFollow::gone)
                self.endStream(StreamEnd::windowClosed);
        });
        return;
    }
    const auto handle = stream.appWindows.find(window);
    if (stream.restartedCapture != window && handle != stream.appWindows.end()) {
        restartCapture(handle->second, std::nullopt, std::nullopt);
        return;
    }
    endStream(StreamEnd::captureFailed);
}

void ClientSession::endStream(StreamEnd reason) {
    send(ControlMessage{ControlMessage::StreamEnded{reason}});
    stopStream(StreamStop::ending);
}

// --- Window check -------------------------------------------------------------------------

void ClientSession::checkWindow() {
    if (closed() || !stream_)
        return;
    StreamedWindow& stream = *stream_;
    const std::uint32_t window = stream.window;
    const std::optional<bool> onScreen = with_.services.windows->onScreenState(window);
    if (onScreen) {
        if (const std::optional<PlaneRect> frame = with_.services.windows->bounds(window))
            stream.frame = *frame;
        if (const std::optional<bool> changed = stream.watch.seen(*onScreen))
            report(HostEvent{HostEvent::WindowVisibilityChanged{*changed}});
        if (*onScreen && windowControl_->isFitted(window))
            windowControl_->checkFitted(window);
        return;
    }

    if (windowControl_->isRunningCommand() || stream.isFollowing)
        return; // the command or the follow decides what became of the window
    if (with_.services.windows->isApplicationHidden(stream.pid)) {
        // A hidden application's windows leave the list but still exist: keep streaming.
        if (const std::optional<bool> changed = stream.watch.hiddenWithApplication())
            report(HostEvent{HostEvent::WindowVisibilityChanged{*changed}});
        return;
    }
    const UptimeClock::time_point since = stream.watch.missing(uptime());
    followTab([since](ClientSession& self, TabFollow outcome) { self.windowStillMissing(outcome, since); });
}

void ClientSession::windowStillMissing(TabFollow outcome, UptimeClock::time_point since) {
    if (outcome != TabFollow::minimized && outcome != TabFollow::gone)
        return;
    switch (WindowWatch::stillMissing(outcome == TabFollow::minimized, since, uptime())) {
    case WindowWatch::Missing::minimized: endStream(StreamEnd::windowMinimized); return;
    case WindowWatch::Missing::closed: endStream(StreamEnd::windowClosed); return;
    case WindowWatch::Missing::lookAgain: return; // the next check looks again
    }
}

// --- Tab following ------------------------------------------------------------------------

bool ClientSession::followTab(std::function<void(ClientSession& self, TabFollow outcome)> then) {
    if (!stream_)
        return false;
    StreamedWindow& stream = *stream_;
    stream.isFollowing = true;
    struct Followed {
        std::optional<FollowedTab> tab;
        bool isMinimized = false;
    };
    TabSearch search{stream.window, stream.pid,          stream.frame, stream.title,
                     stream.appWindows, stream.captureIsDead, stream.tabCount > 1};
    const std::int64_t generation = streamGeneration_;
    const std::int64_t serial = stream.serial;
    runTask(
        [tabGroups = with_.services.tabGroups, windows = with_.services.windows, pipeline = stream.pipeline,
         search = std::move(search)] {
            Followed followed;
            // 1. The tab group's member that took the window's place, if any.
            const auto sibling = ask("siblings", [&] {
                return tabGroups->siblings(search.pid, search.window, search.hasTabs, search.frame);
            }).value_or(std::nullopt);
            // 2. Its window, known from the stream's start or looked up now.
            std::optional<WindowHandle> handle;
            if (sibling) {
                if (const auto known = search.appWindows.find(sibling->first); known != search.appWindows.end())
                    handle = known->second;
                else
                    handle = ask("window lookup", [&] {
                        for (const WindowHandle& candidate : windows->shareableContent(true))
                            if (candidate.windowID == sibling->first)
                                return std::optional<WindowHandle>(candidate);
                        return std::optional<WindowHandle>();
                    }).value_or(std::nullopt);
            }
            // 3. None: was the window minimised?
            if (!handle) {
                followed.isMinimized = ask("minimised check", [&] {
                    return tabGroups->isMinimized(search.pid, search.title, search.frame);
                }).value_or(false);
                return followed;
            }
            // 4. The running capture switches to it in place; a dead capture (or a failed switch)
            //    is restarted on it back on the strand.
            //    The phone's entry comes from the catalogue's description (placement, current title
            //    and frame); the bare handle stands in when the window cannot be described.
            OverviewWindow entry = entryFor(*handle);
            if (const auto description = ask("window description",
                                             [&] { return windows->windowDescription(handle->windowID); })
                                             .value_or(std::nullopt))
                entry = overviewEntry(*description, {});
            FollowedTab tab{*handle, std::nullopt, std::move(entry), sibling->second};
            if (!search.captureIsDead)
                tab.info = ask("capture switch", [&] { return pipeline->switchWindow(*handle); });
            followed.tab = std::move(tab);
            return followed;
        },
        [window = stream.window, generation, serial, then = std::move(then)](ClientSession& self, Followed followed) {
            if (self.stream_ && self.stream_->serial == serial)
                self.stream_->isFollowing = false;
            if (self.closed())
                return;
            if (!self.isCurrent(generation) || !self.stream_ || self.stream_->window != window) {
                then(self, TabFollow::stale);
                return;
            }
            if (!followed.tab) {
                then(self, followed.isMinimized ? TabFollow::minimized : TabFollow::gone);
                return;
            }
            self.adoptFollowedTab(*followed.tab);
            then(self, TabFollow::followed);
        });
    return true;
}

void ClientSession::adoptFollowedTab(const FollowedTab& tab) {
    StreamedWindow& stream = *stream_;
    if (!tab.info || stream.captureIsDead) {
        restartCapture(tab.window, tab.entry, tab.identification);
        return;
    }
    // The running capture already shows the sibling; the pipeline and the request stay.
    const std::uint32_t window = tab.window.windowID;
    stream.adopt(tab.window, tab.info->windowTitle);
    runFitCommands(windowControl_->fitting().streamFollowed(window), RestoreReport::toAppOnly);
    stream.tabCount = static_cast<std::int64_t>(tab.entry.tabTitles.size());
    if (stream.injector) {
        stream.injector->retarget(window);
        stream.injector->refreshFrame(true);
    }
    report(HostEvent{HostEvent::StreamFollowedTab{*tab.info, tab.identification}});
    send(ControlMessage{ControlMessage::StreamWindowChanged{tab.entry}});
    checkWindow();
}

// --- Capture restart ----------------------------------------------------------------------

void ClientSession::restartCapture(const WindowHandle& window, std::optional<OverviewWindow> entry,
                                   std::optional<TabIdentification> identification) {
    ++streamGeneration_;
    const std::int64_t generation = streamGeneration_;
    std::shared_ptr<CapturePipeline> pipeline = makePipeline(generation);
    stream_->restartedCapture = window.windowID;
    stream_->isFollowing = true;
    StreamRequest request = stream_->request;
    request.windowID = window.windowID;
    runTask(
        [result = RestartResult{generation, StartingPipeline(std::move(pipeline)), std::nullopt, request, window,
                                std::move(entry), identification},
         expected = expectedFrameRate()]() mutable {
            result.info = ask("capture restart",
                              [&] { return result.pipeline->start(result.window, result.request, expected); });
            return std::move(result);
        },
        // A restart whose session has gone never gets here: its pipeline stops as it is dropped.
        [](ClientSession& self, RestartResult result) { self.captureRestarted(std::move(result)); });
}

void ClientSession::captureRestarted(RestartResult result) {
    if (closed() || !isCurrent(result.generation) || !stream_)
        return; // stale: the pipeline stops as the result is dropped
    StreamedWindow& stream = *stream_;
    stream.isFollowing = false;
    if (!result.info) {
        endStream(StreamEnd::captureFailed); // stops the old pipeline with the stream
        return;
    }
    stream.replacePipeline(result.pipeline.adopt(), result.request);
    if (stream.bitrate)
        stream.pipeline->setBitrate(stream.bitrate->controller.targetKbps());
    applyPathLimits();
    stream.adopt(result.window, result.info->windowTitle);
    runFitCommands(windowControl_->fitting().streamFollowed(result.window.windowID), RestoreReport::toAppOnly);
    if (result.entry)
        stream.tabCount = static_cast<std::int64_t>(result.entry->tabTitles.size());
    stream.injector = with_.services.injectors->make(result.window.windowID, stream.pid, result.window.frame,
                                                     stream.geometryProvider());
    videoGate_.reopen();
    if (result.identification)
        report(HostEvent{HostEvent::StreamFollowedTab{*result.info, *result.identification}});
    if (result.entry)
        send(ControlMessage{ControlMessage::StreamWindowChanged{*result.entry}});
    send(ControlMessage{ControlMessage::StreamStarted{result.info->stream}});
    checkWindow();
}

// --- Tab count, statistics, bitrate -------------------------------------------------------

void ClientSession::refreshTabCount() {
    if (!stream_ || stream_->watch.toldVisibility() != true)
        return;
    const StreamedWindow& stream = *stream_;
    const std::uint32_t window = stream.window;
    const std::int64_t generation = streamGeneration_;
    runTask(
        [tabGroups = with_.services.tabGroups, pid = stream.pid, title = stream.title, frame = stream.frame] {
            return ask("tab count", [&] { return tabGroups->tabCount(pid, title, frame); }).value_or(std::nullopt);
        },
        [window, generation](ClientSession& self, std::optional<std::int64_t> count) {
            if (self.closed() || !count || !self.isCurrent(generation) || !self.stream_ ||
                self.stream_->window != window)
                return;
            self.stream_->tabCount = *count;
        });
}

void ClientSession::statsTick() {
    if (closed() || !stream_)
        return;
    reportStats();
    const StreamedWindow& stream = *stream_;
    if (!checkedShortcuts_.empty() && stream.checkedLayoutID && stream.injector)
        stream.injector->currentKeyboardLayoutID(
            whileAlive(Arrival::fromElsewhere, [injector = std::weak_ptr(stream.injector)](ClientSession& self,
                                                                                           std::string layoutID) {
                if (self.closed() || !self.stream_ || self.stream_->injector != injector.lock() ||
                    !self.stream_->checkedLayoutID || *self.stream_->checkedLayoutID == layoutID)
                    return;
                self.sendUnavailableShortcuts(); // the layout changed what can be typed
            }));
    refreshTabCount();
}

void ClientSession::reportStats() {
    VideoCounters& counters = stream_->counters;
    if (counters.sentFrames < 1 && counters.droppedFrames < 1)
        return; // nothing happened: no event
    HostStreamStats stats;
    stats.framesPerSecond = counters.sentFrames / HostStreamStats::interval;
    stats.megabitsPerSecond = static_cast<double>(counters.sentBytes) * 8.0 /
                              static_cast<double>(HostStreamStats::interval) / 1'000'000.0;
    stats.captureToEncodeMillis = counters.sentFrames > 0 ? static_cast<double>(counters.encodeNanos) /
                                                                static_cast<double>(counters.sentFrames) / 1'000'000.0
                                                          : 0.0;
    stats.droppedFrames = counters.droppedFrames;
    if (stream_->bitrate)
        stats.targetKbps = stream_->bitrate->controller.targetKbps();
    report(HostEvent{HostEvent::Stats{stats}});
    counters = VideoCounters{};
}

void ClientSession::adjustBitrate() {
    if (closed() || !stream_ || !stream_->bitrate)
        return;
    const std::int64_t unacknowledged = connection_->unacknowledgedBytes();
    AdaptiveBitrate& bitrate = *stream_->bitrate;
    if (HostLog::isEnabled(LogLevel::debug))
        HostLog::write(LogLevel::debug, "bitrate",
                       "sample pending " + std::to_string(bitrate.pendingBytes) + " unacknowledged " +
                           std::to_string(unacknowledged) + " sent " + std::to_string(bitrate.sentBytes) +
                           " dropped " + std::to_string(bitrate.droppedFrames));
    const std::optional<std::int64_t> target = bitrate.sample(unacknowledged, uptime());
    if (!target)
        return;
    if (const std::optional<BitrateAdjustment>& adjustment = bitrate.lastAdjustment())
        HostLog::write(LogLevel::info, "bitrate",
                       "target " + std::to_string(*target) + " kbps " + std::string(rawValue(adjustment->reason)) +
                           " pending " + std::to_string(bitrate.pendingBytes) + " B unacknowledged " +
                           std::to_string(unacknowledged) + " B");
    // The controller's ceiling is the request's bitrate; a relayed path lowers the cap further.
    const StreamRequest& request = stream_->request;
    const std::int64_t cap = PathProfilePolicy::limits(request.bitrateKbps, request.fps, link_->pathPolicy.profile).first;
    stream_->pipeline->setBitrate(std::min(cap, *target));
}

} // namespace skarvo
