// ContinuousNanosClock.cpp
#include "HostKit/Platform/ContinuousNanosClock.hpp"

#include "StreamCore/Common/WallClock.hpp"

#include <cstdint>
#include <ctime>

namespace skarvo {

namespace {
std::int64_t bootTimeNanos() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::int64_t>(nanosOf(now).count());
}
} // namespace

std::uint64_t ContinuousNanosClock::nowNanos() const {
    // A function-local static is initialised exactly once, also under concurrent first calls.
    static const std::int64_t origin = bootTimeNanos();
    const std::int64_t elapsed = bootTimeNanos() - origin;
    return elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
}

} // namespace skarvo
