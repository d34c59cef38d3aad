// SessionStreamSupervision.cpp
//
// Watching the running stream: a resized capture, a capture that stopped, the streamed window's
// visibility and disappearance (ten times a second), following the window into the tab that took
// its place, and counting its tabs.
//
// The window check, tab following and capture restarts read the desktop, so they run on the task pool; while
// one is under way the stream's `isFollowing` keeps the window check and the capture-stop
// handling from starting another. Each carries the stream generation it began under and finishes
// quietly when the stream has moved on; a restart's pipeline stops unless the stream adopts it.
#include "HostKit/Session/SessionStream.hpp"

#include "HostKit/Executors/OnStrand.hpp"
#include "HostKit/Platform/HostLog.hpp"
#include "HostKit/Overview/OverviewCatalog.hpp"
#include "HostKit/Windows/OverviewEntry.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <utility>

namespace skarvo {
namespace {

// The streamed window as the phone's window picker describes it in `streamWindowChanged`.
OverviewWindow entryFor(const WindowHandle& window) {
    OverviewWindow entry;
    entry.id = window.windowID;
    entry.title = window.title;
    entry.appName = window.appName;
    entry.bundleID = window.bundleID;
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

void SessionStream::resized(const HostStreamInfo& info, std::int64_t generation) {
    if (isClosed() || !isCurrent(generation) || !running_)
        return;
    output_.report(HostEvent{HostEvent::StreamStarted{info}});
    // The phone sees a resize as a new stream description.
    output_.send(ControlMessage{ControlMessage::StreamStarted{info.stream}});
    running_->watch.forgetVisibility(); // so the app is told the visibility again
    checkWindow();
}

void SessionStream::captureStopped(const std::string& error, CaptureStop cause, std::int64_t generation) {
    if (isClosed())
        return;
    output_.report(HostEvent{HostEvent::CaptureStopped{error}});
    if (!isCurrent(generation) || !running_)
        return;
    if (cause == CaptureStop::windowTooLarge) {
        // A new capture of the window would have the X server make its pixmap of that size again
        // (seconds of its time) only to fail the same way: the stream ends now.
        end(StreamEnd::captureFailed);
        return;
    }
    Running& stream = *running_;
    stream.captureIsDead = true;
    if (windowControl_.isRunningCommand() || stream.isFollowing)
        return; // a follow that finishes restarts the dead capture itself
    const std::uint32_t window = stream.window;
    if (!services_.windows->onScreenState(window)) {
        followTab([this](TabFollow outcome) {
            if (outcome == TabFollow::minimized || outcome == TabFollow::gone)
                end(StreamEnd::windowClosed);
        });
        return;
    }
    const auto handle = stream.appWindows.find(window);
    if (stream.restartedCapture != window && handle != stream.appWindows.end()) {
        restartCapture(handle->second, std::nullopt, std::nullopt);
        return;
    }
    end(StreamEnd::captureFailed);
}

// --- Window check -------------------------------------------------------------------------

void SessionStream::checkWindow() {
    if (isClosed() || !running_)
        return;
    Running& stream = *running_;
    if (stream.isChecking) {
        stream.isCheckWanted = true;
        return;
    }
    stream.isChecking = true;
    const std::int64_t generation = generation_;
    anchor_.runTask(
        // Only the window's state and frame: one description, whose app the catalogue identifies
        // once per window, so the session strand never waits on the desktop ten times a second.
        [windows = services_.windows, window = stream.window, pid = stream.pid] {
            WindowCheck check;
            const auto described =
                ask("window check", [&] { return windows->windowDescription(window); }).value_or(std::nullopt);
            if (described && described->isMinimized && !described->isOnScreen) {
                // A minimised window still exists but shows nothing to stream: it goes the way of
                // a window that left the list, which a tab may have taken the place of.
                check.isMinimized = true;
            } else if (described) {
                check.onScreen = described->isOnScreen;
                check.frame = described->bounds;
            } else {
                check.isApplicationHidden =
                    ask("hidden application", [&] { return windows->isApplicationHidden(pid); }).value_or(false);
            }
            return check;
        },
        [this, serial = stream.serial, window = stream.window, generation](WindowCheck check) {
            if (!running_ || running_->serial != serial)
                return;
            Running& current = *running_;
            current.isChecking = false;
            const bool isWantedAgain = std::exchange(current.isCheckWanted, false);
            if (isClosed())
                return;
            if (isCurrent(generation) && current.window == window)
                windowChecked(check);
            if (isWantedAgain || !isCurrent(generation) || (running_ && running_->window != window))
                checkWindow(); // asked again meanwhile, or the stream moved to another window
        });
}

void SessionStream::windowChecked(const WindowCheck& check) {
    assertOnStrand(anchor_.strand());
    if (!running_)
        return;
    Running& stream = *running_;
    const std::uint32_t window = stream.window;
    if (check.onScreen) {
        if (check.frame)
            stream.frame = *check.frame;
        if (const std::optional<bool> changed = stream.watch.seen(*check.onScreen))
            output_.report(HostEvent{HostEvent::WindowVisibilityChanged{*changed}});
        if (*check.onScreen && windowControl_.isFitted(window))
            windowControl_.checkFitted(window);
        return;
    }

    if (windowControl_.isRunningCommand() || stream.isFollowing)
        return; // the command or the follow decides what became of the window
    if (check.isApplicationHidden) {
        // A hidden application's windows leave the list but still exist: keep streaming.
        if (const std::optional<bool> changed = stream.watch.hiddenWithApplication())
            output_.report(HostEvent{HostEvent::WindowVisibilityChanged{*changed}});
        return;
    }
    const UptimeClock::time_point since = stream.watch.missing(uptime());
    followTab([this, since, isMinimized = check.isMinimized](TabFollow outcome) {
        // The catalogue already saw the window minimised; no tab took its place.
        if (outcome == TabFollow::gone && isMinimized)
            outcome = TabFollow::minimized;
        stillMissing(outcome, since);
    });
}

void SessionStream::stillMissing(TabFollow outcome, UptimeClock::time_point since) {
    if (outcome != TabFollow::minimized && outcome != TabFollow::gone)
        return;
    switch (WindowWatch::stillMissing(outcome == TabFollow::minimized, since, uptime())) {
    case WindowWatch::Missing::minimized: end(StreamEnd::windowMinimized); return;
    case WindowWatch::Missing::closed: end(StreamEnd::windowClosed); return;
    case WindowWatch::Missing::lookAgain: return; // the next check looks again
    }
}

// --- Tab following ------------------------------------------------------------------------

bool SessionStream::followTab(std::function<void(TabFollow outcome)> then) {
    if (!running_)
        return false;
    Running& stream = *running_;
    stream.isFollowing = true;
    struct Followed {
        std::optional<FollowedTab> tab;
        bool isMinimized = false;
    };
    TabSearch search{stream.window, stream.pid,          stream.frame, stream.title,
                     stream.appWindows, stream.captureIsDead, stream.tabCount > 1};
    const std::int64_t generation = generation_;
    const std::int64_t serial = stream.serial;
    anchor_.runTask(
        [tabGroups = services_.tabGroups, windows = services_.windows, displays = services_.displays,
         pipeline = stream.pipeline,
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
            // The display showing most of the window, as the overview's list names it.
            if (displays)
                entry.displayID = OverviewCatalog::display(
                    PlaneRect{double(entry.x), double(entry.y), double(entry.width), double(entry.height)},
                    OverviewCatalog::overviewDisplays(*displays));
            FollowedTab tab{*handle, std::nullopt, std::move(entry), sibling->second};
            if (!search.captureIsDead)
                tab.info = ask("capture switch", [&] { return pipeline->switchWindow(*handle); });
            followed.tab = std::move(tab);
            return followed;
        },
        [this, window = stream.window, generation, serial, then = std::move(then)](Followed followed) {
            if (running_ && running_->serial == serial)
                running_->isFollowing = false;
            if (isClosed())
                return;
            if (!isCurrent(generation) || !running_ || running_->window != window) {
                then(TabFollow::stale);
                return;
            }
            if (!followed.tab) {
                then(followed.isMinimized ? TabFollow::minimized : TabFollow::gone);
                return;
            }
            adoptFollowedTab(*followed.tab);
            then(TabFollow::followed);
        });
    return true;
}

void SessionStream::adoptFollowedTab(const FollowedTab& tab) {
    Running& stream = *running_;
    if (!tab.info || stream.captureIsDead) {
        restartCapture(tab.window, tab.entry, tab.identification);
        return;
    }
    // The running capture already shows the sibling; the pipeline and the request stay.
    const std::uint32_t window = tab.window.windowID;
    stream.adopt(tab.window, tab.info->windowTitle);
    runFitCommands(windowControl_.fitting().streamFollowed(window));
    stream.tabCount = static_cast<std::int64_t>(tab.entry.tabTitles.size());
    if (stream.injector) {
        stream.injector->retarget(window);
        stream.injector->refreshFrame(true);
    }
    output_.report(HostEvent{HostEvent::StreamFollowedTab{*tab.info, tab.identification}});
    output_.send(ControlMessage{ControlMessage::StreamWindowChanged{tab.entry}});
    checkWindow();
}

// --- Capture restart ----------------------------------------------------------------------

void SessionStream::restartCapture(const WindowHandle& window, std::optional<OverviewWindow> entry,
                                   std::optional<TabIdentification> identification) {
    ++generation_;
    const std::int64_t generation = generation_;
    std::shared_ptr<CapturePipeline> pipeline = makePipeline(generation);
    running_->restartedCapture = window.windowID;
    running_->isFollowing = true;
    // From here on a stop of this generation is the new capture's: the old one's reports are stale.
    running_->captureIsDead = false;
    StreamRequest request = running_->request;
    request.windowID = window.windowID;
    anchor_.runTask(
        [result = RestartResult{generation, StartingPipeline(std::move(pipeline)), std::nullopt, request, window,
                                std::move(entry), identification},
         expected = expectedFrameRate()]() mutable {
            result.info = ask("capture restart",
                              [&] { return result.pipeline->start(result.window, result.request, expected); });
            return std::move(result);
        },
        // A restart whose session has gone never gets here: its pipeline stops as it is dropped.
        [this](RestartResult result) { captureRestarted(std::move(result)); });
}

void SessionStream::captureRestarted(RestartResult result) {
    if (isClosed() || !isCurrent(result.generation) || !running_)
        return; // stale: the pipeline stops as the result is dropped
    Running& stream = *running_;
    stream.isFollowing = false;
    // A new capture that stopped before it was taken on (its stop waited for the restart to
    // finish) ends the stream as one that failed to start would: it was restarted once already.
    if (!result.info || stream.captureIsDead) {
        end(StreamEnd::captureFailed); // stops the old pipeline with the stream
        return;
    }
    stream.replacePipeline(result.pipeline.adopt(), result.request);
    if (stream.bitrate)
        stream.pipeline->setBitrate(stream.bitrate->controller.targetKbps());
    applyPathLimits();
    stream.adopt(result.window, result.info->windowTitle);
    runFitCommands(windowControl_.fitting().streamFollowed(result.window.windowID));
    if (result.entry)
        stream.tabCount = static_cast<std::int64_t>(result.entry->tabTitles.size());
    stream.injector = makeInjector(result.window, stream.pid);
    gate_.reopen();
    if (result.identification)
        output_.report(HostEvent{HostEvent::StreamFollowedTab{*result.info, *result.identification}});
    if (result.entry)
        output_.send(ControlMessage{ControlMessage::StreamWindowChanged{*result.entry}});
    output_.send(ControlMessage{ControlMessage::StreamStarted{result.info->stream}});
    checkWindow();
}

// --- Tab count, statistics, bitrate -------------------------------------------------------

void SessionStream::refreshTabCount() {
    if (!running_ || running_->watch.toldVisibility() != true)
        return;
    const Running& stream = *running_;
    const std::uint32_t window = stream.window;
    const std::int64_t generation = generation_;
    anchor_.runTask(
        [tabGroups = services_.tabGroups, pid = stream.pid, title = stream.title, frame = stream.frame] {
            return ask("tab count", [&] { return tabGroups->tabCount(pid, title, frame); }).value_or(std::nullopt);
        },
        [this, window, generation](std::optional<std::int64_t> count) {
            if (isClosed() || !count || !isCurrent(generation) || !running_ || running_->window != window)
                return;
            running_->tabCount = *count;
        });
}

} // namespace skarvo
