// BitrateController.hpp
//
// Decides the video bitrate from what the sender sees of its own queue. It is delay based: the
// queueing delay of each 200 ms window is compared with a rolling 30-second floor of that delay,
// the target drops when the delay stays clearly above the floor for two windows or pictures are
// dropped, and it climbs back step by step after a healthy stretch, never above the ceiling it was
// made with. A raise that is followed by congestion within a few seconds makes the next wait
// longer, so a path at its limit is not probed every few seconds.
//
// A plain value: no threads and no clock. The caller passes observations stamped with their time.
#pragma once

#include "StreamCore/Stream/BitrateAdjustment.hpp"
#include "StreamCore/Stream/BitrateObservation.hpp"
#include "StreamCore/Stream/BitrateReason.hpp"
#include "StreamCore/Stream/RollingMinimum.hpp"

#include <cstdint>
#include <optional>

namespace skarvo {

class BitrateController {
public:
    using Observation = BitrateObservation;
    using Reason = BitrateReason;
    using Adjustment = BitrateAdjustment;

    static constexpr double windowSeconds = 0.2;
    // The floor of a controller whose ceiling is higher; a lower ceiling is its own floor.
    static constexpr std::int64_t floorKbps = 1000;
    static constexpr double congestedExcessMillis = 60;
    static constexpr double congestedMinimumMillis = 80;
    static constexpr double healthyExcessMillis = 20;
    static constexpr std::int64_t congestedWindowsToLower = 2;
    static constexpr double lowerFactor = 0.85;
    static constexpr double drainSeconds = 2.0;
    static constexpr double dropLowerFactor = 0.7;
    static constexpr double settleSeconds = 1.0;
    static constexpr double healthyBeforeRaiseSeconds = 3.0;
    static constexpr double longestWaitBeforeRaiseSeconds = 48.0;
    static constexpr double failedRaiseSeconds = 5.0;
    static constexpr double raiseEverySeconds = 1.0;
    static constexpr double raiseFactor = 1.1;
    static constexpr std::int64_t minimumRaiseKbps = 250;
    static constexpr double appLimitedFraction = 0.4;
    static constexpr std::uint64_t floorMemorySeconds = 30;
    static constexpr double floorCapMillis = 40;

    // Starts at the ceiling, with the floor at min(ceiling, floorKbps).
    explicit BitrateController(std::int64_t ceilingKbps);

    // Takes one observation (times in non-decreasing order) and answers the new target when it
    // changed, else nothing. Only the observation that closes a 200 ms window can change it.
    std::optional<Adjustment> observe(const Observation& observation);

    std::int64_t ceilingKbps() const { return ceilingKbps_; }
    // The target never goes below this.
    std::int64_t targetFloorKbps() const { return floorKbps_; }
    std::int64_t targetKbps() const { return targetKbps_; }
    std::int64_t congestedWindows() const { return congestedWindows_; }
    std::uint64_t healthyNanos() const { return healthyNanos_; }
    std::optional<std::uint64_t> lastChangeNanos() const { return lastChangeNanos_; }
    std::optional<std::uint64_t> lastLowerNanos() const { return lastLowerNanos_; }
    std::optional<std::uint64_t> lastRaiseNanos() const { return lastRaiseNanos_; }
    double waitBeforeRaiseSeconds() const { return waitBeforeRaiseSeconds_; }
    // The rate the target returns to at the next healthy window after a lowering.
    std::optional<std::int64_t> provenKbps() const { return provenKbps_; }

private:
    // The evaluation window being filled. No member initializers: it is only ever made whole.
    struct Window {
        std::uint64_t startNanos;
        std::int64_t minimumBacklog;
        std::int64_t deliveredBytes;
        std::int64_t sentBytes;
        std::int64_t droppedFrames;
        std::optional<double> minimumRoundTrip;
    };

    std::optional<Adjustment> evaluate(const Window& window, std::uint64_t now);
    std::optional<Adjustment> lower(double base, double factor, std::optional<std::int64_t> backlogBytes,
                                    Reason reason, std::uint64_t now);

    std::int64_t ceilingKbps_;
    std::int64_t floorKbps_;
    std::int64_t targetKbps_;
    std::optional<Window> window_;
    std::optional<std::int64_t> previousBacklog_;
    std::int64_t congestedWindows_ = 0;
    std::uint64_t healthyNanos_ = 0;
    std::optional<std::uint64_t> lastChangeNanos_;
    std::optional<std::uint64_t> lastLowerNanos_;
    std::optional<std::uint64_t> lastRaiseNanos_;
    double waitBeforeRaiseSeconds_ = healthyBeforeRaiseSeconds;
    std::optional<std::int64_t> provenKbps_;
    std::optional<std::int64_t> previousMinimumBacklog_;
    RollingMinimum delayFloor_;
    RollingMinimum roundTripFloor_;
};

} // namespace skarvo
