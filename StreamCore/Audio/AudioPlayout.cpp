// AudioPlayout.cpp
#include "StreamCore/Audio/AudioPlayout.hpp"

#include <stdexcept>
#include <string>

namespace skarvo {

// Decides the fate of each arriving packet with a three-state machine. The packet's length plus
// the queued sound moves filling to playing at the target, playing to catchingUp above the
// ceiling, and catchingUp back to playing at or below the target; ranDry() returns to filling from
// any state. The constructor's check keeps the two thresholds apart.
AudioPlayout::AudioPlayout(Seconds target, Seconds ceiling) : target_(target), ceiling_(ceiling) {
    // Written so that NaN fails too.
    if (!(target > Seconds::zero()) || !(ceiling > target))
        throw std::invalid_argument("audio playout needs 0 < target < ceiling, got target " +
                                    std::to_string(target.count()) + " s and ceiling " +
                                    std::to_string(ceiling.count()) + " s");
}

AudioPlayout::Action AudioPlayout::arrived(Seconds packet, Seconds queued) {
    const Seconds total = packet + queued;
    // Every comparison is false for NaN, so a total that is no number keeps the state.
    switch (state_) {
    case State::filling:
        if (total >= target_) {
            state_ = State::playing;
            return Action::play;
        }
        return Action::hold;
    case State::playing:
        if (total > ceiling_) {
            state_ = State::catchingUp;
            return Action::drop;
        }
        return Action::play;
    case State::catchingUp:
        // With the defaults, 10 ms arriving on 100 ms queued is still dropped here, though the
        // playing state would play it.
        if (total <= target_) {
            state_ = State::playing;
            return Action::play;
        }
        return Action::drop;
    }
    return Action::hold;
}

const char* toString(AudioPlayout::Action action) noexcept {
    switch (action) {
    case AudioPlayout::Action::hold: return "hold";
    case AudioPlayout::Action::play: return "play";
    case AudioPlayout::Action::drop: return "drop";
    }
    return "?";
}

} // namespace skarvo
