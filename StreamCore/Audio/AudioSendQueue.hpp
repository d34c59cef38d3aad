// AudioSendQueue.hpp
//
// Back-pressure for the sound sent to the phone. Sound must not lag behind a slow link: at most
// four packets are in the connection at once, at most four more wait, and when the wait is full
// the oldest waiting packet gives way to the newest.
#pragma once

#include "StreamCore/Audio/AudioPacket.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace skarvo {

class AudioSendQueue {
public:
    static constexpr std::int64_t kMaxInFlight = 4;
    static constexpr std::size_t kMaxWaiting = 4;

    // A new packet: answered when it is to be sent now (it then counts as in flight), kept
    // waiting otherwise.
    std::optional<AudioPacket> offer(AudioPacket packet);
    // A send completed: the waiting packet to send next, if any (it then counts as in flight).
    std::optional<AudioPacket> completed();
    // Forgets the waiting packets (the session ends).
    void clear() noexcept { waiting_.clear(); }

    std::int64_t inFlight() const noexcept { return inFlight_; }
    std::size_t waiting() const noexcept { return waiting_.size(); }

private:
    std::int64_t inFlight_ = 0;
    std::deque<AudioPacket> waiting_;
};

} // namespace skarvo
