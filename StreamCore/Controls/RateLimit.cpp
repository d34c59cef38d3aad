// RateLimit.cpp
#include "StreamCore/Controls/RateLimit.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace skarvo {

RateLimit::RateLimit(double perSecondValue, double burstValue)
    : perSecond(perSecondValue), burst(burstValue), tokens(burstValue) {
    // Written so that NaN is refused too.
    if (!(perSecondValue > 0))
        throw std::invalid_argument("rate limit needs a positive refill rate, got " + std::to_string(perSecondValue));
    if (!(burstValue >= 1))
        throw std::invalid_argument("rate limit needs a burst of at least 1, got " + std::to_string(burstValue));
}

void RateLimit::refill(std::uint64_t nowNanos) {
    if (updatedNanos && nowNanos > *updatedNanos) {
        const double elapsedSeconds = static_cast<double>(nowNanos - *updatedNanos) / 1'000'000'000.0;
        tokens = std::min(burst, tokens + elapsedSeconds * perSecond);
    }
    updatedNanos = std::max(updatedNanos.value_or(nowNanos), nowNanos);
}

bool RateLimit::allow(std::uint64_t nowNanos) {
    refill(nowNanos);
    if (tokens < 1)
        return false;
    tokens -= 1;
    return true;
}

double RateLimit::secondsUntilAllowed(std::uint64_t nowNanos) {
    refill(nowNanos);
    if (tokens >= 1)
        return 0;
    return (1 - tokens) / perSecond;
}

std::chrono::nanoseconds RateLimit::untilAllowed(std::chrono::nanoseconds now) {
    const double seconds = secondsUntilAllowed(static_cast<std::uint64_t>(now.count()));
    return std::chrono::ceil<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

} // namespace skarvo
