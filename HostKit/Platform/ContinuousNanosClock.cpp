// ContinuousNanosClock.cpp
#include "HostKit/Platform/ContinuousNanosClock.hpp"

#include "StreamCore/Common/WallClock.hpp"

#include <algorithm>
#include <ctime>

namespace skarvo {

namespace {
std::chrono::nanoseconds bootTime() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return nanosOf(now);
}
} // namespace

UptimeClock::time_point ContinuousNanosClock::now() const {
    // A function-local static is initialised exactly once, also under concurrent first calls.
    static const std::chrono::nanoseconds origin = bootTime();
    return UptimeClock::time_point{std::max(bootTime() - origin, std::chrono::nanoseconds::zero())};
}

} // namespace skarvo
