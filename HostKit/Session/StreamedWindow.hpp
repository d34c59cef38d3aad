// StreamedWindow.hpp
//
// Everything about the stream that runs: the window and its application, the request it was
// started with, the capture pipeline and input injector, the window watch, the tab-follow state,
// the video statistics and the bitrate adaptation with their timers. A session holds one while a
// capture runs; stopping the stream is destroying it, which stops the pipeline, releases the keys
// the phone still held (with the injector) and cancels its timers, so nothing of one stream can
// leak into the next.
#pragma once

#include "HostKit/Platform/CapturePipeline.hpp"
#include "HostKit/Platform/InputInjector.hpp"
#include "HostKit/Platform/WindowHandle.hpp"
#include "HostKit/Session/StrandTimer.hpp"
#include "StreamCore/Messages/StreamRequest.hpp"
#include "StreamCore/Stream/AdaptiveBitrate.hpp"
#include "StreamCore/Stream/WindowWatch.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace skarvo {

// Counted between two statistics reports.
struct VideoCounters {
    std::int64_t sentFrames = 0;
    std::int64_t sentBytes = 0;
    std::int64_t droppedFrames = 0;
    std::uint64_t encodeNanos = 0;
};

class StreamedWindow {
public:
    using Strand = StrandTimer::Strand;

    // `serial` names this stream among the session's streams (video sends that complete after it
    // ended must not count against the next one). The timers tick only while `owner` lives.
    StreamedWindow(std::int64_t serial, StreamRequest request, std::shared_ptr<CapturePipeline> pipeline,
                   std::shared_ptr<InputInjector> injector, const WindowHandle& window, std::string title,
                   std::map<std::uint32_t, WindowHandle> appWindows, const Strand& strand, std::weak_ptr<void> owner);
    StreamedWindow(const StreamedWindow&) = delete;
    StreamedWindow& operator=(const StreamedWindow&) = delete;
    // Stops the pipeline and releases the injector.
    ~StreamedWindow();

    // The running capture now shows `window` (a followed tab or a restarted capture).
    void adopt(const WindowHandle& window, std::string title);
    // A restarted capture takes over from the current one, which stops.
    void replacePipeline(std::shared_ptr<CapturePipeline> pipeline, StreamRequest request);
    // Reads the current pipeline's geometry from any thread, without keeping the pipeline alive;
    // an injector is made again with each new pipeline.
    CaptureGeometryProvider geometryProvider() const;

    const std::int64_t serial;
    StreamRequest request;
    std::shared_ptr<CapturePipeline> pipeline;
    std::shared_ptr<InputInjector> injector;
    std::uint32_t window = 0;
    std::int32_t pid = 0;
    PlaneRect frame;
    std::string title;
    std::map<std::uint32_t, WindowHandle> appWindows; // the application's windows, for a tab follow
    WindowWatch watch;
    bool isFollowing = false;                       // a tab follow or capture restart runs
    bool captureIsDead = false;
    std::optional<std::uint32_t> restartedCapture;  // at most one restart per window
    std::int64_t tabCount = 0;
    std::optional<std::string> checkedLayoutID;     // the keyboard layout the shortcuts were checked for
    std::optional<AdaptiveBitrate> bitrate;         // only with adaptation
    VideoCounters counters;
    StrandTimer statsTimer;
    StrandTimer bitrateTimer;
    StrandTimer windowCheckTimer;
};

} // namespace skarvo
