// VideoSendGate.hpp
//
// Whether an encoded picture goes out. Video never queues on the host: at most four frames are
// in the connection at once, and a picture that cannot go out is dropped and shuts a keyframe
// gate, so the phone's decoder restarts cleanly at the next keyframe instead of showing a picture
// built on a missing one. The count of frames in flight belongs to the connection, not to a
// stream: frames of a stream that ended still occupy their slots until their sends complete.
#pragma once

#include <cstdint>

namespace skarvo {

// Why a picture was dropped. A picture dropped because the link is behind tells the bitrate
// controller the link is too slow; one dropped while waiting for a keyframe does not.
enum class DropCause { linkBehind, awaitingKeyframe };

class VideoSendGate {
public:
    // Frames handed to the connection and not yet completed, at most.
    static constexpr std::int64_t kMaxInFlight = 4;

    enum class Decision {
        send,             // hand the picture over
        dropLinkBehind,   // every slot is taken: drop it and shut the gate
        dropUntilKeyframe // the gate is shut and this is no keyframe: drop it and ask for one
    };

    // Decides for one picture; a keyframe reopens a shut gate.
    Decision offer(bool isKeyframe);
    // A picture was handed to the connection, or its send completed.
    void handedOver() noexcept { ++inFlight_; }
    void completed() noexcept { --inFlight_; }
    // A picture that was to go out got lost on the way (a datagram burst that did not fit).
    void lost() noexcept { awaitingKeyframe_ = true; }
    // A new capture starts with a keyframe of its own: the gate opens.
    void reopen() noexcept { awaitingKeyframe_ = false; }

    std::int64_t inFlight() const noexcept { return inFlight_; }
    bool isAwaitingKeyframe() const noexcept { return awaitingKeyframe_; }

private:
    std::int64_t inFlight_ = 0;
    bool awaitingKeyframe_ = false;
};

} // namespace skarvo
