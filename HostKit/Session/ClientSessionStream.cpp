// ClientSessionStream.cpp
//
// The window stream of a session: starting the capture of the requested window, installing what
// a running stream needs, stopping it, and turning each encoded picture into a video frame on
// the connection or a burst of datagrams on a relay tunnel.
//
// Video never queues on the host: the video send gate decides each picture (at most four frames
// in the connection, a keyframe gate after a drop). Everything about the running stream lives in
// its StreamedWindow, so stopping a stream is destroying that one object.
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
    CapturePipeline::Callbacks callbacks;
    // Packets carry no generation: once their stream has ended, sendVideo drops them.
    callbacks.onPacket = whileAlive(Arrival::fromElsewhere, [](ClientSession& self, VideoPacket packet) {
        self.sendVideo(packet);
    });
    callbacks.onResize = whileAlive(Arrival::fromElsewhere, [generation](ClientSession& self, HostStreamInfo info) {
        self.streamResized(info, generation);
    });
    callbacks.onStop = whileAlive(Arrival::fromElsewhere, [generation](ClientSession& self, std::string error) {
        self.captureStopped(error, generation);
    });
    return with_.services.pipelines->make(with_.configuration.refinesStillPictures, std::move(callbacks));
}

std::optional<std::int64_t> ClientSession::expectedFrameRate() const {
    // The override comes from configuration text; a rate of 0 or less means nothing sensible
    // to an encoder, so it counts as unset and the request's own rate is used.
    const std::optional<std::int64_t> override = with_.configuration.expectedFrameRateOverride;
    if (!override || *override <= 0)
        return std::nullopt;
    return std::clamp(*override, StreamRequest::minFps, StreamRequest::maxFps);
}

void ClientSession::startStream(StreamRequest request) {
    request.fps = std::clamp(request.fps, StreamRequest::minFps, StreamRequest::maxFps);
    request.bitrateKbps =
        std::clamp(request.bitrateKbps, StreamRequest::minBitrateKbps, StreamRequest::maxBitrateKbps);
    stopStream(StreamStop::replacing);
    const std::int64_t generation = streamGeneration_;
    std::shared_ptr<CapturePipeline> pipeline = makePipeline(generation);

    struct Started {
        StartingPipeline pipeline; // stops the capture unless the session adopts it
        std::optional<HostStreamInfo> info;
        WindowHandle window;
        std::map<std::uint32_t, WindowHandle> appWindows;
        std::optional<HostError> error;
    };
    runTask(
        [windows = with_.services.windows, starting = StartingPipeline(std::move(pipeline)), request,
         expected = expectedFrameRate()]() mutable {
            Started started{std::move(starting)};
            try {
                const std::vector<WindowHandle> content = windows->shareableContent(true);
                const auto found = std::find_if(content.begin(), content.end(), [&](const WindowHandle& window) {
                    return window.windowID == request.windowID;
                });
                if (found == content.end())
                    throw SpikeError::windowGone(request.windowID);
                started.info = started.pipeline->start(*found, request, expected);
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
        // A start that failed drops its pipeline here, which stops whatever it began; so does
        // one whose session has gone, since this never runs then.
        [generation, request](ClientSession& self, Started started) {
            if (started.error) {
                self.streamStartFailed(*started.error, generation);
                return;
            }
            self.streamDidStart(generation, std::move(started.pipeline), request, started.window, *started.info,
                                std::move(started.appWindows));
        });
}

void ClientSession::streamStartFailed(const HostError& error, std::int64_t generation) {
    if (closed() || !isCurrent(generation))
        return;
    send(ControlMessage{ControlMessage::Error{error}});
    if (stream_)
        return;
    // The replacing stop left the sound source and a fitted window as they were for the new
    // stream; with no stream after all, both go back.
    useWholeMacSound();
    runFitCommands(windowControl_->fitting().streamStopped(), RestoreReport::toAppOnly);
}

void ClientSession::streamDidStart(std::int64_t generation, StartingPipeline pipeline,
                                   const StreamRequest& request, const WindowHandle& window,
                                   const HostStreamInfo& info, std::map<std::uint32_t, WindowHandle> appWindows) {
    if (closed() || !isCurrent(generation))
        return; // a stale start's pipeline stops as it is dropped
    stream_ = std::make_unique<StreamedWindow>(generation, request, pipeline.adopt(), nullptr, window,
                                               info.windowTitle, std::move(appWindows), strand_, weak_from_this());
    stream_->injector = with_.services.injectors->make(window.windowID, window.pid.value_or(0), window.frame,
                                                       stream_->geometryProvider());
    videoGate_.reopen();

    startStreamTimers();
    applyPathLimits();

    clipboard().setStreaming(true);
    clipboard().setSeenChangeCount(with_.services.pasteboard ? with_.services.pasteboard->changeCount() : 0);
    clipboard().updateWatch();
    useWholeMacSound();
    report(HostEvent{HostEvent::StreamStarted{info}});
    send(ControlMessage{ControlMessage::StreamStarted{info.stream}});
    checkWindow(); // the app learns the window's visibility at once
    refreshTabCount();
    if (!checkedShortcuts_.empty())
        sendUnavailableShortcuts();
    runFitCommands(windowControl_->fitting().streamStarted(window.windowID), RestoreReport::toAppOnly);
}

void ClientSession::startStreamTimers() {
    StreamedWindow& stream = *stream_;
    stream.statsTimer.every(kStatsInterval, whileAlive(Arrival::onStrand, [](ClientSession& self) { self.statsTick(); }));
    if (with_.configuration.adaptsBitrate) {
        stream.bitrate.emplace(stream.request.bitrateKbps);
        stream.bitrateTimer.every(kBitrateInterval,
                                  whileAlive(Arrival::onStrand, [](ClientSession& self) { self.adjustBitrate(); }));
    }
    stream.windowCheckTimer.every(kWindowCheckInterval,
                                  whileAlive(Arrival::onStrand, [](ClientSession& self) { self.checkWindow(); }));
}

// --- Stop ---------------------------------------------------------------------------------

void ClientSession::stopStream(StreamStop how) {
    if (how == StreamStop::ending)
        runFitCommands(windowControl_->fitting().streamStopped(), RestoreReport::toAppOnly);
    ++streamGeneration_;
    if (!stream_)
        return;
    stream_.reset(); // stops the capture, releases the keys the phone still held, ends its timers
    clipboard().setStreaming(false);
    clipboard().updateWatch();
    if (how == StreamStop::ending)
        useWholeMacSound();
    report(HostEvent{HostEvent::StreamStopped{}});
}

void ClientSession::useWholeMacSound() { listening().useWholeMac(); }

// --- Video --------------------------------------------------------------------------------

void ClientSession::sendVideo(const VideoPacket& packet) {
    if (closed() || !stream_)
        return; // from a stream that has ended
    switch (videoGate_.offer(packet.isKeyframe)) {
    case VideoSendGate::Decision::dropLinkBehind: countDroppedFrame(DropCause::linkBehind); return;
    case VideoSendGate::Decision::dropUntilKeyframe:
        countDroppedFrame(DropCause::awaitingKeyframe);
        stream_->pipeline->requestKeyframe();
        return;
    case VideoSendGate::Decision::send: break;
    }
    if (const std::optional<std::int64_t> maxSize = videoDatagramSize(); maxSize && link_->tunnel) {
        sendVideoDatagrams(packet, *link_->tunnel, *maxSize);
        return;
    }

    Bytes bytes = Framing::encode(packet.frame());
    const auto byteCount = static_cast<std::int64_t>(bytes.size());
    videoGate_.handedOver();
    countSentFrame(packet, byteCount);
    if (stream_->bitrate)
        stream_->bitrate->pendingBytes += byteCount;
    sendFrameBytes(std::move(bytes), whileAlive(Arrival::onStrand, [serial = stream_->serial, byteCount](
                                                                       ClientSession& self, std::error_code error) {
                       self.videoSent(error, serial, byteCount);
                   }));
}

void ClientSession::videoSent(std::error_code error, std::int64_t serial, std::int64_t byteCount) {
    videoGate_.completed();
    // A completion from an ended stream belongs to that stream's controller, gone with it.
    if (stream_ && stream_->serial == serial && stream_->bitrate)
        stream_->bitrate->pendingBytes -= byteCount;
    if (error)
        closeNow();
}

std::optional<std::int64_t> ClientSession::videoDatagramSize() const {
    const std::optional<NegotiatedProtocol> version = negotiated();
    if (!with_.configuration.sendsVideoAsDatagrams || !version || !version->supports(ProtocolFeature::RemoteAccess) ||
        !link_->tunnel)
        return std::nullopt;
    return link_->tunnel->maxDatagramSize();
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
            const bool sentAll = std::all_of(fragments->begin(), fragments->end(),
                                             [&](const Bytes& fragment) { return tunnel.sendDatagram(fragment); });
            if (sentAll) {
                countSentFrame(packet, total); // datagrams have no completion: nothing pending
                return;
            }
        }
    }
    videoGate_.lost();
    countDroppedFrame(DropCause::linkBehind);
    stream_->pipeline->requestKeyframe();
}

void ClientSession::countSentFrame(const VideoPacket& packet, std::int64_t byteCount) {
    VideoCounters& counters = stream_->counters;
    ++counters.sentFrames;
    counters.sentBytes += byteCount;
    counters.encodeNanos += encodeDelay(packet);
    if (stream_->bitrate)
        stream_->bitrate->sentBytes += byteCount;
}

void ClientSession::countDroppedFrame(DropCause cause) {
    ++stream_->counters.droppedFrames;
    if (cause == DropCause::linkBehind && stream_->bitrate)
        ++stream_->bitrate->droppedFrames;
}

} // namespace skarvo
