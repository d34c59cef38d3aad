// AudioPlayout.hpp
//
// The phone's jitter-buffer decision for arriving sound: hold packets until the target is
// buffered, then play them, and drop them while the buffer is above its ceiling until it is back
// at the target. The gap between the two thresholds keeps the player from flapping between
// playing and dropping. No clock: the player passes the durations it measures.
#pragma once

#include <chrono>

namespace skarvo {

class AudioPlayout {
public:
    // Fractions of a second: the player measures sound in frames at 48 kHz.
    using Seconds = std::chrono::duration<double>;

    static constexpr Seconds kTarget{0.08};  // eight 10 ms packets
    static constexpr Seconds kCeiling{0.16}; // sixteen

    enum class Action { hold, play, drop };

    // Throws std::invalid_argument unless 0 < target < ceiling.
    explicit AudioPlayout(Seconds target = kTarget, Seconds ceiling = kCeiling);

    // One packet of length `packet` arrived while `queued` waits for playback.
    Action arrived(Seconds packet, Seconds queued);
    // The playback queue ran empty: buffer up again.
    void ranDry() noexcept { state_ = State::filling; }
    bool isPlaying() const noexcept { return state_ != State::filling; }

    Seconds target() const noexcept { return target_; }
    Seconds ceiling() const noexcept { return ceiling_; }

private:
    enum class State { filling, playing, catchingUp };
    Seconds target_;
    Seconds ceiling_;
    State state_ = State::filling;
};

const char* toString(AudioPlayout::Action action) noexcept;

} // namespace skarvo
