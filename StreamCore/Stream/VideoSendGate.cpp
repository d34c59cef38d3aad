// VideoSendGate.cpp
#include "StreamCore/Stream/VideoSendGate.hpp"

namespace skarvo {

VideoSendGate::Decision VideoSendGate::offer(bool isKeyframe) {
    if (inFlight_ >= kMaxInFlight) {
        // The link is behind: this picture goes, and so does every picture after it until a
        // keyframe, which is asked for once a slot is free again.
        awaitingKeyframe_ = true;
        return Decision::dropLinkBehind;
    }
    if (awaitingKeyframe_) {
        if (!isKeyframe)
            return Decision::dropUntilKeyframe;
        awaitingKeyframe_ = false;
    }
    return Decision::send;
}

} // namespace skarvo
