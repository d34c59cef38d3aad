// RateLimit.hpp
//
// A token bucket on the monotonic uptime clock, in nanoseconds passed in by the caller. The
// clock is trusted to move forward only: a time that stands still or goes back refills nothing
// and never moves the bucket's clock back, so a confused caller cannot mint tokens.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace skarvo {

struct RateLimit {
    double perSecond = 1;                    // tokens refilled per second
    double burst = 1;                        // bucket size
    double tokens = 1;                       // tokens now in the bucket
    std::optional<std::uint64_t> updatedNanos; // the last refill; absent until first used

    // A full bucket. Throws std::invalid_argument unless perSecond > 0 and burst >= 1.
    RateLimit(double perSecondValue, double burstValue);

    // Takes one token when there is one.
    bool allow(std::uint64_t nowNanos);

    // Seconds until a token will be there (0 when there is one); refills, takes nothing.
    double secondsUntilAllowed(std::uint64_t nowNanos);

    // The same on the uptime clock's time since boot.
    bool allow(std::chrono::nanoseconds now) { return allow(static_cast<std::uint64_t>(now.count())); }
    std::chrono::nanoseconds untilAllowed(std::chrono::nanoseconds now);

    bool operator==(const RateLimit&) const = default;

private:
    void refill(std::uint64_t nowNanos);
};

} // namespace skarvo
