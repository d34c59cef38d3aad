// WallClock.hpp
//
// The one seam through which the process reads the time of day, and the one conversion between
// a kernel timespec and nanoseconds. Logic never reads a clock itself: the objects that date
// something (a paired device, a remote record, the pairing window's end shown to the user) are
// handed a WallClock, which tests replace with a fixed one. Durations and instants of the
// engine are std::chrono values; the kernel's clocks are read by the clock objects of the
// platform layer, whose readings are converted here.
#pragma once

#include "StreamCore/Common/Date.hpp"

#include <chrono>
#include <ctime>
#include <functional>

namespace skarvo {

// The source of the time of day.
using WallClock = std::function<Date()>;

// The system's time of day: the only reading of the system clock.
inline Date systemWallClock() { return Date::fromSystemClock(std::chrono::system_clock::now()); }

// A kernel timespec as nanoseconds since its clock's origin.
constexpr std::chrono::nanoseconds nanosOf(const timespec& time) {
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// The timespec of nanoseconds since a clock's origin, for arming a kernel timer; a time
// before the origin is the origin.
constexpr timespec timespecOf(std::chrono::nanoseconds time) {
    if (time < std::chrono::nanoseconds::zero())
        return timespec{};
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    timespec converted{};
    converted.tv_sec = static_cast<time_t>(seconds.count());
    converted.tv_nsec = static_cast<long>((time - seconds).count());
    return converted;
}

} // namespace skarvo
