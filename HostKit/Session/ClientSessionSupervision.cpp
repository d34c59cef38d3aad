// ClientSessionSupervision.cpp
//
// Watching a running stream: a resized capture, a capture that stopped, the streamed window's
// visibility and disappearance (ten times a second), following the window into the tab that took
// its place, counting its tabs, the statistics every two seconds and the bitrate step every 50 ms.
//
// Tab following and capture restarts block on the desktop, so they run on the task pool; while
// one is under way `isFollowingWindow_` keeps the window check and the capture-stop handling from
// starting another. Each carries the stream generation it began under and finishes quietly when
// the stream has moved on, except that a stale restart stops the pipeline it brought.
#include "HostKit/Session/ClientSession.hpp"

#include "HostKit/Platform/HostLog.hpp"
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

} // namespace

// --- Capture reports ----------------------------------------------------------------------

void ClientSession::streamResized(const HostStreamInfo& info, std::int64_t generation) {
    if (closed_ || generation != streamGeneration_ || !pipeline_)
        return;
    report(HostEvent{HostEvent::StreamStarted{info}});
    // The phone sees a resize as a new stream description.
    send(ControlMessage{ControlMessage::StreamStarted{info.stream}});
    streamedWindowOnScreen_.reset(); // so the app is told the visibility again
    checkWindow();
}

void ClientSession::captureStopped(const std::string& error, std::int64_t generation) {
    if (closed_)
        return;
    report(HostEvent{HostEvent::CaptureStopped{error}});
    if (generation != streamGeneration_ || !pipeline_ || !streamedWindow_)
        return;
    captureIsDead_ = true;
    if (isRunningWindowCommand_ || isFollowingWindow_)
        return; // a follow that finishes restarts the dead capture itself
    const std::uint32_t window = *streamedWindow_;
    if (!services_.windows->onScreenState(window)) {
        const std::weak_ptr<ClientSession> weak = weak_from_this();
        followTab(nullptr, [weak](bool) {
            if (auto self = weak.lock())
                self->captureWindowGone();
        });
        return;
    }
    const auto handle = streamedAppWindows_.find(window);
    if (restartedCapture_ != window && handle != streamedAppWindows_.end()) {
        restartCapture(handle->second, std::nullopt, std::nullopt);
        return;
    }
    endStream(StreamEnd::captureFailed);
}

void ClientSession::captureWindowGone() { endStream(StreamEnd::windowClosed); }

void ClientSession::endStream(StreamEnd reason) {
    send(ControlMessage{ControlMessage::StreamEnded{reason}});
    stopStream(false);
}

// --- Window check -------------------------------------------------------------------------

void ClientSession::checkWindow() {
    if (closed_ || !streamedWindow_ || !streamedPID_)
        return;
    const std::uint32_t window = *streamedWindow_;
    const std::optional<bool> onScreen = services_.windows->onScreenState(window);
    if (onScreen) {
        streamedWindowMissingSince_.reset();
        if (const std::optional<PlaneRect> frame = services_.windows->bounds(window))
            streamedFrame_ = *frame;
        if (streamedWindowOnScreen_ != onScreen) {
            streamedWindowOnScreen_ = onScreen;
            report(HostEvent{HostEvent::WindowVisibilityChanged{*onScreen}});
        }
        if (*onScreen && fitting_.window == window) {
            services_.fitter->check(window, [weak = weak_from_this(), strand = strand_, window] {
                asio::post(strand, [weak, window] {
                    if (auto self = weak.lock())
                        self->fittedWindowChangedOnMac(window);
                });
            });
        }
        return;
    }

    if (isRunningWindowCommand_ || isFollowingWindow_)
        return; // the command or the follow decides what became of the window
    if (services_.windows->isApplicationHidden(*streamedPID_)) {
        // A hidden application's windows leave the list but still exist: keep streaming.
        streamedWindowMissingSince_.reset();
        if (streamedWindowOnScreen_ != false) {
            streamedWindowOnScreen_ = false;
            report(HostEvent{HostEvent::WindowVisibilityChanged{false}});
        }
        return;
    }
    if (!streamedWindowMissingSince_)
        streamedWindowMissingSince_ = clock_->nowNanos();
    const std::uint64_t since = *streamedWindowMissingSince_;
    const std::weak_ptr<ClientSession> weak = weak_from_this();
    followTab(nullptr, [weak, since](bool isMinimized) {
        if (auto self = weak.lock())
            self->windowStillMissing(isMinimized, since);
    });
}

void ClientSession::windowStillMissing(bool isMinimized, std::uint64_t since) {
    if (isMinimized) {
        endStream(StreamEnd::windowMinimized);
        return;
    }
    const std::uint64_t now = clock_->nowNanos();
    if (now < since || now - since < kWindowMissingNanos)
        return; // the next check looks again
    endStream(StreamEnd::windowClosed);
}

// --- Tab following ------------------------------------------------------------------------

bool ClientSession::followTab(std::function<void()> onFollowed, std::function<void(bool isMinimized)> onNotFollowed,
                              std::function<void()> onStale) {
    if (!streamedWindow_ || !streamedPID_ || !streamedFrame_ || !pipeline_)
        return false;
    isFollowingWindow_ = true;
    struct Followed {
        std::optional<FollowedTab> tab;
        bool isMinimized = false;
    };
    const std::uint32_t window = *streamedWindow_;
    const std::int64_t generation = streamGeneration_;
    runTask(
        [tabGroups = services_.tabGroups, windows = services_.windows, pipeline = pipeline_, window,
         pid = *streamedPID_, frame = *streamedFrame_, title = streamedTitle_, appWindows = streamedAppWindows_,
         isDead = captureIsDead_, hasTabs = streamedTabCount_ > 1] {
            Followed followed;
            std::optional<std::pair<std::uint32_t, TabIdentification>> sibling;
            try {
                sibling = tabGroups->siblings(pid, window, hasTabs, frame);
            } catch (const std::exception&) {
            }
            std::optional<WindowHandle> handle;
            if (sibling) {
                if (const auto known = appWindows.find(sibling->first); known != appWindows.end()) {
                    handle = known->second;
                } else {
                    try {
                        for (const WindowHandle& candidate : windows->shareableContent(true))
                            if (candidate.windowID == sibling->first) {
                                handle = candidate;
                                break;
                            }
                    } catch (const std::exception&) {
                    }
                }
            }
            if (!handle) {
                try {
                    followed.isMinimized = tabGroups->isMinimized(pid, title, frame);
                } catch (const std::exception&) {
                }
                return followed;
            }
            FollowedTab tab{*handle, std::nullopt, entryFor(*handle), sibling->second};
            if (!isDead) {
                try {
                    tab.info = pipeline->switchWindow(*handle);
                } catch (const std::exception&) {
                    // falls back to a new capture of the sibling
                }
            }
            followed.tab = std::move(tab);
            return followed;
        },
        [window, generation, onFollowed = std::move(onFollowed), onNotFollowed = std::move(onNotFollowed),
         onStale = std::move(onStale)](ClientSession& self, Followed followed) {
            self.isFollowingWindow_ = false;
            if (self.closed_)
                return;
            if (generation != self.streamGeneration_ || self.streamedWindow_ != window) {
                if (onStale)
                    onStale();
                return;
            }
            if (!followed.tab) {
                if (onNotFollowed)
                    onNotFollowed(followed.isMinimized);
                return;
            }
            self.adoptFollowedTab(*followed.tab);
            if (onFollowed)
                onFollowed();
        });
    return true;
}

void ClientSession::adoptFollowedTab(const FollowedTab& tab) {
    if (!tab.info || captureIsDead_) {
        restartCapture(tab.window, tab.entry, tab.identification);
        return;
    }
    // The running capture already shows the sibling; the pipeline and the request stay.
    const std::uint32_t window = tab.window.windowID;
    adoptWindow(tab.window, *tab.info);
    runFitCommands(fitting_.streamFollowed(window), false);
    streamedTabCount_ = static_cast<std::int64_t>(tab.entry.tabTitles.size());
    if (injector_) {
        injector_->retarget(window);
        injector_->refreshFrame(true);
    }
    report(HostEvent{HostEvent::StreamFollowedTab{*tab.info, tab.identification}});
    send(ControlMessage{ControlMessage::StreamWindowChanged{tab.entry}});
    checkWindow();
}

void ClientSession::adoptWindow(const WindowHandle& window, const HostStreamInfo& info) {
    streamedWindow_ = window.windowID;
    streamedFrame_ = window.frame;
    streamedTitle_ = info.windowTitle;
    streamedAppWindows_[window.windowID] = window;
    streamedWindowMissingSince_.reset();
    streamedWindowOnScreen_.reset();
}

// --- Capture restart ----------------------------------------------------------------------

void ClientSession::restartCapture(const WindowHandle& window, std::optional<OverviewWindow> entry,
                                   std::optional<TabIdentification> identification) {
    if (!streamRequest_) {
        endStream(StreamEnd::captureFailed);
        return;
    }
    ++streamGeneration_;
    const std::int64_t generation = streamGeneration_;
    std::shared_ptr<CapturePipeline> pipeline = makePipeline(generation);
    restartedCapture_ = window.windowID;
    isFollowingWindow_ = true;
    StreamRequest request = *streamRequest_;
    request.windowID = window.windowID;
    runTask(
        [result = RestartResult{generation, pipeline, std::nullopt, request, window, std::move(entry), identification},
         expected = expectedFrameRate()]() mutable {
            try {
                result.info = result.pipeline->start(result.window, result.request, result.request.bitrateKbps,
                                                      expected);
            } catch (const std::exception&) {
            }
            return std::move(result);
        },
        [](ClientSession& self, RestartResult result) { self.captureRestarted(std::move(result)); });
}

void ClientSession::captureRestarted(RestartResult result) {
    if (closed_ || result.generation != streamGeneration_) {
        result.pipeline->stop();
        return;
    }
    isFollowingWindow_ = false;
    if (!result.info) {
        endStream(StreamEnd::captureFailed); // stops the old pipeline with the stream
        return;
    }
    if (pipeline_)
        pipeline_->stop();
    pipeline_ = std::move(result.pipeline);
    if (adaptiveBitrate_)
        pipeline_->setBitrate(adaptiveBitrate_->controller.targetKbps());
    captureIsDead_ = false;
    streamRequest_ = result.request;
    applyPathLimits();
    adoptWindow(result.window, *result.info);
    runFitCommands(fitting_.streamFollowed(result.window.windowID), false);
    if (result.entry)
        streamedTabCount_ = static_cast<std::int64_t>(result.entry->tabTitles.size());
    injector_ = services_.injectors->make(result.window.windowID, streamedPID_.value_or(0), result.window.frame);
    waitingForKeyframe_ = false;
    if (result.identification)
        report(HostEvent{HostEvent::StreamFollowedTab{*result.info, *result.identification}});
    if (result.entry)
        send(ControlMessage{ControlMessage::StreamWindowChanged{*result.entry}});
    send(ControlMessage{ControlMessage::StreamStarted{result.info->stream}});
    checkWindow();
}

// --- Tab count, statistics, bitrate -------------------------------------------------------

void ClientSession::refreshTabCount() {
    if (!streamedWindow_ || !streamedPID_ || !streamedFrame_ || streamedWindowOnScreen_ != true)
        return;
    const std::uint32_t window = *streamedWindow_;
    const std::int64_t generation = streamGeneration_;
    runTask(
        [tabGroups = services_.tabGroups, pid = *streamedPID_, title = streamedTitle_, frame = *streamedFrame_] {
            try {
                return tabGroups->tabCount(pid, title, frame);
            } catch (const std::exception&) {
                return std::optional<std::int64_t>();
            }
        },
        [window, generation](ClientSession& self, std::optional<std::int64_t> count) {
            if (self.closed_ || !count || generation != self.streamGeneration_ || self.streamedWindow_ != window)
                return;
            self.streamedTabCount_ = *count;
        });
}

void ClientSession::statsTick() {
    if (closed_)
        return;
    reportStats();
    if (!checkedShortcuts_.empty() && checkedLayoutID_ && injector_ &&
        injector_->currentKeyboardLayoutID() != *checkedLayoutID_)
        sendUnavailableShortcuts(); // the layout changed what can be typed
    refreshTabCount();
}

void ClientSession::reportStats() {
    if (sentFrames_ < 1 && droppedFrames_ < 1)
        return; // nothing happened: no event
    HostStreamStats stats;
    stats.framesPerSecond = sentFrames_ / HostStreamStats::interval;
    stats.megabitsPerSecond =
        static_cast<double>(sentBytes_) * 8.0 / static_cast<double>(HostStreamStats::interval) / 1'000'000.0;
    stats.captureToEncodeMillis =
        sentFrames_ > 0 ? static_cast<double>(encodeNanos_) / static_cast<double>(sentFrames_) / 1'000'000.0 : 0.0;
    stats.droppedFrames = droppedFrames_;
    if (adaptiveBitrate_)
        stats.targetKbps = adaptiveBitrate_->controller.targetKbps();
    report(HostEvent{HostEvent::Stats{stats}});
    sentFrames_ = 0;
    sentBytes_ = 0;
    droppedFrames_ = 0;
    encodeNanos_ = 0;
}

void ClientSession::adjustBitrate() {
    if (closed_ || !pipeline_ || !adaptiveBitrate_)
        return;
    const std::int64_t unacknowledged = connection_->unacknowledgedBytes();
    AdaptiveBitrate& bitrate = *adaptiveBitrate_;
    if (HostLog::isEnabled(LogLevel::debug))
        HostLog::write(LogLevel::debug, "bitrate",
                       "sample pending " + std::to_string(bitrate.pendingBytes) + " unacknowledged " +
                           std::to_string(unacknowledged) + " sent " + std::to_string(bitrate.sentBytes) +
                           " dropped " + std::to_string(bitrate.droppedFrames));
    const std::optional<std::int64_t> target =
        bitrate.sample(unacknowledged, UptimeClock::fromNanos(clock_->nowNanos()));
    if (!target)
        return;
    if (const std::optional<BitrateAdjustment>& adjustment = bitrate.lastAdjustment())
        HostLog::write(LogLevel::info, "bitrate",
                       "target " + std::to_string(*target) + " kbps " + std::string(rawValue(adjustment->reason)) +
                           " pending " + std::to_string(bitrate.pendingBytes) + " B unacknowledged " +
                           std::to_string(unacknowledged) + " B");
    // The controller's ceiling is the request's bitrate; a relayed path lowers the cap further.
    std::int64_t cap = *target;
    if (streamRequest_)
        cap = PathProfilePolicy::limits(streamRequest_->bitrateKbps, streamRequest_->fps, pathPolicy_.profile).first;
    pipeline_->setBitrate(std::min(cap, *target));
}

} // namespace skarvo
