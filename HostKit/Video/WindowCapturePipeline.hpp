// WindowCapturePipeline.hpp
//
// The capture pipeline of one streamed window: pictures from a WindowCaptureSource go through a
// VideoEncoder and come out as video packets, one picture at a time.
//
// Two threads of its own, each running one executor: "skarvo.capture" owns every field (the
// source, the encoder reference, the waiting and still pictures, the timers), and
// "skarvo.encode" runs only encoder calls, so a slow encode never delays capture. The pipeline
// settles:
//   - back-pressure: at most one picture in the encoder and one waiting; a newer picture
//     replaces the waiting one (the latest wins) and the replaced ones are counted as skipped;
//   - still-picture refinement: with nothing new captured the last picture is encoded again
//     until the encoder's PSNR says it is good enough or stops improving (StillRefinement);
//     a window that cannot be read (minimised) is not refined, so its pictures pause;
//   - pictures: the source's BGRA pixels are converted on the capture thread into pooled
//     pictures of the stream's size (PictureConversion, placed as pictureFit() says);
//   - resizes: a window of another size is letterboxed into the current picture size until it
//     has kept its new size for 0.3 s, then a new encoder of the new size takes over;
//   - cadence: the window is looked at on a tick of one frame interval, and also as soon as
//     its source says it changed (its change descriptor became readable), so that the first
//     change after a quiet spell is read at once; pictures stay one interval apart at least,
//     but for a repaint right after a picture of the pointer alone (GrabCadence);
//   - the geometry of the latest picture, read by input injection from any thread.
// The encoder measures a picture's PSNR only when refinement may use it. Destroying the
// pipeline stops its capture and joins both threads (its factory's pipelines are destroyed on a
// teardown thread); its callbacks only post elsewhere, so it is never destroyed on one of its
// own threads.
#pragma once

#include "HostKit/Executors/WorkerThread.hpp"
#include "HostKit/Platform/CapturePipeline.hpp"
#include "HostKit/Platform/VideoEncoder.hpp"
#include "HostKit/Platform/WindowCaptureSource.hpp"
#include "HostKit/Video/PictureConversion.hpp"
#include "StreamCore/Video/GrabCadence.hpp"
#include "StreamCore/Video/StillRefinement.hpp"
#include "StreamCore/Wire/NanosClock.hpp"

#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace skarvo {

class WindowCapturePipeline final : public CapturePipeline {
public:
    static constexpr std::chrono::milliseconds kResizeDebounce{300};

    struct Parts {
        std::shared_ptr<WindowCaptureSourceFactory> sources;
        std::shared_ptr<VideoEncoderFactory> encoders;
        std::shared_ptr<const NanosClock> clock; // the uptime clock of packet stamps
    };

    WindowCapturePipeline(bool refinesStillPictures, Callbacks callbacks, Parts parts);
    ~WindowCapturePipeline() override;

    HostStreamInfo start(const WindowHandle& window, const StreamRequest& request,
                         std::optional<std::int64_t> expectedFrameRate) override;
    HostStreamInfo switchWindow(const WindowHandle& window) override;
    void stop() override;
    void requestKeyframe() override;
    void capFrameRate(std::int64_t cap) override;
    void setBitrate(std::int64_t kbps) override;
    std::optional<CaptureGeometry> latestGeometry() const override;

    // Lets go of the callbacks at once, on the calling thread (after a callback under way has
    // returned): nothing is reported from then on. What the callbacks hold (a session's strand)
    // may be gone before a pipeline taken down elsewhere has finished going.
    void detach();

private:
    // Throws SpikeError when a window of `points` has more pixels than a source reads at once.
    static void refuseUncapturable(std::uint32_t windowID, PlaneSize points);

    struct Frame {
        VideoPicture picture;
        UptimeClock::time_point capture;
        UptimeClock::time_point delivered;
    };

    // Capture thread.
    void scheduleGrab();
    void grabNow();
    bool grab(); // whether it gave a picture
    void watchChanges();
    void awaitChange();
    void noteChanges();
    void stopWatchingChanges();
    void accept(const CapturedWindow& captured);
    void beginEncoding(const Frame& frame, int refresh);
    void encodingFinished(std::optional<double> psnr);
    void considerRefinement(std::optional<double> psnr);
    void refreshStill();
    void cancelStillRefresh();
    void checkSize(const PlaneSize& capturedSize);
    void applyPendingResize();
    void stopCapture();
    void release(std::shared_ptr<VideoEncoder> encoder);
    void logStart(const VideoEncoder& encoder) const;
    // Runs `work` on the capture thread and waits for it; rethrows what it threw. Only from
    // threads the capture thread never waits on (the session's task pool).
    template <class Work> auto onCaptureThread(Work work);
    // Calls `call` with the callbacks unless detached.
    template <class Call> void report(Call call);

    const bool refinesStillPictures_;
    std::mutex callbacksLock_;
    std::optional<Callbacks> callbacks_;
    const Parts parts_;

    std::unique_ptr<WorkerThread> capture_;
    std::unique_ptr<WorkerThread> encode_;

    // Capture thread only.
    std::unique_ptr<WindowCaptureSource> source_;
    PictureConversion conversion_;
    std::shared_ptr<VideoEncoder> encoder_;
    std::uint32_t nextSeq_ = 0;
    bool isEncoding_ = false;
    std::optional<Frame> waitingFrame_;
    std::int64_t skippedFrames_ = 0;
    std::optional<Frame> stillFrame_;
    StillRefinement refinement_;
    bool encoderReportsQuality_ = false;
    std::optional<StreamRequest> request_;
    std::int64_t bitrateKbps_ = 0;
    std::int64_t expectedFrameRate_ = 0;
    GrabCadence cadence_{std::chrono::seconds(1)};
    std::optional<HostStreamInfo> info_;
    std::optional<PlaneSize> pendingSize_;
    std::unique_ptr<asio::steady_timer> grabTimer_;
    // A copy of the source's change descriptor, closed before the source goes.
    std::unique_ptr<asio::posix::stream_descriptor> changes_;
    std::uint64_t changesGeneration_ = 0;
    std::unique_ptr<asio::steady_timer> refreshTimer_;
    std::unique_ptr<asio::steady_timer> resizeTimer_;
    bool stopReported_ = false;

    mutable std::mutex geometryLock_;
    std::optional<CaptureGeometry> latestGeometry_;
};

} // namespace skarvo
