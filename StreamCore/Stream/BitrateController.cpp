// BitrateController.cpp
#include "StreamCore/Stream/BitrateController.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace skarvo {
namespace {

using TimePoint = BitrateController::TimePoint;
using Duration = BitrateController::Duration;
using Millis = BitrateController::Millis;

// Time from `since` to `now`; a clock that stepped back counts as no time rather than going negative.
Duration elapsed(TimePoint now, TimePoint since) { return now > since ? now - since : Duration::zero(); }

bool lessThanAgo(std::optional<TimePoint> when, TimePoint now, Duration span) {
    return when && elapsed(now, *when) < span;
}

// What `bytes` are in kbit/s when they take `seconds`.
double kbpsOf(std::int64_t bytes, double seconds) { return static_cast<double>(bytes) * 8 / 1000 / seconds; }

// The whole part of a rate, held within what an int64 can carry.
std::int64_t wholeKbps(double kbps) {
    constexpr double kLargest = 9.0e18;
    return static_cast<std::int64_t>(std::clamp(std::trunc(kbps), -kLargest, kLargest));
}

} // namespace

BitrateController::BitrateController(std::int64_t ceilingKbps)
    : ceilingKbps_(ceilingKbps),
      floorKbps_(std::min(ceilingKbps, floorKbps)),
      targetKbps_(ceilingKbps),
      delayFloor_(floorMemory),
      roundTripFloor_(floorMemory) {}

std::optional<BitrateAdjustment> BitrateController::observe(const Observation& o) {
    // Bytes that left the queue during the interval: what was added, less what the queue grew by.
    const std::int64_t previous = previousBacklog_.value_or(o.backlogBytes);
    const std::int64_t delivered = std::max<std::int64_t>(0, o.sentBytes - (o.backlogBytes - previous));
    previousBacklog_ = o.backlogBytes;

    if (!window_)
        window_ = Window{o.at, o.backlogBytes, 0, 0, 0, std::nullopt};
    else
        window_->minimumBacklog = std::min(window_->minimumBacklog, o.backlogBytes);

    window_->deliveredBytes += delivered;
    window_->sentBytes += o.sentBytes;
    window_->droppedFrames += o.droppedFrames;
    // A round trip that is not a real duration would poison the window's minimum and the floor.
    if (o.roundTrip && std::isfinite(o.roundTrip->count()) && *o.roundTrip >= Millis::zero())
        window_->minimumRoundTrip = std::min(*o.roundTrip, window_->minimumRoundTrip.value_or(*o.roundTrip));

    if (elapsed(o.at, window_->start) < windowLength)
        return std::nullopt;

    const Window closed = *window_;
    window_ = Window{o.at, std::numeric_limits<std::int64_t>::max(), 0, 0, 0, std::nullopt};
    return evaluate(closed, o.at);
}

std::optional<BitrateAdjustment> BitrateController::evaluate(const Window& window, TimePoint now) {
    const Duration length = elapsed(now, window.start);
    const double seconds = std::max(0.001, std::chrono::duration<double>(length).count());
    const double deliveredKbps = kbpsOf(window.deliveredBytes, seconds);
    const double sentKbps = kbpsOf(window.sentBytes, seconds);

    // How long the window's smallest standing queue takes to drain at the rate the path delivered
    // (bits over kbit/s is milliseconds); a path that delivered (almost) nothing still counts as
    // 100 kbit/s so the delay stays finite.
    const Millis delay{static_cast<double>(window.minimumBacklog) * 8 / std::max(100.0, deliveredKbps)};

    const Millis delayFloor = std::min(Millis{delayFloor_.add(delay.count(), now)}, floorCap);
    std::optional<Millis> roundTripFloor;
    if (window.minimumRoundTrip)
        roundTripFloor = std::min(Millis{roundTripFloor_.add(window.minimumRoundTrip->count(), now)}, floorCap);

    const std::optional<std::int64_t> previousMinimumBacklog = previousMinimumBacklog_;
    previousMinimumBacklog_ = window.minimumBacklog;

    // A sender that used little of the target is limited by itself, not by the path: what the
    // path delivered then says nothing about what it could carry.
    const double target = static_cast<double>(targetKbps_);
    const double base = sentKbps < appLimitedFraction * target ? target : std::min(deliveredKbps, target);
    const bool settling = lessThanAgo(lastLower_, now, settleTime);

    if (window.droppedFrames > 0) {
        congestedWindows_ = 0;
        healthyTime_ = Duration::zero();
        if (settling)
            return std::nullopt;
        return lower(base, dropLowerFactor, window.minimumBacklog, Reason::droppedFrames, now);
    }

    const Millis delayThreshold = std::max(delayFloor + congestedExcess, congestedMinimum);
    const bool delayCongested = delay >= delayThreshold;
    const bool roundTripCongested =
        window.minimumRoundTrip &&
        *window.minimumRoundTrip >= std::max(*roundTripFloor + congestedExcess, congestedMinimum);

    if (delayCongested || roundTripCongested) {
        ++congestedWindows_;
        healthyTime_ = Duration::zero();
        if (congestedWindows_ < congestedWindowsToLower || settling)
            return std::nullopt;
        if (!delayCongested) {
            congestedWindows_ = 0;
            return lower(base, lowerFactor, std::nullopt, Reason::roundTrip, now);
        }
        // A queue that is shrinking fast is already draining: lowering now would overshoot.
        if (previousMinimumBacklog &&
            static_cast<double>(window.minimumBacklog) < 0.9 * static_cast<double>(*previousMinimumBacklog))
            return std::nullopt;
        congestedWindows_ = 0;
        return lower(base, lowerFactor, window.minimumBacklog, Reason::queueing, now);
    }

    congestedWindows_ = 0;
    if (delay > delayFloor + healthyExcess) {
        healthyTime_ = Duration::zero();
        return std::nullopt;
    }

    if (provenKbps_) {
        const std::int64_t proven = *provenKbps_;
        provenKbps_.reset();
        if (proven > targetKbps_) {
            targetKbps_ = proven;
            lastChange_ = now;
            return Adjustment{proven, Reason::recovered};
        }
    }

    healthyTime_ += length;
    if (targetKbps_ >= ceilingKbps_)
        return std::nullopt;
    if (healthyTime_ < waitBeforeRaise_)
        return std::nullopt;
    if (lessThanAgo(lastChange_, now, raiseEvery))
        return std::nullopt;

    // healthyTime_ stays: while the path stays healthy, raises follow every second.
    std::int64_t raised = std::max(wholeKbps(target * raiseFactor), targetKbps_ + minimumRaiseKbps);
    lastRaise_ = now;
    if (raised >= ceilingKbps_) {
        raised = ceilingKbps_;
        waitBeforeRaise_ = healthyBeforeRaise;
    }
    targetKbps_ = raised;
    lastChange_ = now;
    return Adjustment{raised, Reason::recovered};
}

std::optional<BitrateAdjustment> BitrateController::lower(double base, double factor,
                                                          std::optional<std::int64_t> backlogBytes, Reason reason,
                                                          TimePoint now) {
    // Less the rate that drains the standing queue within drainTime.
    const double drainKbps =
        backlogBytes ? kbpsOf(*backlogBytes, std::chrono::duration<double>(drainTime).count()) : 0.0;
    const std::int64_t result = std::max(wholeKbps(base * factor - drainKbps), floorKbps_);
    // Counts as a lowering even when the target does not move: settling, the wait and the proven
    // rate all follow from the decision, not from its effect.
    if (lessThanAgo(lastRaise_, now, failedRaiseTime))
        waitBeforeRaise_ = std::min(2 * waitBeforeRaise_, longestWaitBeforeRaise);
    lastLower_ = now;
    provenKbps_ = std::min(std::max(wholeKbps(base * factor), floorKbps_), targetKbps_);

    if (result >= targetKbps_)
        return std::nullopt;
    targetKbps_ = result;
    lastChange_ = now;
    return Adjustment{result, reason};
}

} // namespace skarvo
