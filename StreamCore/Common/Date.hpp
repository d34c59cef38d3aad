// Date.hpp
//
// A point in wall-clock time, kept as seconds since 2001-01-01 00:00:00 UTC, which is also
// how it travels in JSON and how stored records keep it.
#pragma once

#include <chrono>
#include <compare>

namespace skarvo {

struct Date {
    // Seconds from 1970-01-01 to 2001-01-01.
    static constexpr double kReferenceFromUnix = 978307200.0;

    double secondsSinceReferenceDate = 0;

    static Date fromUnixSeconds(double seconds) { return Date{seconds - kReferenceFromUnix}; }
    static Date fromSystemClock(std::chrono::system_clock::time_point time) {
        return fromUnixSeconds(std::chrono::duration<double>(time.time_since_epoch()).count());
    }
    double unixSeconds() const { return secondsSinceReferenceDate + kReferenceFromUnix; }
    Date adding(double seconds) const { return Date{secondsSinceReferenceDate + seconds}; }

    auto operator<=>(const Date&) const = default;
};

} // namespace skarvo
