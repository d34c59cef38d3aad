// MonotonicClock.cpp
#include "HostKit/Platform/MonotonicClock.hpp"

#include "StreamCore/Common/WallClock.hpp"

#include <ctime>

namespace skarvo {

std::uint64_t MonotonicClock::nowNanos() const {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(nanosOf(now).count());
}

} // namespace skarvo
