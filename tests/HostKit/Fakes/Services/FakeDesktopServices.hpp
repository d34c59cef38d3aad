// FakeDesktopServices.hpp
//
// Recording stand-ins for the window catalogue, capture pipelines, input injection, tab groups
// and the window fitter, so that session tests can list windows, run streams, lose and follow
// windows and fit them without a desktop. They are called from the task pool and from the
// session's strand; everything a test changes or reads is behind a lock or atomic, and tests
// read the rest only while the session's io_context is not running.
#pragma once

#include "HostKit/Platform/CapturePipeline.hpp"
#include "HostKit/Platform/InputInjector.hpp"
#include "HostKit/Core/SpikeError.hpp"
#include "HostKit/Platform/TabGroups.hpp"
#include "HostKit/Platform/WindowCatalog.hpp"
#include "HostKit/Platform/WindowFitter.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace skarvo {

class FakeWindowCatalog final : public WindowCatalog {
public:
    std::vector<WindowHandle> windows;   // what the desktop shows; set before the session runs
    bool failsListing = false;
    std::atomic<WindowCommandOutcome> commandOutcome{WindowCommandOutcome::done};
    std::atomic<bool> holdsCommands{false}; // commands wait while set
    std::atomic<int> commandsAsked{0};       // commands that reached the catalogue, held or not
    std::atomic<int> commandsRun{0};
    std::atomic<int> listings{0}; // window lists asked for

    // Windows missing from the window list, windows listed as off screen (on another desktop),
    // windows listed as minimised (off screen too), hidden applications.
    void setMissing(std::uint32_t windowID, bool missing) { toggle(missing_, windowID, missing); }
    void setOffScreen(std::uint32_t windowID, bool offScreen) { toggle(offScreen_, windowID, offScreen); }
    void setMinimised(std::uint32_t windowID, bool minimised) { toggle(minimised_, windowID, minimised); }
    // What the catalogue describes a listed window as from now on, while the list (and the handles
    // a session kept) still show it as it was: a title or frame that changed since.
    void redescribe(const SystemWindow& window) {
        std::lock_guard<std::mutex> guard(lock_);
        renamed_.insert_or_assign(window.id, window);
    }
    // How often the window was described so far: a stream's checks look at their window this
    // way, one check at a time, so two more descriptions mean a whole check ran after a change.
    int descriptions(std::uint32_t windowID) {
        std::lock_guard<std::mutex> guard(lock_);
        const auto found = described_.find(windowID);
        return found == described_.end() ? 0 : found->second;
    }
    void setHidden(std::int32_t pid, bool hidden) {
        std::lock_guard<std::mutex> guard(lock_);
        if (hidden)
            hidden_.insert(pid);
        else
            hidden_.erase(pid);
    }

    std::vector<WindowInfo> windowInfos(bool) override {
        ++listings;
        if (failsListing)
            throw std::runtime_error("no window server");
        std::vector<WindowInfo> infos;
        for (const WindowHandle& window : windows) {
            WindowInfo info;
            info.id = window.windowID;
            info.title = window.title;
            info.appName = window.appName;
            infos.push_back(info);
        }
        return infos;
    }
    std::vector<WindowHandle> shareableContent(bool) override {
        if (failsListing)
            throw std::runtime_error("no window server");
        return windows;
    }
    std::optional<bool> onScreenState(std::uint32_t windowID) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (missing_.count(windowID))
            return std::nullopt;
        return offScreen_.count(windowID) == 0 && minimised_.count(windowID) == 0;
    }
    std::optional<PlaneRect> bounds(std::uint32_t windowID) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (missing_.count(windowID))
            return std::nullopt;
        for (const WindowHandle& window : windows)
            if (window.windowID == windowID)
                return window.frame;
        return std::nullopt;
    }
    std::optional<SystemWindow> windowDescription(std::uint32_t windowID) override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            ++described_[windowID];
        }
        const std::optional<bool> onScreen = onScreenState(windowID);
        const std::optional<PlaneRect> frame = bounds(windowID);
        if (!onScreen || !frame)
            return std::nullopt;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (const auto renamed = renamed_.find(windowID); renamed != renamed_.end())
                return renamed->second;
        }
        bool isMinimised = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            isMinimised = minimised_.count(windowID) > 0;
        }
        for (const WindowHandle& window : windows)
            if (window.windowID == windowID)
                return SystemWindow{windowID, window.pid, window.layer, frame, *onScreen, window.title, window.appName,
                                    isMinimised};
        return std::nullopt;
    }
    std::optional<PlaneRect> locate(std::uint32_t windowID, const PlaneSize&) override { return bounds(windowID); }
    ActivationOutcome activationState(std::uint32_t windowID) override {
        const std::optional<bool> onScreen = onScreenState(windowID);
        if (!onScreen)
            return ActivationOutcome::windowGone;
        return *onScreen ? ActivationOutcome::frontmost : ActivationOutcome::notOnScreen;
    }
    bool raise(const WindowHandle& window, std::int32_t) override { return onScreenState(window.windowID).has_value(); }
    ActivationOutcome bringToFront(const WindowHandle& window) override { return activationState(window.windowID); }
    bool isApplicationHidden(std::int32_t pid) override {
        std::lock_guard<std::mutex> guard(lock_);
        return hidden_.count(pid) > 0;
    }
    WindowCommandOutcome perform(WindowCommand, std::uint32_t, std::int32_t) override { return run(); }
    WindowCommandOutcome quitApp(std::int32_t) override { return run(); }
    // A window off screen is shown from desktop 0 on desktop 1, a minimised one restored; what
    // was shown and what was put back is recorded.
    WindowShowing showForStream(const WindowHandle& window) override {
        std::lock_guard<std::mutex> guard(lock_);
        WindowShowing showing{window.windowID};
        if (offScreen_.erase(window.windowID) > 0) {
            showing.desktopLeft = 0;
            showing.desktopShown = 1;
        }
        showing.restoredWindow = minimised_.erase(window.windowID) > 0;
        shown_.push_back(showing);
        return showing;
    }
    void undoShowing(const WindowShowing& showing) override {
        std::lock_guard<std::mutex> guard(lock_);
        undone_.push_back(showing);
    }
    std::vector<WindowShowing> shown() {
        std::lock_guard<std::mutex> guard(lock_);
        return shown_;
    }
    std::vector<WindowShowing> undone() {
        std::lock_guard<std::mutex> guard(lock_);
        return undone_;
    }

private:
    void toggle(std::set<std::uint32_t>& set, std::uint32_t windowID, bool on) {
        std::lock_guard<std::mutex> guard(lock_);
        if (on)
            set.insert(windowID);
        else
            set.erase(windowID);
    }
    WindowCommandOutcome run() {
        ++commandsAsked;
        while (holdsCommands)
            std::this_thread::yield();
        ++commandsRun;
        return commandOutcome;
    }

    std::mutex lock_;
    std::set<std::uint32_t> missing_;
    std::set<std::uint32_t> offScreen_;
    std::set<std::uint32_t> minimised_;
    std::set<std::int32_t> hidden_;
    std::map<std::uint32_t, SystemWindow> renamed_;
    std::map<std::uint32_t, int> described_;
    std::vector<WindowShowing> shown_;
    std::vector<WindowShowing> undone_;
};

// A pipeline that captures nothing: the test makes it produce encoded pictures, resize or stop
// on its own through the callbacks the session gave it.
class FakeCapturePipeline final : public CapturePipeline {
public:
    explicit FakeCapturePipeline(Callbacks callbacks, std::function<void(const WindowHandle&)> beforeStart = nullptr,
                                 bool failsStart = false, bool switchesWindows = false)
        : callbacks_(std::move(callbacks)), beforeStart_(std::move(beforeStart)), failsStart_(failsStart),
          switchesWindows_(switchesWindows) {}

    HostStreamInfo start(const WindowHandle& window, const StreamRequest& request,
                         std::optional<std::int64_t> expectedFrameRate) override {
        if (beforeStart_)
            beforeStart_(window);
        if (failsStart_)
            throw SpikeError::failed("the encoder would not start");
        std::lock_guard<std::mutex> guard(lock);
        startedRequest = request;
        startedExpectedFrameRate = expectedFrameRate;
        startedWindow = window.windowID;
        started = true;
        return infoFor(window, request.codec, request.fps, request.bitrateKbps);
    }
    HostStreamInfo switchWindow(const WindowHandle& window) override {
        if (!switchesWindows_ || stopped)
            throw SpikeError::windowGone(window.windowID);
        std::lock_guard<std::mutex> guard(lock);
        switchedTo.push_back(window.windowID);
        return infoFor(window, startedRequest->codec, startedRequest->fps, startedRequest->bitrateKbps);
    }
    void stop() override { stopped = true; }
    void requestKeyframe() override { ++keyframeRequests; }
    void capFrameRate(std::int64_t cap) override { frameRateCap = cap; }
    std::optional<CaptureGeometry> latestGeometry() const override {
        std::lock_guard<std::mutex> guard(lock);
        return geometry;
    }
    void setBitrate(std::int64_t kbps) override {
        bitrate = kbps;
        std::lock_guard<std::mutex> guard(lock);
        bitrates.push_back(kbps);
    }

    // One encoded picture, numbered by this pipeline; parameter sets on keyframes.
    void produce(bool isKeyframe, std::size_t payloadBytes = 100, std::uint64_t captureNanos = 1'000,
                 std::uint64_t encodedNanos = 3'001'000) {
        VideoPacket packet;
        packet.seq = nextSeq_++;
        packet.isKeyframe = isKeyframe;
        packet.captureNanos = captureNanos;
        packet.encodedNanos = encodedNanos;
        if (isKeyframe)
            packet.parameterSets = {Bytes{0x67, 1, 2}, Bytes{0x68, 3}};
        packet.payload = Bytes(payloadBytes, static_cast<std::uint8_t>(packet.seq));
        callbacks_.onPacket(std::move(packet));
    }
    void resize(std::int64_t width, std::int64_t height) {
        HostStreamInfo info;
        {
            std::lock_guard<std::mutex> guard(lock);
            info = infoFor(WindowHandle{startedWindow, std::nullopt, {}, "", ""}, startedRequest->codec,
                           startedRequest->fps, startedRequest->bitrateKbps);
        }
        info.stream.pixelWidth = width;
        info.stream.pixelHeight = height;
        callbacks_.onResize(info);
    }
    void stopOnItsOwn(const std::string& error, CaptureStop cause = CaptureStop::failed) {
        callbacks_.onStop(error, cause);
    }

    bool isLive() const { return started && !stopped; }

    mutable std::mutex lock;
    std::optional<CaptureGeometry> geometry; // what latestGeometry answers
    std::optional<StreamRequest> startedRequest;
    std::optional<std::int64_t> startedExpectedFrameRate;
    std::uint32_t startedWindow = 0;
    std::vector<std::uint32_t> switchedTo;
    std::vector<std::int64_t> bitrates;
    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};
    std::atomic<int> keyframeRequests{0};
    std::atomic<std::int64_t> frameRateCap{0};
    std::atomic<std::int64_t> bitrate{0};

private:
    static HostStreamInfo infoFor(const WindowHandle& window, VideoCodec codec, std::int64_t fps,
                                  std::int64_t bitrateKbps) {
        HostStreamInfo info;
        info.stream = StreamInfo{window.windowID, 640, 480, codec, fps};
        info.windowTitle = window.title;
        info.appName = window.appName;
        info.bitrateKbps = bitrateKbps;
        return info;
    }

    Callbacks callbacks_;
    std::function<void(const WindowHandle&)> beforeStart_;
    bool failsStart_;
    bool switchesWindows_;
    std::uint32_t nextSeq_ = 1;
};

class FakeCapturePipelineFactory final : public CapturePipelineFactory {
public:
    std::shared_ptr<CapturePipeline> make(bool, CapturePipeline::Callbacks callbacks) override {
        std::lock_guard<std::mutex> guard(lock);
        const bool fails = failingStarts > 0;
        if (fails)
            --failingStarts;
        auto pipeline = std::make_shared<FakeCapturePipeline>(
            std::move(callbacks),
            [this](const WindowHandle&) {
                while (holdsStarts)
                    std::this_thread::yield();
            },
            fails, switchesWindows);
        pipeline->geometry = geometry;
        made.push_back(pipeline);
        return pipeline;
    }
    // Pipelines started and not stopped since.
    int live() {
        std::lock_guard<std::mutex> guard(lock);
        return static_cast<int>(std::count_if(made.begin(), made.end(), [](const auto& p) { return p->isLive(); }));
    }
    std::shared_ptr<FakeCapturePipeline> last() {
        std::lock_guard<std::mutex> guard(lock);
        return made.empty() ? nullptr : made.back();
    }
    std::size_t count() {
        std::lock_guard<std::mutex> guard(lock);
        return made.size();
    }

    std::mutex lock;
    std::vector<std::shared_ptr<FakeCapturePipeline>> made;
    int failingStarts = 0;               // the next this many pipelines fail to start
    bool switchesWindows = false;        // pipelines made from now on can switch windows in place
    std::optional<CaptureGeometry> geometry; // what pipelines made from now on report
    std::atomic<bool> holdsStarts{false}; // starts wait while set
};

class FakeInputInjector final : public InputInjector {
public:
    FakeInputInjector(std::uint32_t window, std::int32_t owner) : windowID(window), pid(owner) {}

    void apply(const InputEvent& event) override { applied.push_back(event); }
    bool refusesText(std::size_t maxBytes) override {
        askedForText.push_back(maxBytes);
        return roomForText && maxBytes > *roomForText;
    }
    // Answers at once, on the caller's thread, as a queue that was idle would answer soon.
    void deliver(const KeyCombo& combo, RouteAnswer answer) override {
        delivered.push_back(combo);
        answer(ShortcutRoute::keyEvent(8, combo.modifiers));
    }
    void unavailableShortcuts(const std::vector<KeyCombo>& combos, UnavailableAnswer answer) override {
        answer("us", combos);
    }
    void currentKeyboardLayoutID(LayoutAnswer answer) override { answer("us"); }
    void refreshFrame(bool force) override { forcedRefreshes += force ? 1 : 0; }
    void retarget(std::uint32_t window) override { windowID = window; }
    void finishQueued() override { finishesQueued = true; }

    std::uint32_t windowID;
    std::int32_t pid;
    int forcedRefreshes = 0;
    bool finishesQueued = false; // what was queued still runs once it is dropped
    std::vector<InputEvent> applied;
    std::vector<KeyCombo> delivered;
    std::optional<std::size_t> roomForText; // none: room for any text
    std::vector<std::size_t> askedForText;  // the sizes refusesText was asked about
};

class FakeInputInjectorFactory final : public InputInjectorFactory {
public:
    std::shared_ptr<InputInjector> make(std::uint32_t windowID, std::int32_t pid, const PlaneRect&,
                                        CaptureGeometryProvider geometry) override {
        last = std::make_shared<FakeInputInjector>(windowID, pid);
        lastGeometry = std::move(geometry);
        ++made;
        return last;
    }
    std::shared_ptr<FakeInputInjector> last;
    CaptureGeometryProvider lastGeometry; // what the last injector was given
    int made = 0;
};

class FakeTabGroups final : public TabGroups {
public:
    std::vector<Listed> windows(std::int32_t) override { return {}; }
    std::optional<std::pair<std::uint32_t, TabIdentification>>
    siblings(std::int32_t, std::uint32_t, bool, const PlaneRect&) override {
        ++lookupsAsked;
        while (holdsLookups)
            std::this_thread::yield();
        std::lock_guard<std::mutex> guard(lock);
        ++lookups;
        return sibling;
    }
    bool isMinimized(std::int32_t, const std::string&, const PlaneRect&) override {
        std::lock_guard<std::mutex> guard(lock);
        return minimized;
    }
    std::optional<std::int64_t> tabCount(std::int32_t, const std::string&, const PlaneRect&) override {
        std::lock_guard<std::mutex> guard(lock);
        return tabs;
    }

    std::mutex lock;
    std::optional<std::pair<std::uint32_t, TabIdentification>> sibling;
    bool minimized = false;
    std::optional<std::int64_t> tabs;
    int lookups = 0;
    std::atomic<bool> holdsLookups{false}; // sibling lookups wait while set
    std::atomic<int> lookupsAsked{0};       // sibling lookups begun, held or not
};

// Runs every request at once on the caller's thread and records it.
class FakeWindowFitter final : public WindowFitter {
public:
    struct Fit {
        std::uint32_t window;
        std::int32_t pid;
        std::string title;
        FitArea area;
    };

    void fit(std::uint32_t windowID, std::int32_t pid, const std::string& title, const FitArea& area,
             std::function<void(WindowFitState state)> completion) override {
        WindowFitState state;
        {
            std::lock_guard<std::mutex> guard(lock);
            fits.push_back({windowID, pid, title, area});
            state = outcome;
        }
        completion(state);
    }
    void restore(std::uint32_t windowID, std::function<void(bool movedBack)> completion) override {
        bool moved = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            restores.push_back(windowID);
            moved = movesBack;
        }
        completion(moved);
    }
    void move(std::uint32_t from, std::uint32_t to) override {
        std::lock_guard<std::mutex> guard(lock);
        moves.emplace_back(from, to);
    }
    void check(std::uint32_t windowID, std::function<void()> completion) override {
        bool changed = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            changed = changedOnMac.erase(windowID) > 0;
        }
        if (changed)
            completion();
    }
    void restoreAfterPreviousRun() override {}
    void restoreAll() override {}

    std::mutex lock;
    WindowFitState outcome{WindowFitState::Outcome::fitted, PlaneSize{390, 844}};
    std::set<std::uint32_t> changedOnMac; // windows the user changes; noticed at the next check
    bool movesBack = true;                // whether a restore finds the window to move back
    std::vector<Fit> fits;
    std::vector<std::uint32_t> restores;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> moves;
};

} // namespace skarvo
