// RateLimit.hpp
//
// A token bucket on the monotonic uptime clock, at times passed in by the caller. The clock is
// trusted to move forward only: a time that stands still or goes back refills nothing and never
// moves the bucket's clock back, so a confused caller cannot mint tokens.
#pragma once

#include "StreamCore/Common/UptimeClock.hpp"

#include <chrono>
#include <optional>

namespace skarvo {

struct RateLimit {
    double perSecond = 1;                         // tokens refilled per second
    double burst = 1;                             // bucket size
    double tokens = 1;                            // tokens now in the bucket
    std::optional<UptimeClock::time_point> updated; // the last refill; absent until first used

    // A full bucket. Throws std::invalid_argument unless perSecond > 0 and burst >= 1.
    RateLimit(double perSecondValue, double burstValue);

    // Takes one token when there is one.
    bool allow(UptimeClock::time_point now);

    // How long until a token will be there (zero when there is one); refills, takes nothing.
    std::chrono::duration<double> untilAllowed(UptimeClock::time_point now);

    bool operator==(const RateLimit&) const = default;

private:
    void refill(UptimeClock::time_point now);
};

} // namespace skarvo
