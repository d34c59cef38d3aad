// GrabCadence.cpp
#include "StreamCore/Video/GrabCadence.hpp"

#include <algorithm>

namespace skarvo {

void GrabCadence::start(Clock::time_point now) {
    next_ = now;
    lastPicture_.reset();
    quiet_ = false; // the first picture is read whatever changed
    holding_ = false;
    changeFollowsAtOnce_ = false;
}

void GrabCadence::grabbed(Clock::time_point began, bool gavePicture, bool pointerAlone) {
    // Counted from when the picture was read, not from when it was due: a grab that ran late
    // is not followed by one sooner than an interval after it.
    next_ = std::max(next_ + interval_, began);
    changeFollowsAtOnce_ = quiet_ && gavePicture && pointerAlone;
    quiet_ = !gavePicture;
    holding_ = false;
    if (gavePicture) {
        lastPicture_ = began;
        next_ = std::max(next_, began + interval_);
    }
}

void GrabCadence::heldPointerAlone(Clock::time_point began) {
    holding_ = true;
    next_ = began + pointerGrace();
}

std::chrono::nanoseconds GrabCadence::pointerGrace() const {
    return std::min<std::chrono::nanoseconds>(std::chrono::milliseconds(4), interval_ / 4);
}

bool GrabCadence::changed(Clock::time_point now) {
    const Clock::time_point soonest =
        lastPicture_ && !changeFollowsAtOnce_ ? std::max(now, *lastPicture_ + interval_) : now;
    if (soonest >= next_)
        return false;
    next_ = soonest;
    return true;
}

} // namespace skarvo
