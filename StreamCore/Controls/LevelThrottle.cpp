// LevelThrottle.cpp
#include "StreamCore/Controls/LevelThrottle.hpp"

#include <limits>

namespace skarvo {

LevelThrottle::Decision LevelThrottle::changed(double level, std::uint64_t nowNanos) {
    if (lastSentNanos) {
        // Saturating, so a time near the end of the clock's range cannot wrap around.
        const std::uint64_t last = *lastSentNanos;
        const std::uint64_t nextAllowed = last > std::numeric_limits<std::uint64_t>::max() - intervalNanos
                                              ? std::numeric_limits<std::uint64_t>::max()
                                              : last + intervalNanos;
        if (nowNanos < nextAllowed) {
            const bool waitRunning = pending.has_value();
            pending = level;
            if (waitRunning)
                return Decision::wait(0);
            return Decision::wait(static_cast<double>(nextAllowed - nowNanos) / 1'000'000'000.0);
        }
    }
    lastSentNanos = nowNanos;
    pending.reset();
    return Decision::send(level);
}

std::optional<double> LevelThrottle::flush(std::uint64_t nowNanos) {
    std::optional<double> level = pending;
    if (level) {
        pending.reset();
        lastSentNanos = nowNanos;
    }
    return level;
}

} // namespace skarvo
