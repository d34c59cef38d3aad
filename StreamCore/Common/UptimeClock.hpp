// UptimeClock.hpp
//
// The engine's monotonic time (the uptime or continuous clock a NanosClock reads) as std::chrono
// values. StreamCore never reads a clock: callers read theirs once per event and pass the time
// point in, so the rules that use it stay plain values that tests drive with any time they like.
#pragma once

#include <chrono>
#include <cstdint>

namespace skarvo {

struct UptimeClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<UptimeClock>;
    static constexpr bool is_steady = true;

    // The time point a count of nanoseconds since the clock's origin stands for: a stamp read
    // off the wire or a file.
    static constexpr time_point fromNanos(std::uint64_t nanos) noexcept {
        return time_point{duration{static_cast<rep>(nanos)}};
    }

    // The count of nanoseconds since the clock's origin that the wire carries for `time`;
    // 0 for a time before the origin.
    static constexpr std::uint64_t nanosOf(time_point time) noexcept {
        const rep count = time.time_since_epoch().count();
        return count > 0 ? static_cast<std::uint64_t>(count) : 0;
    }
};

} // namespace skarvo
