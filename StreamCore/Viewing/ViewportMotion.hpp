// ViewportMotion.hpp
//
// The motions that animate the phone's picture view: a fling that decelerates and springs
// back into bounds (Glide), a spring from one view to another (Transition), and a plain
// exponential approach. They read no clock: the view records when a motion began and passes
// the time elapsed since then for every display frame; a time before the start counts as the
// start itself.
#pragma once

#include "StreamCore/Viewing/CenterRange.hpp"
#include "StreamCore/Viewing/Viewport.hpp"
#include "StreamCore/Viewing/ViewportLayout.hpp"
#include "StreamCore/Windows/PlanePoint.hpp"

#include <chrono>

namespace skarvo {

struct ViewportMotion {
    ViewportMotion() = delete;

    using Elapsed = std::chrono::duration<double>; // since the motion began

    // A fling of the centre. An axis that starts within its range and would come to rest
    // within it decelerates freely (the speed keeps 0.998 of itself every millisecond); any
    // other axis follows a critically damped spring to where the fling would have come to
    // rest, clamped into the range. The zoom stays at the start's, bounded.
    struct Glide {
        Viewport start;
        PlanePoint velocity; // of the centre, normalised units per second
        CenterRange range;   // of the centre at the start zoom

        Glide(const Viewport& from, PlanePoint velocity, const ViewportLayout& layout);

        Viewport viewport(Elapsed elapsed) const;
        // Both axes have come to rest, to well under a pixel.
        bool isFinished(Elapsed elapsed) const;

        bool operator==(const Glide&) const = default;
    };

    // A spring from one view to another: the zoom moves evenly in logarithmic measure, the
    // centre linearly, both by the step response of a critically damped spring.
    struct Transition {
        Viewport from;
        Viewport to;

        Transition(const Viewport& from, const Viewport& to) : from(from), to(to) {}

        // 0 at the start, rising towards 1.
        double progress(Elapsed elapsed) const;
        Viewport viewport(Elapsed elapsed) const;
        // After about 0.66 s.
        bool isFinished(Elapsed elapsed) const;

        bool operator==(const Transition&) const = default;
    };

    // Moves zoom and centre from `current` towards `target` by 1 - e^(-rate * elapsed), each
    // linearly; no time or a time before the start gives `current`.
    static Viewport approach(const Viewport& current, const Viewport& target, Elapsed elapsed, double ratePerSecond);
};

} // namespace skarvo
