// CapturePipeline.hpp
//
// The capture and encoder of one window, as a session drives it. A session holds at most one
// running pipeline (two while a capture restart is under way). The callbacks run on the
// capture's own threads; the session hops each to its strand. `start` and `switchWindow` block
// and are called only from the task pool, never from a strand.
#pragma once

#include "HostKit/Core/CaptureGeometry.hpp"
#include "HostKit/Core/HostStreamInfo.hpp"
#include "HostKit/Platform/WindowHandle.hpp"
#include "StreamCore/Messages/StreamRequest.hpp"
#include "StreamCore/Wire/VideoPacket.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace skarvo {

// Why a capture stopped on its own: a window that grew past what can be captured cannot be
// captured again as it is, whereas another failure (the window's pixmap lost, the display
// connection broken) may pass with a new capture.
enum class CaptureStop { failed, windowTooLarge };

class CapturePipeline {
public:
    struct Callbacks {
        std::function<void(VideoPacket packet)> onPacket;                   // every encoded picture
        std::function<void(HostStreamInfo info)> onResize;                  // the captured size changed
        std::function<void(std::string error, CaptureStop cause)> onStop;   // the capture stopped on its own
    };

    // Destroying a pipeline stops its capture and encoder: whoever drops the last reference to a
    // started pipeline, the window is no longer captured.
    virtual ~CapturePipeline() = default;

    // Starts capturing and encoding the window at the request's rate and bitrate (bounded by
    // the session already; later bitrates arrive through setBitrate). Throws SpikeError
    // (windowGone when the window is not there, encoder when no encoder opens) or any other
    // exception for other failures. A start that threw may have left capture running: its owner
    // stops or drops the pipeline.
    virtual HostStreamInfo start(const WindowHandle& window, const StreamRequest& request,
                                 std::optional<std::int64_t> expectedFrameRate) = 0;
    // Makes the running capture show another window. Throws SpikeError::windowGone when no
    // capture runs.
    virtual HostStreamInfo switchWindow(const WindowHandle& window) = 0;
    // Ends capture and encoder; returns at once.
    virtual void stop() = 0;
    // The next encoded picture is a keyframe; returns at once.
    virtual void requestKeyframe() = 0;
    virtual void capFrameRate(std::int64_t cap) = 0;
    // The encoder's average bitrate from now on, as given (not clamped); returns at once.
    virtual void setBitrate(std::int64_t kbps) = 0;
    // The geometry of the last accepted picture; nothing before the first. Any thread.
    virtual std::optional<CaptureGeometry> latestGeometry() const = 0;
};

// Makes pipelines; one per stream start and per capture restart. Nothing is captured until
// start().
class CapturePipelineFactory {
public:
    virtual ~CapturePipelineFactory() = default;
    virtual std::shared_ptr<CapturePipeline> make(bool refinesStillPictures, CapturePipeline::Callbacks callbacks) = 0;
};

} // namespace skarvo
