// SessionStreamVideo.cpp
//
// Each encoded picture of the running stream: a video frame on the connection or a burst of
// datagrams on a relay tunnel, counted for the statistics every two seconds and for the bitrate
// step every 50 ms.
//
// Video never queues on the host: the video send gate decides each picture (at most four frames
// in the connection, a keyframe gate after a drop).
#include "HostKit/Session/SessionStream.hpp"

#include "HostKit/Platform/HostLog.hpp"
#include "StreamCore/Stream/BitrateReason.hpp"
#include "StreamCore/Wire/Framing.hpp"
#include "StreamCore/Wire/WireError.hpp"

#include <algorithm>
#include <string>

namespace skarvo {
namespace {

// How long the encoder took for a picture. Both stamps come from the pipeline's uptime clock,
// but a picture stamped out of order must not count as 584 years of encoding.
std::chrono::nanoseconds encodeDelay(const VideoPacket& packet) {
    return packet.encodedNanos > packet.captureNanos
               ? std::chrono::nanoseconds(static_cast<std::int64_t>(packet.encodedNanos - packet.captureNanos))
               : std::chrono::nanoseconds::zero();
}

} // namespace

void SessionStream::sendPicture(const VideoPacket& packet) {
    if (isClosed() || !running_)
        return; // from a stream that has ended
    switch (gate_.offer(packet.isKeyframe)) {
    case VideoSendGate::Decision::dropLinkBehind: countDropped(DropCause::linkBehind); return;
    case VideoSendGate::Decision::dropUntilKeyframe:
        countDropped(DropCause::awaitingKeyframe);
        running_->pipeline->requestKeyframe();
        return;
    case VideoSendGate::Decision::send: break;
    }
    if (const std::shared_ptr<SessionTunnel> tunnel = output_.datagramTunnel())
        if (const std::optional<std::int64_t> maxSize = tunnel->maxDatagramSize()) {
            sendDatagrams(packet, *tunnel, *maxSize);
            return;
        }

    Bytes bytes;
    try {
        bytes = Framing::encode(packet.frame());
    } catch (const WireError&) {
        // A picture too large for one frame is lost like one the link had no room for: the
        // pictures after it need a keyframe.
        gate_.lost();
        countDropped(DropCause::linkBehind);
        running_->pipeline->requestKeyframe();
        return;
    }
    const auto byteCount = static_cast<std::int64_t>(bytes.size());
    gate_.handedOver();
    countSent(packet, byteCount);
    if (running_->bitrate)
        running_->bitrate->pendingBytes += byteCount;
    output_.sendFrame(std::move(bytes),
                      anchor_.whileAlive(Arrival::onStrand, [this, serial = running_->serial,
                                                             byteCount](std::error_code error) {
                          pictureSent(error, serial, byteCount);
                      }));
}

void SessionStream::pictureSent(std::error_code error, std::int64_t serial, std::int64_t byteCount) {
    gate_.completed();
    // A completion from an ended stream belongs to that stream's controller, gone with it.
    if (running_ && running_->serial == serial && running_->bitrate)
        running_->bitrate->pendingBytes -= byteCount;
    if (error)
        output_.failed();
}

void SessionStream::sendDatagrams(const VideoPacket& packet, SessionTunnel& tunnel, std::int64_t maxSize) {
    const Frame frame = packet.frame();
    const std::optional<std::vector<Bytes>> fragments = datagrams_.fragments(frame.payload, maxSize);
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
                countSent(packet, total); // datagrams have no completion: nothing pending
                return;
            }
        }
    }
    gate_.lost();
    countDropped(DropCause::linkBehind);
    running_->pipeline->requestKeyframe();
}

void SessionStream::countSent(const VideoPacket& packet, std::int64_t byteCount) {
    VideoCounters& counters = running_->counters;
    ++counters.sentFrames;
    counters.sentBytes += byteCount;
    counters.encode += encodeDelay(packet);
    if (running_->bitrate)
        running_->bitrate->sentBytes += byteCount;
}

void SessionStream::countDropped(DropCause cause) {
    ++running_->counters.droppedFrames;
    if (cause == DropCause::linkBehind && running_->bitrate)
        ++running_->bitrate->droppedFrames;
}

// --- Statistics and bitrate ---------------------------------------------------------------

void SessionStream::statsTick() {
    if (isClosed() || !running_)
        return;
    reportStats();
    output_.statsTicked();
    refreshTabCount();
}

void SessionStream::reportStats() {
    VideoCounters& counters = running_->counters;
    if (counters.sentFrames < 1 && counters.droppedFrames < 1)
        return; // nothing happened: no event
    HostStreamStats stats;
    stats.framesPerSecond = counters.sentFrames / HostStreamStats::interval.count();
    stats.megabitsPerSecond = static_cast<double>(counters.sentBytes) * 8.0 /
                              static_cast<double>(HostStreamStats::interval.count()) / 1'000'000.0;
    if (counters.sentFrames > 0)
        stats.captureToEncode = counters.encode / static_cast<double>(counters.sentFrames);
    stats.droppedFrames = counters.droppedFrames;
    if (running_->bitrate)
        stats.targetKbps = running_->bitrate->controller.targetKbps();
    output_.report(HostEvent{HostEvent::Stats{stats}});
    counters = VideoCounters{};
}

void SessionStream::bitrateTick() {
    if (isClosed() || !running_ || !running_->bitrate)
        return;
    const std::int64_t unacknowledged = output_.unacknowledgedBytes();
    AdaptiveBitrate& bitrate = *running_->bitrate;
    if (HostLog::isEnabled(LogLevel::debug))
        HostLog::write(LogLevel::debug, "bitrate",
                       "sample pending " + std::to_string(bitrate.pendingBytes) + " unacknowledged " +
                           std::to_string(unacknowledged) + " sent " + std::to_string(bitrate.sentBytes) +
                           " dropped " + std::to_string(bitrate.droppedFrames));
    const std::optional<std::int64_t> target = bitrate.sample(unacknowledged, uptime());
    if (!target)
        return;
    if (const std::optional<BitrateAdjustment>& adjustment = bitrate.lastAdjustment())
        HostLog::write(LogLevel::info, "bitrate",
                       "target " + std::to_string(*target) + " kbps " + std::string(rawValue(adjustment->reason)) +
                           " pending " + std::to_string(bitrate.pendingBytes) + " B unacknowledged " +
                           std::to_string(unacknowledged) + " B");
    // The controller's ceiling is the request's bitrate; a relayed path lowers the cap further.
    const StreamRequest& request = running_->request;
    const std::int64_t cap = PathProfilePolicy::limits(request.bitrateKbps, request.fps, output_.pathProfile()).first;
    running_->pipeline->setBitrate(std::min(cap, *target));
}

} // namespace skarvo
