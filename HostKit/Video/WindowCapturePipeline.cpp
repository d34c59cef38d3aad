// WindowCapturePipeline.cpp
#include "HostKit/Video/WindowCapturePipeline.hpp"

#include "HostKit/Core/SpikeError.hpp"
#include "HostKit/Platform/HostLog.hpp"
#include "HostKit/Video/PictureFit.hpp"

#include <asio/post.hpp>

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <future>
#include <utility>

namespace skarvo {

namespace {

const char* codecName(VideoCodec codec) {
    switch (codec) {
    case VideoCodec::h264: return "h264";
    case VideoCodec::hevc: return "hevc";
    }
    // Reached only by a value outside the enum; it keeps the function returning a valid string.
    return "h264";
}

// Fractional milliseconds for the debug line: 1,500 microseconds give 1.5.
double millisBetween(UptimeClock::time_point from, UptimeClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

// Runs the work on the capture thread and blocks until it is done; its result, or the exception it
// threw, comes back through the future. It must not be called from the capture thread itself,
// which would wait for a task queued behind it.
template <class Work> auto WindowCapturePipeline::onCaptureThread(Work work) {
    using Result = decltype(work());
    std::packaged_task<Result()> task(std::move(work));
    std::future<Result> result = task.get_future();
    asio::post(capture_->executor(), [&task] { task(); });
    return result.get();
}

// The lock is held during the call, so once detach() has returned no callback is running and none
// will start. For the same reason a callback must not call detach() itself: it would wait for its
// own lock.
template <class Call> void WindowCapturePipeline::report(Call call) {
    const std::lock_guard<std::mutex> guard(callbacksLock_);
    if (callbacks_)
        call(*callbacks_);
}

void WindowCapturePipeline::detach() {
    // Declared outside the guarded block so that the callbacks, and whatever they hold, are
    // destroyed after the lock is released.
    std::optional<Callbacks> dropped;
    {
        const std::lock_guard<std::mutex> guard(callbacksLock_);
        dropped.swap(callbacks_);
    }
}

WindowCapturePipeline::WindowCapturePipeline(bool refinesStillPictures, Callbacks callbacks, Parts parts)
    : refinesStillPictures_(refinesStillPictures), callbacks_(std::move(callbacks)), parts_(std::move(parts)),
      capture_(std::make_unique<WorkerThread>("skarvo.capture")), encode_(std::make_unique<WorkerThread>("skarvo.encode")) {
    // The timers share the capture executor, so their handlers run on the thread that owns the
    // source and the rest of the capture state, which therefore needs no lock.
    grabTimer_ = std::make_unique<asio::steady_timer>(capture_->executor());
    refreshTimer_ = std::make_unique<asio::steady_timer>(capture_->executor());
    resizeTimer_ = std::make_unique<asio::steady_timer>(capture_->executor());
}

WindowCapturePipeline::~WindowCapturePipeline() {
    // The capture stops first, on its own thread (the source's display connection lives there);
    // then the encodes in flight finish, and what they post back finds nothing to do.
    onCaptureThread([this] {
        // Needs the encode worker still alive, since the encoder's release is posted to it.
        stopCapture();
        // The timers belong to the capture executor and must go before it.
        grabTimer_.reset();
        refreshTimer_.reset();
        resizeTimer_.reset();
    });
    // The encode worker goes first: its last task posts encodingFinished() to the capture
    // executor, which must still exist then.
    encode_.reset();
    capture_.reset();
}

// --- Operations ---------------------------------------------------------------------------

void WindowCapturePipeline::refuseUncapturable(std::uint32_t windowID, PlaneSize points) {
    // Four bytes per BGRA pixel: 8,000 × 5,000 points need 160,000,000 bytes. A window of exactly
    // the limit is allowed. The product is taken in doubles, so a huge size cannot overflow an
    // integer.
    if (points.width * points.height * 4 <= static_cast<double>(WindowCaptureSource::kMaxReadBytes))
        return;
    throw SpikeError::tooLarge(windowID, std::llround(points.width), std::llround(points.height),
                               WindowCaptureSource::kMaxReadBytes);
}

// Everything that can refuse the stream (the size checks, opening the source, making the encoder)
// works on locals first, so a throw there leaves the members untouched and reaches the caller
// through onCaptureThread().
HostStreamInfo WindowCapturePipeline::start(const WindowHandle& window, const StreamRequest& request,
                                            std::optional<std::int64_t> expectedFrameRate) {
    const std::int64_t fps = std::clamp(request.fps, StreamRequest::minFps, StreamRequest::maxFps);
    const std::int64_t kbps =
        std::clamp(request.bitrateKbps, StreamRequest::minBitrateKbps, StreamRequest::maxBitrateKbps);
    // Without an expected rate the encoder is told to expect the full, already clamped one.
    const std::int64_t expected = expectedFrameRate.value_or(fps);
    return onCaptureThread([&]() -> HostStreamInfo {
        // A window of more pixels than a source reads at once cannot give a single picture: the
        // start fails as such, by the size the window was listed with before anything asks the
        // X server to follow it, and by its size now once it is followed.
        refuseUncapturable(window.windowID, PlaneSize{std::max(0.0, window.frame.width), std::max(0.0, window.frame.height)});
        // One pixel per point whatever the scale asked for: X11 has no backing scale.
        std::unique_ptr<WindowCaptureSource> source = parts_.sources->make();
        const PlaneSize points = source->open(window);
        refuseUncapturable(window.windowID, points);
        const PictureSize size = pixelSize(points, 1.0);
        std::shared_ptr<VideoEncoder> encoder = parts_.encoders->make(size, request.codec, fps, expected, kbps,
                                                                      refinesStillPictures_); // throws; nothing stored

        HostStreamInfo info;
        info.stream = StreamInfo{window.windowID, size.width, size.height, request.codec, fps};
        info.windowTitle = window.title;
        info.appName = window.appName;
        // The scale is only echoed back; the picture size above was worked out with 1.0.
        info.scale = request.scale;
        info.bitrateKbps = kbps;
        info.usesLowLatencyRateControl = encoder->usesLowLatencyRateControl();
        logStart(*encoder);

        // The members are set before the first grab is scheduled, because the handlers take an
        // empty source_, encoder_ or info_ as a stream that is not running.
        source_ = std::move(source);
        encoder_ = std::move(encoder);
        // Keeps the clamped values, not those asked for; capFrameRate() and a later resize start
        // from them.
        request_ = StreamRequest{window.windowID, fps, kbps, request.codec, request.scale};
        bitrateKbps_ = kbps;
        expectedFrameRate_ = expected;
        // The interval is a whole number of nanoseconds: 60 frames per second give 16,666,666.
        cadence_ = GrabCadence(std::chrono::nanoseconds(std::chrono::seconds(1)) / fps);
        info_ = info;
        cadence_.start(asio::steady_timer::clock_type::now());
        grabTimer_->expires_at(cadence_.next());
        scheduleGrab();
        watchChanges();
        return info;
    });
}

// Keeps the encoder and the picture size. If the new window's size differs, its pictures are
// letterboxed by accept() until the resize debounce has run. Throws when the stream has not
// started or has stopped.
HostStreamInfo WindowCapturePipeline::switchWindow(const WindowHandle& window) {
    return onCaptureThread([&]() -> HostStreamInfo {
        if (!source_ || !info_)
            throw SpikeError::windowGone(window.windowID);
        // The source may read the new window through another connection.
        stopWatchingChanges();
        try {
            source_->switchWindow(window);
        } catch (...) {
            // The watch was taken down above, so a failed switch must set it up again. The stream
            // information is not touched and still names the old window.
            watchChanges();
            throw;
        }
        watchChanges();
        info_->stream.windowID = window.windowID;
        info_->windowTitle = window.title;
        info_->appName = window.appName;
        // The next packet then does not depend on pictures of the window before.
        if (encoder_)
            encoder_->requestKeyframe();
        return *info_;
    });
}

// Returns before the capture has ended, and onStop is not called for it: only a failed grab
// reports that.
void WindowCapturePipeline::stop() {
    asio::post(capture_->executor(), [this] { stopCapture(); });
}

void WindowCapturePipeline::requestKeyframe() {
    // Posted because encoder_ belongs to the capture thread. The encoder must accept this call
    // while encode() runs on the encode thread.
    asio::post(capture_->executor(), [this] {
        if (encoder_)
            encoder_->requestKeyframe();
    });
}

void WindowCapturePipeline::capFrameRate(std::int64_t cap) {
    asio::post(capture_->executor(), [this, cap] {
        if (!source_ || !request_)
            return;
        // A cap only lowers the rate: a 60 fps stream capped at 30 runs at 30, capped at 120 stays
        // at 60, and a cap of 0 gives 1, which keeps the division below valid. The encoder is not
        // told.
        const std::int64_t fps = std::max<std::int64_t>(1, std::min(request_->fps, cap));
        cadence_.setInterval(std::chrono::nanoseconds(std::chrono::seconds(1)) / fps);
    });
}

void WindowCapturePipeline::setBitrate(std::int64_t kbps) {
    asio::post(capture_->executor(), [this, kbps] {
        if (kbps == bitrateKbps_ || !encoder_)
            return;
        // Stored at once, so an encoder made by a resize starts at this rate.
        bitrateKbps_ = kbps;
        // Goes through the encode thread so that the rate changes between two encodes. The task
        // holds its own reference, so a resize or stop meanwhile cannot destroy the encoder under
        // it.
        asio::post(encode_->executor(), [encoder = encoder_, kbps] { encoder->setBitrate(kbps); });
    });
}

std::optional<CaptureGeometry> WindowCapturePipeline::latestGeometry() const {
    // The one piece of capture state read from other threads, hence its own lock. It is empty
    // until a first picture is accepted, and stopping does not clear it.
    const std::lock_guard<std::mutex> guard(geometryLock_);
    return latestGeometry_;
}

// --- Capture ------------------------------------------------------------------------------

void WindowCapturePipeline::scheduleGrab() {
    grabTimer_->async_wait([this](std::error_code error) {
        // A cancelled or moved timer ends this wait with an error. The source is checked as well
        // because a wait that had already completed still runs its handler after stopCapture().
        if (!error && source_)
            grabNow();
    });
}

// One turn of the capture loop: hold back a lone pointer move or take a picture, then arm the
// timer again. Apart from a failed grab, each path must end in scheduleGrab(), or the timer stops
// driving the stream.
void WindowCapturePipeline::grabNow() {
    const auto began = asio::steady_timer::clock_type::now();
    if (cadence_.mayHoldPointerAlone() && source_->onlyPointerChanged()) {
        // The press that usually follows a pointer move is still on its way to the window.
        cadence_.heldPointerAlone(began);
        grabTimer_->expires_at(cadence_.next());
        scheduleGrab();
        return;
    }
    // Nothing noticed but what the pointer did: a picture now shows the pointer alone, and the
    // window's repaint that may follow it at once is not held back a whole interval.
    const bool pointerAlone = !source_->hasChanged();
    const bool picture = grab();
    // A grab that failed has stopped the capture, so the timer must stay off.
    if (!source_)
        return;
    cadence_.grabbed(began, picture, pointerAlone);
    // A change that came in while the window was read is in the source's queue already and
    // makes its descriptor readable no more.
    if (source_->hasChanged())
        cadence_.changed(asio::steady_timer::clock_type::now());
    grabTimer_->expires_at(cadence_.next());
    scheduleGrab();
}

// Returns true when the window gave a picture, false when there was none or the source failed. A
// failure ends the capture here, before it is reported.
bool WindowCapturePipeline::grab() {
    std::optional<CapturedWindow> captured;
    try {
        captured = source_->grab();
    } catch (const std::exception& error) {
        // A window that has grown past the read limit gets a cause of its own, so the receiver can
        // tell it from other failures.
        const auto* spike = dynamic_cast<const SpikeError*>(&error);
        const CaptureStop cause =
            spike && spike->kind() == SpikeError::Kind::tooLarge ? CaptureStop::windowTooLarge : CaptureStop::failed;
        const std::string reason = error.what();
        stopCapture();
        // At most one onStop in the pipeline's life.
        if (!stopReported_) {
            stopReported_ = true;
            report([&](const Callbacks& callbacks) {
                if (callbacks.onStop)
                    callbacks.onStop(reason, cause);
            });
        }
        return false;
    }
    if (captured) {
        accept(*captured);
        return true;
    }
    // A minimised window's last picture is not what the phone should keep sharpening: the
    // stream pauses until the window shows again and a new picture restarts refinement.
    if (source_->isHidden() && stillFrame_) {
        // Without a still frame, neither an encode now finishing nor a refresh already due can
        // start another refinement.
        cancelStillRefresh();
        stillFrame_.reset();
    }
    return false;
}

void WindowCapturePipeline::watchChanges() {
    stopWatchingChanges();
    // A negative descriptor means the source cannot signal changes, and the timer alone drives the
    // grabs. The same holds if copying the descriptor fails.
    const int descriptor = source_ ? source_->changeDescriptor() : -1;
    if (descriptor < 0)
        return; // the tick alone
    // A copy, so that closing ours never closes the source's.
    const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return;
    // The stream descriptor owns the copy and closes it in stopWatchingChanges().
    changes_ = std::make_unique<asio::posix::stream_descriptor>(capture_->executor(), copy);
    awaitChange();
}

void WindowCapturePipeline::awaitChange() {
    // A wait that completed just before its descriptor was closed and replaced is not the new
    // descriptor's: its generation tells.
    changes_->async_wait(asio::posix::stream_descriptor::wait_read, [this, generation = changesGeneration_](std::error_code error) {
        if (error || !source_ || !changes_ || generation != changesGeneration_)
            return;
        // One wait reports one readiness, so the changes are taken in first and the wait is then
        // started again.
        noteChanges();
        if (changes_ && generation == changesGeneration_)
            awaitChange();
    });
}

// Brings the next grab forward when the cadence says a change allows it. Moving the expiry cancels
// a pending wait, whose handler then does nothing, so a new one is scheduled; when none was
// pending, a second one would double the grabs.
void WindowCapturePipeline::noteChanges() {
    if (!source_->hasChanged() || !cadence_.changed(asio::steady_timer::clock_type::now()))
        return;
    // Nothing cancelled: the tick's wait has completed and its grab is on its way; it takes the
    // new time as its own.
    if (grabTimer_->expires_at(cadence_.next()) > 0)
        scheduleGrab();
}

void WindowCapturePipeline::stopWatchingChanges() {
    if (!changes_)
        return;
    std::error_code ignored;
    changes_->close(ignored); // a wait under way ends aborted
    changes_.reset();
    // Makes handlers of the closed descriptor that are already queued recognise themselves as
    // outdated.
    ++changesGeneration_;
}

void WindowCapturePipeline::accept(const CapturedWindow& captured) {
    if (!encoder_ || !info_)
        return;
    // The stream's size, not the window's: a picture must match its encoder even while the window
    // is being resized.
    const PictureSize size{info_->stream.pixelWidth, info_->stream.pixelHeight};
    {
        const std::lock_guard<std::mutex> guard(geometryLock_);
        latestGeometry_ = CaptureGeometry{pictureFit(captured.pixels.size, size).box.content, captured.points};
    }
    checkSize(captured.points);
    // The last member is read after the conversion, since braces evaluate from left to right, so
    // the logged delivery time includes scaling and conversion.
    Frame frame{conversion_.convert(captured.pixels, size), captured.capture, parts_.clock->now()};
    cancelStillRefresh();
    if (isEncoding_) {
        // Only the newest picture waits. If three arrive during one encode, the first two are
        // dropped and the third goes out with a skipped count of 2.
        if (waitingFrame_)
            ++skippedFrames_;
        waitingFrame_ = std::move(frame);
        return;
    }
    beginEncoding(frame, 0);
}

// Hands one frame to the encode thread; at most one is there at a time. A refresh of 0 marks a new
// picture, which becomes the still frame and restarts refinement; a higher number is a repeat of
// the still frame and leaves both alone.
void WindowCapturePipeline::beginEncoding(const Frame& frame, int refresh) {
    isEncoding_ = true;
    if (refresh == 0) {
        stillFrame_ = frame;
        refinement_.restart();
    }
    // Numbered before encoding, so a frame the encoder returns nothing for leaves a gap in the
    // sequence.
    const std::uint32_t seq = nextSeq_++;
    const std::int64_t skipped = skippedFrames_;
    skippedFrames_ = 0;
    // The task holds its own reference to the encoder, so a resize or stop during the encode does
    // not end it early.
    asio::post(encode_->executor(), [this, encoder = encoder_, frame, seq, skipped, refresh] {
        const UptimeClock::time_point encodeStart = parts_.clock->now();
        const std::uint64_t captureNanos = UptimeClock::nanosOf(frame.capture);
        std::optional<EncodedFrame> encoded = encoder->encode(frame.picture, captureNanos, refinesStillPictures_);
        std::optional<double> psnr;
        if (encoded) {
            const UptimeClock::time_point encodedAt = parts_.clock->now();
            psnr = encoded->lumaPSNR;
            VideoPacket packet;
            packet.seq = seq;
            packet.isKeyframe = encoded->isKeyframe;
            packet.codec = encoder->codec();
            packet.captureNanos = captureNanos;
            packet.encodedNanos = UptimeClock::nanosOf(encodedAt);
            packet.parameterSets = std::move(encoded->parameterSets);
            packet.payload = std::move(encoded->payload);
            // Runs on the encode thread with the callbacks' lock held, so a slow receiver delays
            // the next encode and detach().
            report([&](const Callbacks& callbacks) {
                if (callbacks.onPacket)
                    callbacks.onPacket(std::move(packet));
            });
            if (HostLog::isEnabled(LogLevel::debug)) {
                char line[320];
                std::snprintf(line, sizeof line,
                              "frame %" PRIu32 " delivery %f wait %f encode %f total %f skipped %" PRId64
                              " pts %" PRIu64 " psnr %.2f refresh %d",
                              seq, millisBetween(frame.capture, frame.delivered),
                              millisBetween(frame.delivered, encodeStart), millisBetween(encodeStart, encodedAt),
                              millisBetween(frame.capture, encodedAt), skipped, captureNanos,
                              psnr.value_or(0.0), refresh);
                HostLog::write(LogLevel::debug, "pipeline", line);
            }
        }
        // Posted even when nothing was encoded: otherwise isEncoding_ would stay set and each
        // later frame would only replace the waiting one.
        asio::post(capture_->executor(), [this, psnr] { encodingFinished(psnr); });
    });
}

void WindowCapturePipeline::encodingFinished(std::optional<double> psnr) {
    // Stays set once the encoder has given a measurement, so a later frame without one does not
    // end refinement.
    if (psnr)
        encoderReportsQuality_ = true;
    if (waitingFrame_ && encoder_) {
        // isEncoding_ stays true on this path, as the encode thread goes straight on to the
        // waiting frame. Refinement is considered only when nothing waits.
        Frame next = std::move(*waitingFrame_);
        waitingFrame_.reset();
        beginEncoding(next, 0);
        return;
    }
    isEncoding_ = false;
    considerRefinement(psnr);
}

// --- Still-picture refinement -------------------------------------------------------------

void WindowCapturePipeline::considerRefinement(std::optional<double> psnr) {
    // An encoder that has never reported a quality is not refined: there would be nothing to judge
    // the still picture by.
    if (!refinesStillPictures_ || !encoderReportsQuality_ || !stillFrame_ || !encoder_)
        return;
    const std::optional<std::chrono::nanoseconds> delay = refinement_.next(psnr, request_ ? request_->fps : 60);
    if (!delay)
        return;
    // Setting the expiry also cancels an earlier refresh wait, so only one is pending.
    refreshTimer_->expires_after(*delay);
    refreshTimer_->async_wait([this](std::error_code error) {
        if (!error)
            refreshStill();
    });
}

void WindowCapturePipeline::refreshStill() {
    // Checked again because cancelling does not recall a handler already queued: a new picture may
    // have come in since.
    if (isEncoding_ || waitingFrame_ || !stillFrame_ || !encoder_)
        return;
    // Counted before refreshes() is read below: a 0 there would make beginEncoding() take the
    // repeat for a new picture and restart refinement.
    refinement_.refreshed();
    const UptimeClock::time_point now = parts_.clock->now();
    // Shows the same pixels with the present time, so the repeat's timestamp does not fall back to
    // that of the first showing.
    Frame frame{stillFrame_->picture, now, now};
    beginEncoding(frame, refinement_.refreshes());
}

void WindowCapturePipeline::cancelStillRefresh() { refreshTimer_->cancel(); }

// --- Resize -------------------------------------------------------------------------------

void WindowCapturePipeline::checkSize(const PlaneSize& capturedSize) {
    if (!info_)
        return;
    // Compared as rounded pixel sizes, so an odd extra column or row is no resize: a 1281 × 721
    // window still matches a 1280 × 720 stream.
    if (pixelSize(capturedSize, 1.0) == PictureSize{info_->stream.pixelWidth, info_->stream.pixelHeight}) {
        pendingSize_.reset(); // back to the current size: a pending resize is called off
        return;
    }
    // The timer is not restarted by further sizes; they only replace the one to apply. A window
    // dragged without pause therefore gets a new stream size after each debounce, not only at the
    // end.
    const bool wasPending = pendingSize_.has_value();
    pendingSize_ = capturedSize;
    if (wasPending)
        return;
    resizeTimer_->expires_after(kResizeDebounce);
    resizeTimer_->async_wait([this](std::error_code error) {
        if (!error)
            applyPendingResize();
    });
}

void WindowCapturePipeline::applyPendingResize() {
    // The timer is not cancelled when a resize is called off, so this may run with nothing
    // pending; it may also run after a stop.
    if (!pendingSize_ || !source_ || !request_ || !info_ || !encoder_)
        return;
    const PlaneSize points = *pendingSize_;
    pendingSize_.reset();
    const PictureSize size = pixelSize(points, 1.0);
    std::shared_ptr<VideoEncoder> encoder;
    try {
        // Made before the old encoder is given up, with the bitrate in force now rather than the
        // one the stream started with.
        encoder = parts_.encoders->make(size, request_->codec, request_->fps, expectedFrameRate_, bitrateKbps_,
                                        refinesStillPictures_);
    } catch (const std::exception&) {
        return; // the stream keeps its size; a later picture starts another debounce
    }
    logStart(*encoder);
    std::shared_ptr<VideoEncoder> old = std::exchange(encoder_, std::move(encoder));
    // Must change together with the encoder, because accept() takes the picture size from here.
    info_->stream.pixelWidth = size.width;
    info_->stream.pixelHeight = size.height;
    info_->usesLowLatencyRateControl = encoder_->usesLowLatencyRateControl();
    // The waiting and still frames have the old size and must not reach the new encoder.
    // isEncoding_ is left alone: an encode in flight on the old encoder still clears it when it
    // finishes.
    waitingFrame_.reset();
    cancelStillRefresh();
    stillFrame_.reset();
    {
        const std::lock_guard<std::mutex> guard(geometryLock_);
        // A placeholder covering the whole picture until the next capture sets the exact
        // rectangle.
        latestGeometry_ = CaptureGeometry{PlaneRect{0, 0, 1, 1}, points};
    }
    release(std::move(old));
    // Reported after the state has changed. An encode still in flight can deliver a packet of the
    // old size after this call.
    report([&](const Callbacks& callbacks) {
        if (callbacks.onResize)
            callbacks.onResize(*info_);
    });
}

// --- Stop ---------------------------------------------------------------------------------

void WindowCapturePipeline::stopCapture() {
    stopWatchingChanges(); // before the source closes what it copies
    // Handlers that had already completed still run; they find source_ or the still frame empty
    // and do nothing. All of this may be repeated, as a failed grab, stop() and the destructor
    // each come here.
    grabTimer_->cancel();
    refreshTimer_->cancel();
    resizeTimer_->cancel();
    source_.reset(); // the window is no longer read
    waitingFrame_.reset();
    stillFrame_.reset();
    pendingSize_.reset();
    release(std::move(encoder_));
    encoder_.reset();
}

void WindowCapturePipeline::release(std::shared_ptr<VideoEncoder> encoder) {
    // Closed on the encode thread, after any encode in flight.
    if (encoder)
        asio::post(encode_->executor(), [encoder = std::move(encoder)]() mutable { encoder.reset(); });
}

void WindowCapturePipeline::logStart(const VideoEncoder& encoder) const {
    if (!HostLog::isEnabled(LogLevel::debug))
        return;
    std::string settings;
    // Joins the settings as name=status with single spaces between, as in "a=0 b=1".
    for (const EncoderSetting& setting : encoder.settingStatuses())
        settings += (settings.empty() ? "" : " ") + setting.name + "=" + std::to_string(setting.status);
    const PictureSize size = encoder.size();
    HostLog::write(LogLevel::debug, "pipeline",
                   "start " + std::to_string(size.width) + "x" + std::to_string(size.height) + " " +
                       codecName(encoder.codec()) + " encoder " + encoder.encoderID().value_or("unknown") +
                       " lowLatency " + (encoder.usesLowLatencyRateControl() ? "true" : "false") + " set " + settings);
}

} // namespace skarvo
