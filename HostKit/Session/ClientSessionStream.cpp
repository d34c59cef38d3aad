// ClientSessionStream.cpp
//
// The window stream of a session: starting the capture of the requested window, installing what
// a running stream needs, stopping it, and turning each encoded picture into a video frame on
// the connection or a burst of datagrams on a relay tunnel.
//
// Video never queues on the host: at most four frames are in the connection at once, and a
// picture that cannot go out is dropped and shuts a keyframe gate, so the phone's decoder
// restarts cleanly at the next keyframe instead of showing a picture built on a missing one.
#include "HostKit/Session/ClientSession.hpp"

#include "HostKit/Core/SpikeError.hpp"
#include "StreamCore/Wire/Framing.hpp"

#include <algorithm>
#include <exception>

namespace skarvo {
namespace {

// How long the encoder took for a picture. Both stamps come from the pipeline's uptime clock,
// but a picture stamped out of order must not count as 584 years of encoding.
std::uint64_t encodeDelay(const VideoPacket& packet) {
    return packet.encodedNanos > packet.captureNanos ? packet.encodedNanos - packet.captureNanos : 0;
}

} // namespace

// --- Start --------------------------------------------------------------------------------

std::shared_ptr<CapturePipeline> ClientSession::makePipeline(std::int64_t generation) {
    const std::weak_ptr<ClientSession> weak = weak_from_this();
    CapturePipeline::Callbacks callbacks;
    // Packets carry no generation: once their pipeline is no longer stored, sendVideo drops them.
    callbacks.onPacket = [weak, strand = strand_](VideoPacket packet) {
        asio::post(strand, [weak, packet = std::move(packet)] {
            if (auto self = weak.lock())
                self->sendVideo(packet);
        });
    };
    callbacks.onResize = [weak, strand = strand_, generation](HostStreamInfo info) {
        asio::post(strand, [weak, generation, info = std::move(info)] {
            if (auto self = weak.lock())
                self->streamResized(info, generation);
        });
    };
    callbacks.onStop = [weak, strand = strand_, generation](std::string error) {
        asio::post(strand, [weak, generation, error = std::move(error)] {
            if (auto self = weak.lock())
                self->captureStopped(error, generation);
        });
    };
    return services_.pipelines->make(configuration_.refinesStillPictures, std::move(callbacks));
}

std::optional<std::int64_t> ClientSession::expectedFrameRate() const {
    // The override comes from configuration text; a rate of 0 or less means nothing sensible
    // to an encoder, so it counts as unset and the request's own rate is used.
    const std::optional<std::int64_t> override = configuration_.expectedFrameRateOverride;
    if (!override || *override <= 0)
        return std::nullopt;
    return std::clamp(*override, StreamRequest::minFps, StreamRequest::maxFps);
}

void ClientSession::startStream(StreamRequest request) {
    request.fps = std::clamp(request.fps, StreamRequest::minFps, StreamRequest::maxFps);
    request.bitrateKbps =
        std::clamp(request.bitrateKbps, StreamRequest::minBitrateKbps, StreamRequest::maxBitrateKbps);
    stopStream(true);
    const std::int64_t generation = streamGeneration_;
    std::shared_ptr<CapturePipeline> pipeline = makePipeline(generation);
    streamRequest_ = request;

    struct Started {
        std::optional<HostStreamInfo> info;
        WindowHandle window;
        std::map<std::uint32_t, WindowHandle> appWindows;
        std::optional<HostError> error;
    };
    runTask(
        [windows = services_.windows, pipeline, request, expected = expectedFrameRate()] {
            Started started;
            try {
                const std::vector<WindowHandle> content = windows->shareableContent(true);
                const auto found = std::find_if(content.begin(), content.end(), [&](const WindowHandle& window) {
                    return window.windowID == request.windowID;
                });
                if (found == content.end())
                    throw SpikeError::windowGone(request.windowID);
                started.info = pipeline->start(*found, request, request.bitrateKbps, expected);
                started.window = *found;
                if (found->pid)
                    for (const WindowHandle& window : content)
                        if (window.pid == found->pid)
                            started.appWindows.emplace(window.windowID, window);
            } catch (const SpikeError& error) {
                started.error = error.kind() == SpikeError::Kind::windowGone ? HostError::windowGone()
                                                                            : HostError::streamFailed();
            } catch (const std::exception&) {
                started.error = HostError::streamFailed();
            }
            return started;
        },
        [generation, pipeline, ceiling = request.bitrateKbps](ClientSession& self, Started started) {
            if (started.error) {
                self.streamStartFailed(*started.error, generation);
                return;
            }
            self.streamDidStart(generation, pipeline, started.window, *started.info, std::move(started.appWindows),
                                ceiling);
        });
}

void ClientSession::streamStartFailed(const HostError& error, std::int64_t generation) {
    if (closed_ || generation != streamGeneration_)
        return;
    send(ControlMessage{ControlMessage::Error{error}});
    if (pipeline_)
        return;
    // The replacing stop left the sound source and a fitted window as they were for the new
    // stream; with no stream after all, both go back.
    useWholeMacSound();
    runFitCommands(fitting_.streamStopped(), false);
}

void ClientSession::streamDidStart(std::int64_t generation, std::shared_ptr<CapturePipeline> pipeline,
                                   const WindowHandle& window, const HostStreamInfo& info,
                                   std::map<std::uint32_t, WindowHandle> appWindows, std::int64_t ceilingKbps) {
    if (closed_ || generation != streamGeneration_) {
        pipeline->stop(); // a stale start stops what it brought
        return;
    }
    pipeline_ = std::move(pipeline);
    const std::int32_t pid = window.pid.value_or(0);
    injector_ = services_.injectors->make(window.windowID, pid, window.frame);
    streamedWindow_ = window.windowID;
    streamedPID_ = pid;
    streamedFrame_ = window.frame;
    streamedTitle_ = info.windowTitle;
    streamedAppWindows_ = std::move(appWindows);
    waitingForKeyframe_ = false;

    startStatsTimer();
    startBitrateTimer(ceilingKbps);
    applyPathLimits();
    startWindowCheckTimer();

    clipboard().setStreaming(true);
    clipboard().setSeenChangeCount(services_.pasteboard ? services_.pasteboard->changeCount() : 0);
    clipboard().updateWatch();
    useWholeMacSound();
    report(HostEvent{HostEvent::StreamStarted{info}});
    send(ControlMessage{ControlMessage::StreamStarted{info.stream}});
    checkWindow(); // the app learns the window's visibility at once
    refreshTabCount();
    if (!checkedShortcuts_.empty())
        sendUnavailableShortcuts();
    runFitCommands(fitting_.streamStarted(window.windowID), false);
}

// --- Stop ---------------------------------------------------------------------------------

void ClientSession::stopStream(bool replacing) {
    if (!replacing)
        runFitCommands(fitting_.streamStopped(), false);
    ++streamGeneration_;
    const bool hadPipeline = pipeline_ != nullptr;
    if (pipeline_) {
        pipeline_->stop();
        pipeline_.reset();
    }
    streamRequest_.reset();
    restartedCapture_.reset();
    injector_.reset(); // releases the modifier keys the phone still held
    streamedWindow_.reset();
    streamedPID_.reset();
    streamedWindowOnScreen_.reset();
    streamedFrame_.reset();
    streamedWindowMissingSince_.reset();
    checkedLayoutID_.reset();
    captureIsDead_ = false;
    isFollowingWindow_ = false;
    streamedTitle_.clear();
    streamedTabCount_ = 0;
    streamedAppWindows_.clear();

    statsTimer_->cancel();
    bitrateTimer_->cancel();
    adaptiveBitrate_.reset();
    ++bitrateEpoch_;
    windowCheckTimer_->cancel();

    if (!hadPipeline)
        return;
    clipboard().setStreaming(false);
    clipboard().updateWatch();
    if (!replacing)
        useWholeMacSound();
    report(HostEvent{HostEvent::StreamStopped{}});
}

void ClientSession::useWholeMacSound() { listening().useWholeMac(); }

// --- Video --------------------------------------------------------------------------------

void ClientSession::sendVideo(const VideoPacket& packet) {
    if (closed_ || !pipeline_)
        return; // from a stream that has ended
    if (queuedFrames_ >= kMaxVideoInFlight) {
        // The link is behind: this picture goes, and so does every picture after it until a
        // keyframe, which the gate below asks for once a slot is free again.
        waitingForKeyframe_ = true;
        countDroppedFrame(true);
        return;
    }
    if (waitingForKeyframe_) {
        if (!packet.isKeyframe) {
            countDroppedFrame(false);
            pipeline_->requestKeyframe();
            return;
        }
        waitingForKeyframe_ = false;
    }
    if (const std::optional<std::int64_t> maxSize = videoDatagramSize(); maxSize && tunnel_) {
        sendVideoDatagrams(packet, *tunnel_, *maxSize);
        return;
    }

    Bytes bytes = Framing::encode(packet.frame());
    const auto byteCount = static_cast<std::int64_t>(bytes.size());
    ++queuedFrames_;
    countSentFrame(packet, byteCount);
    if (adaptiveBitrate_)
        adaptiveBitrate_->pendingBytes += byteCount;
    const std::int64_t epoch = bitrateEpoch_;
    sendFrameBytes(std::move(bytes), [weak = weak_from_this(), epoch, byteCount](std::error_code error) {
        if (auto self = weak.lock())
            self->videoSent(error, epoch, byteCount);
    });
}

void ClientSession::videoSent(std::error_code error, std::int64_t epoch, std::int64_t byteCount) {
    --queuedFrames_;
    // A completion from before the controller was replaced belongs to the old controller.
    if (epoch == bitrateEpoch_ && adaptiveBitrate_)
        adaptiveBitrate_->pendingBytes -= byteCount;
    if (error)
        closeNow();
}

std::optional<std::int64_t> ClientSession::videoDatagramSize() const {
    const std::optional<NegotiatedProtocol> version = negotiated();
    if (!configuration_.sendsVideoAsDatagrams || !version || !version->supports(ProtocolFeature::RemoteAccess) ||
        !tunnel_)
        return std::nullopt;
    return tunnel_->maxDatagramSize();
}

void ClientSession::sendVideoDatagrams(const VideoPacket& packet, SessionTunnel& tunnel, std::int64_t maxSize) {
    const Frame frame = packet.frame();
    const std::optional<std::vector<Bytes>> fragments = videoDatagrams_.fragments(frame.payload, maxSize);
    if (fragments) {
        std::int64_t total = 0;
        for (const Bytes& fragment : *fragments)
            total += static_cast<std::int64_t>(fragment.size());
        // All or nothing as far as possible: a picture that only partly fits is useless to the
        // phone, so a burst is started only when the tunnel can take all of it.
        if (tunnel.datagramCapacity() >= total) {
            bool sentAll = true;
            for (const Bytes& fragment : *fragments) {
                if (!tunnel.sendDatagram(fragment)) {
                    sentAll = false;
                    break;
                }
            }
            if (sentAll) {
                countSentFrame(packet, total); // datagrams have no completion: nothing pending
                return;
            }
        }
    }
    waitingForKeyframe_ = true;
    countDroppedFrame(true);
    if (pipeline_)
        pipeline_->requestKeyframe();
}

void ClientSession::countSentFrame(const VideoPacket& packet, std::int64_t byteCount) {
    ++sentFrames_;
    sentBytes_ += byteCount;
    encodeNanos_ += encodeDelay(packet);
    if (adaptiveBitrate_)
        adaptiveBitrate_->sentBytes += byteCount;
}

void ClientSession::countDroppedFrame(bool countsForBitrate) {
    ++droppedFrames_;
    if (countsForBitrate && adaptiveBitrate_)
        ++adaptiveBitrate_->droppedFrames;
}

// --- Stream timers ------------------------------------------------------------------------

void ClientSession::startStatsTimer() {
    statsTimer_->cancel();
    sentFrames_ = 0;
    sentBytes_ = 0;
    droppedFrames_ = 0;
    encodeNanos_ = 0;
    statsTimer_->start(kStatsInterval, kStatsInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->statsTick();
    });
}

void ClientSession::startBitrateTimer(std::int64_t ceilingKbps) {
    bitrateTimer_->cancel();
    adaptiveBitrate_.reset();
    ++bitrateEpoch_;
    if (!configuration_.adaptsBitrate)
        return;
    adaptiveBitrate_.emplace(ceilingKbps);
    bitrateTimer_->start(kBitrateInterval, kBitrateInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->adjustBitrate();
    });
}

void ClientSession::startWindowCheckTimer() {
    windowCheckTimer_->cancel();
    windowCheckTimer_->start(kWindowCheckInterval, kWindowCheckInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->checkWindow();
    });
}

} // namespace skarvo
