// AudioPlayout.hpp
//
// The phone's jitter-buffer decision for arriving sound: hold packets until the target is
// buffered, then play them, and drop them while the buffer is above its ceiling until it is back
// at the target. The gap between the two thresholds keeps the player from flapping between
// playing and dropping. No clock: the player passes the durations it measures.
#pragma once

namespace skarvo {

class AudioPlayout {
public:
    static constexpr double kTargetSeconds = 0.08;  // eight 10 ms packets
    static constexpr double kCeilingSeconds = 0.16; // sixteen

    enum class Action { hold, play, drop };

    // Throws std::invalid_argument unless 0 < target < ceiling.
    explicit AudioPlayout(double targetSeconds = kTargetSeconds, double ceilingSeconds = kCeilingSeconds);

    // One packet of `packetSeconds` arrived while `queuedSeconds` wait for playback.
    Action arrived(double packetSeconds, double queuedSeconds);
    // The playback queue ran empty: buffer up again.
    void ranDry() noexcept { state_ = State::filling; }
    bool isPlaying() const noexcept { return state_ != State::filling; }

    double targetSeconds() const noexcept { return target_; }
    double ceilingSeconds() const noexcept { return ceiling_; }

private:
    enum class State { filling, playing, catchingUp };
    double target_;
    double ceiling_;
    State state_ = State::filling;
};

const char* toString(AudioPlayout::Action action) noexcept;

} // namespace skarvo
