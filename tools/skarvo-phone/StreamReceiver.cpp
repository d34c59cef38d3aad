// StreamReceiver.cpp
//
// Sequence numbers are 32-bit and wrap: the step from the last one taken is read as a signed
// 32-bit difference, so 4294967295 followed by 0 is the next packet, not a step back.
#include "tools/skarvo-phone/StreamReceiver.hpp"

#include "StreamCore/Wire/WireError.hpp"

namespace skarvo {

// Turns video payloads or tunnel datagrams into packets and lets through only those ahead of the
// last one taken. Both ways in end in receive, which alone moves lastSeq_ forward and counts
// packets and gaps; datagrams go through the reassembler first. Faults are added to the tally
// instead of being thrown, and a missing keyframe is recorded without holding the packet back.
const char* toString(StreamViolation::Kind kind) {
    switch (kind) {
    case StreamViolation::Kind::NotKeyframeAtStart:
        return "notKeyframeAtStart";
    case StreamViolation::Kind::NotKeyframeAfterGap:
        return "notKeyframeAfterGap";
    case StreamViolation::Kind::OutOfOrder:
        return "outOfOrder";
    case StreamViolation::Kind::Unreadable:
        return "unreadable";
    }
    return "unknown";
}

void StreamReceiver::violate(StreamViolation::Kind kind, std::optional<std::uint32_t> seq, std::string description) {
    tally_.violations.push_back(StreamViolation{kind, seq, std::move(description)});
}

std::optional<VideoPacket> StreamReceiver::receiveFrame(ByteView payload) {
    VideoPacket packet;
    try {
        packet = VideoPacket::fromPayload(payload);
    } catch (const WireError& error) {
        // No sequence number could be read, so lastSeq_ stays put. If the stream goes on, the
        // number lost here shows up as a gap at the next readable packet.
        violate(StreamViolation::Kind::Unreadable, std::nullopt,
                "a video frame of " + std::to_string(payload.size()) + " bytes is no video packet: " + error.what());
        return std::nullopt;
    }
    if (!receive(packet))
        return std::nullopt;
    return packet;
}

std::vector<VideoPacket> StreamReceiver::receiveDatagram(ByteView datagram) {
    std::vector<VideoPacket> packets;
    for (VideoDatagramEvent& event : reassembler_.receive(datagram)) {
        if (const auto* lost = std::get_if<VideoDatagramEvent::Lost>(&event.value)) {
            // Counted apart from the gaps. lastSeq_ is not touched, so packets lost this way can
            // also appear as a gap later.
            tally_.datagramFramesLost += lost->count;
            continue;
        }
        if (std::optional<VideoPacket> packet = receiveFrame(std::get<VideoDatagramEvent::Frame>(event.value).bytes))
            packets.push_back(std::move(*packet));
    }
    return packets;
}

bool StreamReceiver::receive(const VideoPacket& packet) {
    const std::uint32_t seq = packet.seq;
    if (!lastSeq_) {
        if (!packet.isKeyframe)
            violate(StreamViolation::Kind::NotKeyframeAtStart, seq,
                    "packet " + std::to_string(seq) + " starts the stream but is no keyframe");
    } else {
        // With 4294967295 taken last, 1 gives a step of 2, a gap of one; with 10 taken last, 8
        // gives -2 and is out of order.
        const auto step = static_cast<std::int32_t>(seq - *lastSeq_);
        if (step <= 0) {
            violate(StreamViolation::Kind::OutOfOrder, seq,
                    "packet " + std::to_string(seq) + " came after packet " + std::to_string(*lastSeq_));
            // Leaves before lastSeq_ changes, so a late packet does not pull it back: after 10, a
            // stray 8 is dropped and 11 is still the next in order.
            return false;
        }
        if (step > 1) {
            ++tally_.gaps;
            // The packet itself is not missing: going from 10 to 14 is a step of 4 and adds 3.
            tally_.missing += step - 1;
            if (!packet.isKeyframe)
                violate(StreamViolation::Kind::NotKeyframeAfterGap, seq,
                        "packet " + std::to_string(seq) + " follows a gap of " + std::to_string(step - 1) +
                            " after packet " + std::to_string(*lastSeq_) + " but is no keyframe");
        }
    }
    // Also reached after a keyframe violation, so the next packet is measured from this one and
    // the same fault is not told twice.
    lastSeq_ = seq;
    ++tally_.packets;
    if (packet.isKeyframe)
        ++tally_.keyframes;
    tally_.payloadBytes += static_cast<std::int64_t>(packet.payload.size());
    return true;
}

// The tally and the reassembler are kept, so the counts run on across all runs of the stream.
void StreamReceiver::restart() { lastSeq_.reset(); }

} // namespace skarvo
