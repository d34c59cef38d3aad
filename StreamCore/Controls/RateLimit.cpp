// RateLimit.cpp
#include "StreamCore/Controls/RateLimit.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace skarvo {

// Implements a token bucket that starts full. Both queries refill for the time passed since the
// latest one seen, and only allow then spends a token.
RateLimit::RateLimit(double perSecondValue, double burstValue)
    : perSecond(perSecondValue), burst(burstValue), tokens(burstValue) {
    // Written so that NaN is refused too.
    if (!(perSecondValue > 0))
        throw std::invalid_argument("rate limit needs a positive refill rate, got " + std::to_string(perSecondValue));
    if (!(burstValue >= 1))
        throw std::invalid_argument("rate limit needs a burst of at least 1, got " + std::to_string(burstValue));
}

void RateLimit::refill(UptimeClock::time_point now) {
    if (updated && now > *updated) {
        const std::chrono::duration<double> elapsed = now - *updated;
        // At 30 a second, 100 ms adds 3 tokens, never beyond burst.
        tokens = std::min(burst, tokens + elapsed.count() * perSecond);
    }
    // Keeping the later time stops a step back from letting the same span refill twice.
    updated = std::max(updated.value_or(now), now);
}

bool RateLimit::allow(UptimeClock::time_point now) {
    refill(now);
    if (tokens < 1)
        return false;
    tokens -= 1;
    return true;
}

std::chrono::duration<double> RateLimit::untilAllowed(UptimeClock::time_point now) {
    refill(now);
    if (tokens >= 1)
        return std::chrono::duration<double>::zero();
    // With 0.4 tokens at 30 a second this is 0.6 / 30, or 0.02 s.
    return std::chrono::duration<double>((1 - tokens) / perSecond);
}

} // namespace skarvo
