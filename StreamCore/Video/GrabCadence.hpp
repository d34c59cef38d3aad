// GrabCadence.hpp
//
// When the capture reads its window next. It looks on a tick of one frame interval (a pointer
// that moves over the window says nothing, so it has to be asked), and also as soon as the
// window says its content changed: a change after a quiet spell is read at once instead of
// waiting up to a whole interval for the tick. Pictures still come at most one per interval:
// a change within an interval of the last picture waits for the interval to end, and the tick
// after a picture is never sooner than one interval after it. A tick that ran late is not
// caught up on (and the ticks after a picture read late keep the later time).
//
// A tick after a quiet spell that finds only the pointer moved is held for a moment: a tap or a
// click moves the pointer and presses in one go, and the window's repaint for the press comes a
// millisecond or so after the move. Read at once, the picture would show the pointer alone, and
// the repaint would wait a whole interval behind it; held, the window's change ends the hold
// (read at once as any change after a quiet spell) and one picture shows both. Only the first
// picture of a quiet spell is held, so a pointer that keeps moving keeps the rate. When the
// picture of the pointer alone goes all the same (the grace ran out before the repaint on a busy
// desktop, or a tick read the window between the move and the repaint), the window's change that
// comes next is read at once, not an interval behind it: the quiet spell before left the room
// for it, and it comes once a spell.
//
// A plain value: the pipeline passes the time in and sets its timer to next().
#pragma once

#include <chrono>
#include <optional>

namespace skarvo {

class GrabCadence {
public:
    using Clock = std::chrono::steady_clock;

    explicit GrabCadence(std::chrono::nanoseconds interval) : interval_(interval) {}

    // The first grab is due at once.
    void start(Clock::time_point now);
    // A grab that was due at next() ran (it began at `began`): whether it gave a picture, and
    // whether the pointer was all that was known to have changed when it began. The following
    // tick is due one interval after the one that ran, or at `began` when that is already past;
    // after a picture, one interval after `began` at the soonest.
    void grabbed(Clock::time_point began, bool gavePicture, bool pointerAlone = false);
    // The window said, at `now`, that it changed. True when that brings the next grab forward
    // (the timer must be set again to next()).
    bool changed(Clock::time_point now);
    // Whether a grab beginning now may be held if only the pointer moved: the grab before it
    // gave no picture, and this is not the end of a hold already.
    bool mayHoldPointerAlone() const { return quiet_ && !holding_; }
    // The grab due at `began` found only the pointer moved and was held: it is due again after
    // pointerGrace(), or as soon as the window changes.
    void heldPointerAlone(Clock::time_point began);
    // How long a picture of the pointer alone is held: a quarter of the interval, 4 ms at most.
    std::chrono::nanoseconds pointerGrace() const;
    // A new interval (the rate was capped) from the next tick on.
    void setInterval(std::chrono::nanoseconds interval) { interval_ = interval; }

    Clock::time_point next() const { return next_; }
    std::chrono::nanoseconds interval() const { return interval_; }

private:
    std::chrono::nanoseconds interval_;
    Clock::time_point next_{};
    std::optional<Clock::time_point> lastPicture_; // when the grab that gave the latest picture began
    bool quiet_ = false;   // the latest grab gave no picture
    bool holding_ = false; // the grab due next ends a hold
    // The latest picture was the pointer alone, the first after a quiet spell.
    bool changeFollowsAtOnce_ = false;
};

} // namespace skarvo
