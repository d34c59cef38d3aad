// MonotonicClock.cpp
#include "HostKit/Platform/MonotonicClock.hpp"

#include "StreamCore/Common/WallClock.hpp"

#include <ctime>

namespace skarvo {

UptimeClock::time_point MonotonicClock::now() const {
    timespec now{};
    // Setting the system date never makes this clock jump; its readings compare only within one
    // boot.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return UptimeClock::time_point{nanosOf(now)};
}

} // namespace skarvo
