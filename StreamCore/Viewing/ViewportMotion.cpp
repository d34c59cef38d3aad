// ViewportMotion.cpp
#include "StreamCore/Viewing/ViewportMotion.hpp"

#include "StreamCore/Viewing/ViewportTuning.hpp"

#include <algorithm>
#include <cmath>

namespace skarvo {

namespace {

// Computes the view of a glide, a transition or an approach in closed form from the elapsed time,
// so a skipped display frame does not disturb a glide or a transition. A glide evaluates x and y
// as separate axes, and the two may follow different curves. A transition drives zoom and centre
// with one shared progress value.
constexpr double kOmega = ViewportTuning::springOmega;
// Below these an axis has come to rest: far under a pixel of any phone's picture.
constexpr double kRestingSpeed = 0.0005;
constexpr double kRestingDistance = 0.00005;
constexpr double kFinishedProgress = 0.999;
constexpr double kLeastInterpolatedZoom = 0.0001;

// The time constant of the fling's exponential deceleration, about 0.4995 s.
double decelerationSeconds() { return -1 / (1000 * std::log(ViewportTuning::decelerationRate)); }

// A negative time would make the exponentials below grow instead of decay.
double seconds(ViewportMotion::Elapsed elapsed) { return std::max(elapsed.count(), 0.0); }

// One axis of a glide.
struct GlideAxis {
    double start;
    double velocity;
    ClosedInterval range;

    double restingPoint() const { return start + velocity * decelerationSeconds(); }
    // Does not depend on time, so an axis keeps the same curve for its whole motion.
    bool isFree() const { return range.contains(start) && range.contains(restingPoint()); }
    double springTarget() const { return range.clamp(restingPoint()); }

    double position(double t) const {
        // From 0.5 at 0.2 units per second the axis comes to rest near 0.5 + 0.2 * 0.4995, about
        // 0.6.
        if (isFree())
            return start + velocity * decelerationSeconds() * (1 - std::exp(-t / decelerationSeconds()));
        const double target = springTarget();
        const double offset = start - target;
        // At t = 0 this equals start and its slope equals velocity, so the spring takes over
        // without a jump in place or speed.
        return target + (offset + (velocity + kOmega * offset) * t) * std::exp(-kOmega * t);
    }

    bool isFinished(double t) const {
        if (isFree())
            return std::abs(velocity * std::exp(-t / decelerationSeconds())) < kRestingSpeed;
        const double target = springTarget();
        const double offset = start - target;
        const double rise = velocity + kOmega * offset;
        const double speed = std::exp(-kOmega * t) * (rise - kOmega * (offset + rise * t));
        // Both tests are needed: a fast spring can cross its target at speed, or stand still for
        // an instant beyond it.
        return std::abs(position(t) - target) < kRestingDistance && std::abs(speed) < kRestingSpeed;
    }
};

} // namespace

// The member start is declared before range, so its bounded zoom is ready when the range is
// computed. The centre is not clamped here, which lets an overshoot spring back from where it is.
ViewportMotion::Glide::Glide(const Viewport& from, PlanePoint velocity, const ViewportLayout& layout)
    : start{std::min(layout.maxZoom, std::max(1.0, from.zoom)), from.center}, velocity(velocity),
      range(layout.centerRange(start.zoom)) {}

Viewport ViewportMotion::Glide::viewport(Elapsed elapsed) const {
    const double t = seconds(elapsed);
    return {start.zoom,
            {GlideAxis{start.center.x, velocity.x, range.x}.position(t),
             GlideAxis{start.center.y, velocity.y, range.y}.position(t)}};
}

bool ViewportMotion::Glide::isFinished(Elapsed elapsed) const {
    const double t = seconds(elapsed);
    return GlideAxis{start.center.x, velocity.x, range.x}.isFinished(t) &&
           GlideAxis{start.center.y, velocity.y, range.y}.isFinished(t);
}

double ViewportMotion::Transition::progress(Elapsed elapsed) const {
    const double t = seconds(elapsed);
    return 1 - (1 + kOmega * t) * std::exp(-kOmega * t);
}

Viewport ViewportMotion::Transition::viewport(Elapsed elapsed) const {
    const double p = progress(elapsed);
    // The floor keeps the logarithm finite for a zoom of zero or less.
    const double fromZoom = std::log(std::max(from.zoom, kLeastInterpolatedZoom));
    const double toZoom = std::log(std::max(to.zoom, kLeastInterpolatedZoom));
    // Halfway from zoom 1 to zoom 4 is 2 here, not 2.5.
    return {std::exp(fromZoom + (toZoom - fromZoom) * p),
            {from.center.x + (to.center.x - from.center.x) * p, from.center.y + (to.center.y - from.center.y) * p}};
}

bool ViewportMotion::Transition::isFinished(Elapsed elapsed) const { return progress(elapsed) > kFinishedProgress; }

Viewport ViewportMotion::approach(const Viewport& current, const Viewport& target, Elapsed elapsed,
                                  double ratePerSecond) {
    // For a fixed target and rate, two steps of 0.05 s cover the same share as one of 0.1 s, so
    // the pace does not depend on the frame rate.
    const double k = 1 - std::exp(-ratePerSecond * seconds(elapsed));
    return {current.zoom + (target.zoom - current.zoom) * k,
            {current.center.x + (target.center.x - current.center.x) * k,
             current.center.y + (target.center.y - current.center.y) * k}};
}

} // namespace skarvo
