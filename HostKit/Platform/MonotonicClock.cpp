// MonotonicClock.cpp
#include "HostKit/Platform/MonotonicClock.hpp"

#include <ctime>

namespace skarvo {

std::uint64_t MonotonicClock::nowNanos() const {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

} // namespace skarvo
