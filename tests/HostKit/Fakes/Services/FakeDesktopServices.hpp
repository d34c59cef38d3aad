// FakeDesktopServices.hpp
//
// Recording stand-ins for the window catalogue, capture pipelines and input injection, so that
// session tests can list windows, start streams and deliver shortcuts without a desktop. They
// are called from the task pool and from the session's strand; the test reads them only while
// the session's io_context is not running, or under their lock.
#pragma once

#include "HostKit/Services/CapturePipeline.hpp"
#include "HostKit/Services/InputInjector.hpp"
#include "HostKit/Services/SpikeError.hpp"
#include "HostKit/Services/WindowCatalog.hpp"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace skarvo {

class FakeWindowCatalog final : public WindowCatalog {
public:
    std::vector<WindowHandle> windows;   // what the desktop shows
    bool failsListing = false;
    WindowCommandOutcome commandOutcome = WindowCommandOutcome::done;
    std::atomic<bool> holdsCommands{false}; // commands wait while set
    std::atomic<int> commandsRun{0};

    std::vector<WindowInfo> windowInfos(bool) override {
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
    std::optional<bool> onScreenState(std::uint32_t) override { return true; }
    std::optional<PlaneRect> bounds(std::uint32_t) override { return std::nullopt; }
    WindowCommandOutcome perform(WindowCommand, std::uint32_t, std::int32_t) override { return run(); }
    WindowCommandOutcome quitApp(std::int32_t) override { return run(); }

private:
    WindowCommandOutcome run() {
        while (holdsCommands)
            std::this_thread::yield();
        ++commandsRun;
        return commandOutcome;
    }
};

class FakeCapturePipeline final : public CapturePipeline {
public:
    HostStreamInfo start(const WindowHandle& window, const StreamRequest& request, std::int64_t bitrateKbps,
                         std::optional<std::int64_t>) override {
        std::lock_guard<std::mutex> guard(lock);
        startedRequest = request;
        HostStreamInfo info;
        info.stream = StreamInfo{window.windowID, 640, 480, request.codec, request.fps};
        info.windowTitle = window.title;
        info.appName = window.appName;
        info.scale = request.scale;
        info.bitrateKbps = bitrateKbps;
        return info;
    }
    HostStreamInfo switchWindow(const WindowHandle& window) override { throw SpikeError::windowGone(window.windowID); }
    void stop() override { stopped = true; }
    void requestKeyframe() override { ++keyframeRequests; }
    void capFrameRate(std::int64_t cap) override { frameRateCap = cap; }
    void setBitrate(std::int64_t kbps) override { bitrate = kbps; }

    std::mutex lock;
    std::optional<StreamRequest> startedRequest;
    std::atomic<bool> stopped{false};
    std::atomic<int> keyframeRequests{0};
    std::atomic<std::int64_t> frameRateCap{0};
    std::atomic<std::int64_t> bitrate{0};
};

class FakeCapturePipelineFactory final : public CapturePipelineFactory {
public:
    std::shared_ptr<CapturePipeline> make(bool, CapturePipeline::Callbacks) override {
        auto pipeline = std::make_shared<FakeCapturePipeline>();
        std::lock_guard<std::mutex> guard(lock);
        made.push_back(pipeline);
        return pipeline;
    }
    std::mutex lock;
    std::vector<std::shared_ptr<FakeCapturePipeline>> made;
};

class FakeInputInjector final : public InputInjector {
public:
    std::optional<InputEvent> sanitized(const InputEvent& event) const override { return event; }
    void apply(const InputEvent& event) override { applied.push_back(event); }
    ShortcutRoute deliver(const KeyCombo& combo) override {
        delivered.push_back(combo);
        return ShortcutRoute::keyEvent(8, combo.modifiers);
    }
    std::vector<KeyCombo> unavailableShortcuts(const std::vector<KeyCombo>& combos) override { return combos; }
    std::string currentKeyboardLayoutID() override { return "us"; }
    void refreshFrame(bool) override {}

    std::vector<InputEvent> applied;
    std::vector<KeyCombo> delivered;
};

class FakeInputInjectorFactory final : public InputInjectorFactory {
public:
    std::shared_ptr<InputInjector> make(std::uint32_t, std::int32_t, const PlaneRect&) override {
        last = std::make_shared<FakeInputInjector>();
        return last;
    }
    std::shared_ptr<FakeInputInjector> last;
};

} // namespace skarvo
