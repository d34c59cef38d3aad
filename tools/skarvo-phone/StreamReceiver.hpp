// StreamReceiver.hpp
//
// Checks the video a host streams to the phone, packet by packet, for what a decoder needs:
// sequence numbers rise (a skip ahead is a gap, counted with the numbers it skipped), and a
// decoder can only start or resume at a keyframe, so the first packet of a run and the first
// packet after every gap must be keyframes. Whatever breaks that is kept as a violation with
// the sequence number and what was wrong. A packet that is older than, or the same as, one
// already taken is a violation too and is not passed on, so what is passed on stays in decoding
// order.
//
// Packets come as video frames on the connection or, through a relay tunnel, as datagrams; the
// datagrams are joined first, and the frame numbers the tunnel lost are counted apart from the
// sequence gaps (the host may also skip sequence numbers itself when it drops pictures).
//
// A plain value: no I/O, no clock.
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Wire/VideoDatagramReassembler.hpp"
#include "StreamCore/Wire/VideoPacket.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skarvo {

struct StreamViolation {
    enum class Kind {
        NotKeyframeAtStart, // the first packet of a run cannot be decoded alone
        NotKeyframeAfterGap,
        OutOfOrder,         // a sequence number at or below the last one taken
        Unreadable,         // the bytes are no video packet
    };
    Kind kind = Kind::Unreadable;
    std::optional<std::uint32_t> seq; // none for an unreadable packet
    std::string description;

    bool operator==(const StreamViolation&) const = default;
};

// What the receiver has seen so far.
struct StreamTally {
    std::int64_t packets = 0;   // passed on
    std::int64_t keyframes = 0; // of those
    std::int64_t payloadBytes = 0;
    std::int64_t gaps = 0;    // skips ahead in the sequence
    std::int64_t missing = 0; // sequence numbers skipped in all
    std::int64_t datagramFramesLost = 0;
    std::vector<StreamViolation> violations;

    bool operator==(const StreamTally&) const = default;
};

class StreamReceiver {
public:
    // One video frame's payload: the packet when it is readable and in order, else nothing
    // (and a violation).
    std::optional<VideoPacket> receiveFrame(ByteView payload);

    // One datagram from a relay tunnel: the packets it completes that are in order.
    std::vector<VideoPacket> receiveDatagram(ByteView datagram);

    // A packet already read: whether it is in order and so passed on.
    bool receive(const VideoPacket& packet);

    // A new run begins (the host described the stream anew, after a start or a size change):
    // any sequence number may come next, and it must be a keyframe.
    void restart();

    const StreamTally& tally() const noexcept { return tally_; }

private:
    void violate(StreamViolation::Kind kind, std::optional<std::uint32_t> seq, std::string description);

    std::optional<std::uint32_t> lastSeq_;
    VideoDatagramReassembler reassembler_;
    StreamTally tally_;
};

const char* toString(StreamViolation::Kind kind);

} // namespace skarvo
