// BitrateController.cpp
#include "StreamCore/Stream/BitrateController.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace skarvo {
namespace {

constexpr double kNanosPerSecond = 1e9;

std::uint64_t nanosOf(double seconds) { return static_cast<std::uint64_t>(seconds * kNanosPerSecond); }

// Time from `since` to `now`; a clock that stepped back counts as no time rather than wrapping.
std::uint64_t elapsed(std::uint64_t now, std::uint64_t since) { return now > since ? now - since : 0; }

bool lessThanAgo(std::optional<std::uint64_t> when, std::uint64_t now, double seconds) {
    return when && elapsed(now, *when) < nanosOf(seconds);
}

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
      delayFloor_(floorMemorySeconds * 1'000'000'000ULL),
      roundTripFloor_(floorMemorySeconds * 1'000'000'000ULL) {}

std::optional<BitrateAdjustment> BitrateController::observe(const Observation& o) {
    // Bytes that left the queue during the interval: what was added, less what the queue grew by.
    const std::int64_t previous = previousBacklog_.value_or(o.backlogBytes);
    const std::int64_t delivered = std::max<std::int64_t>(0, o.sentBytes - (o.backlogBytes - previous));
    previousBacklog_ = o.backlogBytes;

    if (!window_)
        window_ = Window{o.nanos, o.backlogBytes, 0, 0, 0, std::nullopt};
    else
        window_->minimumBacklog = std::min(window_->minimumBacklog, o.backlogBytes);

    window_->deliveredBytes += delivered;
    window_->sentBytes += o.sentBytes;
    window_->droppedFrames += o.droppedFrames;
    // A round trip that is not a real duration would poison the window's minimum and the floor.
    if (o.roundTripMillis && std::isfinite(*o.roundTripMillis) && *o.roundTripMillis >= 0)
        window_->minimumRoundTrip =
            std::min(*o.roundTripMillis, window_->minimumRoundTrip.value_or(*o.roundTripMillis));

    if (elapsed(o.nanos, window_->startNanos) < nanosOf(windowSeconds))
        return std::nullopt;

    const Window closed = *window_;
    window_ = Window{o.nanos, std::numeric_limits<std::int64_t>::max(), 0, 0, 0, std::nullopt};
    return evaluate(closed, o.nanos);
}

std::optional<BitrateAdjustment> BitrateController::evaluate(const Window& window, std::uint64_t now) {
    const std::uint64_t durationNanos = elapsed(now, window.startNanos);
    const double duration = std::max(0.001, static_cast<double>(durationNanos) / kNanosPerSecond);
    const double deliveredKbps = static_cast<double>(window.deliveredBytes) * 8 / 1000 / duration;
    const double sentKbps = static_cast<double>(window.sentBytes) * 8 / 1000 / duration;

    // How long the window's smallest standing queue takes to drain at the rate the path delivered;
    // a path that delivered (almost) nothing still counts as 100 kbit/s so the delay stays finite.
    const double delayMillis = static_cast<double>(window.minimumBacklog) * 8 / std::max(100.0, deliveredKbps);

    const double delayFloor = std::min(delayFloor_.add(delayMillis, now), floorCapMillis);
    std::optional<double> roundTripFloor;
    if (window.minimumRoundTrip)
        roundTripFloor = std::min(roundTripFloor_.add(*window.minimumRoundTrip, now), floorCapMillis);

    const std::optional<std::int64_t> previousMinimumBacklog = previousMinimumBacklog_;
    previousMinimumBacklog_ = window.minimumBacklog;

    // A sender that used little of the target is limited by itself, not by the path: what the
    // path delivered then says nothing about what it could carry.
    const double target = static_cast<double>(targetKbps_);
    const double base = sentKbps < appLimitedFraction * target ? target : std::min(deliveredKbps, target);
    const bool settling = lessThanAgo(lastLowerNanos_, now, settleSeconds);

    if (window.droppedFrames > 0) {
        congestedWindows_ = 0;
        healthyNanos_ = 0;
        if (settling)
            return std::nullopt;
        return lower(base, dropLowerFactor, window.minimumBacklog, Reason::droppedFrames, now);
    }

    const double delayThreshold = std::max(delayFloor + congestedExcessMillis, congestedMinimumMillis);
    const bool delayCongested = delayMillis >= delayThreshold;
    const bool roundTripCongested =
        window.minimumRoundTrip &&
        *window.minimumRoundTrip >= std::max(*roundTripFloor + congestedExcessMillis, congestedMinimumMillis);

    if (delayCongested || roundTripCongested) {
        ++congestedWindows_;
        healthyNanos_ = 0;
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
    if (delayMillis > delayFloor + healthyExcessMillis) {
        healthyNanos_ = 0;
        return std::nullopt;
    }

    if (provenKbps_) {
        const std::int64_t proven = *provenKbps_;
        provenKbps_.reset();
        if (proven > targetKbps_) {
            targetKbps_ = proven;
            lastChangeNanos_ = now;
            return Adjustment{proven, Reason::recovered};
        }
    }

    healthyNanos_ += durationNanos;
    if (targetKbps_ >= ceilingKbps_)
        return std::nullopt;
    if (static_cast<double>(healthyNanos_) < waitBeforeRaiseSeconds_ * kNanosPerSecond)
        return std::nullopt;
    if (lessThanAgo(lastChangeNanos_, now, raiseEverySeconds))
        return std::nullopt;

    // healthyNanos_ stays: while the path stays healthy, raises follow every second.
    std::int64_t raised = std::max(wholeKbps(target * raiseFactor), targetKbps_ + minimumRaiseKbps);
    lastRaiseNanos_ = now;
    if (raised >= ceilingKbps_) {
        raised = ceilingKbps_;
        waitBeforeRaiseSeconds_ = healthyBeforeRaiseSeconds;
    }
    targetKbps_ = raised;
    lastChangeNanos_ = now;
    return Adjustment{raised, Reason::recovered};
}

std::optional<BitrateAdjustment> BitrateController::lower(double base, double factor,
                                                          std::optional<std::int64_t> backlogBytes, Reason reason,
                                                          std::uint64_t now) {
    // Less the rate that drains the standing queue within drainSeconds.
    const double drainKbps =
        backlogBytes ? static_cast<double>(*backlogBytes) * 8 / 1000 / drainSeconds : 0.0;
    const std::int64_t result = std::max(wholeKbps(base * factor - drainKbps), floorKbps_);
    // Counts as a lowering even when the target does not move: settling, the wait and the proven
    // rate all follow from the decision, not from its effect.
    if (lessThanAgo(lastRaiseNanos_, now, failedRaiseSeconds))
        waitBeforeRaiseSeconds_ = std::min(2 * waitBeforeRaiseSeconds_, longestWaitBeforeRaiseSeconds);
    lastLowerNanos_ = now;
    provenKbps_ = std::min(std::max(wholeKbps(base * factor), floorKbps_), targetKbps_);

    if (result >= targetKbps_)
        return std::nullopt;
    targetKbps_ = result;
    lastChangeNanos_ = now;
    return Adjustment{result, reason};
}

} // namespace skarvo
