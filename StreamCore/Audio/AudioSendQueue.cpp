// AudioSendQueue.cpp
#include "StreamCore/Audio/AudioSendQueue.hpp"

#include <utility>

namespace skarvo {

// Limits sends by counting them: offer() claims a slot for a packet it returns, and completed()
// must follow once for each such packet to free it.
std::optional<AudioPacket> AudioSendQueue::offer(AudioPacket packet) {
    if (inFlight_ >= kMaxInFlight) {
        if (waiting_.size() >= kMaxWaiting)
            waiting_.pop_front();
        waiting_.push_back(std::move(packet));
        return std::nullopt;
    }
    ++inFlight_;
    return packet;
}

std::optional<AudioPacket> AudioSendQueue::completed() {
    --inFlight_;
    if (waiting_.empty())
        return std::nullopt;
    AudioPacket next = std::move(waiting_.front());
    waiting_.pop_front();
    // Claims the slot just freed, so inFlight_ stays at 4 while packets wait.
    return offer(std::move(next));
}

} // namespace skarvo
