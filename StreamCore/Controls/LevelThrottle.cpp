// LevelThrottle.cpp
#include "StreamCore/Controls/LevelThrottle.hpp"

namespace skarvo {

// Paces slider levels with two stored values, the time of the last send and one held-back level. A
// change either sends at once or replaces the held level, which flush later hands over.
LevelThrottle::Decision LevelThrottle::changed(double level, UptimeClock::time_point now) {
    if (lastSent) {
        // Saturating, so a time near the end of the clock's range cannot wrap around.
        const UptimeClock::time_point last = *lastSent;
        const UptimeClock::time_point nextAllowed =
            last > UptimeClock::time_point::max() - interval ? UptimeClock::time_point::max() : last + interval;
        if (now < nextAllowed) {
            const bool waitRunning = pending.has_value();
            pending = level;
            if (waitRunning)
                return Decision::wait(std::chrono::nanoseconds::zero());
            return Decision::wait(nextAllowed - now);
        }
    }
    lastSent = now;
    // A level still held is older than this one, so a late flush must find nothing.
    pending.reset();
    return Decision::send(level);
}

std::optional<double> LevelThrottle::flush(UptimeClock::time_point now) {
    std::optional<double> level = pending;
    if (level) {
        pending.reset();
        lastSent = now;
    }
    return level;
}

} // namespace skarvo
