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
// Times are std::chrono values on UptimeClock, delays milliseconds with their fraction, rates kbit/s.
#pragma once

#include "StreamCore/Stream/BitrateAdjustment.hpp"
#include "StreamCore/Stream/BitrateObservation.hpp"
#include "StreamCore/Stream/BitrateReason.hpp"
#include "StreamCore/Stream/RollingMinimum.hpp"

#include "StreamCore/Common/UptimeClock.hpp"

#include <chrono>
#include <cstdint>
#include <optional>

namespace skarvo {

class BitrateController {
public:
    using Observation = BitrateObservation;
    using Reason = BitrateReason;
    using Adjustment = BitrateAdjustment;
    using TimePoint = UptimeClock::time_point;
    using Duration = UptimeClock::duration;
    using Millis = BitrateObservation::Millis;

    static constexpr std::chrono::milliseconds windowLength{200};
    // The floor of a controller whose ceiling is higher; a lower ceiling is its own floor.
    static constexpr std::int64_t floorKbps = 1000;
    static constexpr Millis congestedExcess{60};
    static constexpr Millis congestedMinimum{80};
    static constexpr Millis healthyExcess{20};
    static constexpr std::int64_t congestedWindowsToLower = 2;
    static constexpr double lowerFactor = 0.85;
    static constexpr std::chrono::seconds drainTime{2};
    static constexpr double dropLowerFactor = 0.7;
    static constexpr std::chrono::seconds settleTime{1};
    static constexpr std::chrono::seconds healthyBeforeRaise{3};
    static constexpr std::chrono::seconds longestWaitBeforeRaise{48};
    static constexpr std::chrono::seconds failedRaiseTime{5};
    static constexpr std::chrono::seconds raiseEvery{1};
    static constexpr double raiseFactor = 1.1;
    static constexpr std::int64_t minimumRaiseKbps = 250;
    static constexpr double appLimitedFraction = 0.4;
    static constexpr std::chrono::seconds floorMemory{30};
    static constexpr Millis floorCap{40};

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
    Duration healthyTime() const { return healthyTime_; }
    std::optional<TimePoint> lastChange() const { return lastChange_; }
    std::optional<TimePoint> lastLower() const { return lastLower_; }
    std::optional<TimePoint> lastRaise() const { return lastRaise_; }
    std::chrono::seconds waitBeforeRaise() const { return waitBeforeRaise_; }
    // The rate the target returns to at the next healthy window after a lowering.
    std::optional<std::int64_t> provenKbps() const { return provenKbps_; }

private:
    // The evaluation window being filled. No member initializers: it is only ever made whole.
    struct Window {
        TimePoint start;
        std::int64_t minimumBacklog;
        std::int64_t deliveredBytes;
        std::int64_t sentBytes;
        std::int64_t droppedFrames;
        std::optional<Millis> minimumRoundTrip;
    };

    std::optional<Adjustment> evaluate(const Window& window, TimePoint now);
    std::optional<Adjustment> lower(double base, double factor, std::optional<std::int64_t> backlogBytes,
                                    Reason reason, TimePoint now);

    std::int64_t ceilingKbps_;
    std::int64_t floorKbps_;
    std::int64_t targetKbps_;
    std::optional<Window> window_;
    std::optional<std::int64_t> previousBacklog_;
    std::int64_t congestedWindows_ = 0;
    Duration healthyTime_{};
    std::optional<TimePoint> lastChange_;
    std::optional<TimePoint> lastLower_;
    std::optional<TimePoint> lastRaise_;
    std::chrono::seconds waitBeforeRaise_ = healthyBeforeRaise;
    std::optional<std::int64_t> provenKbps_;
    std::optional<std::int64_t> previousMinimumBacklog_;
    RollingMinimum delayFloor_;
    RollingMinimum roundTripFloor_;
};

} // namespace skarvo
