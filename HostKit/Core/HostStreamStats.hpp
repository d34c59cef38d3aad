// HostStreamStats.hpp
//
// One statistics sample of a session's stream, taken at the end of every interval. Only the
// active session's samples reach the application's state.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace skarvo {

struct HostStreamStats {
    // The length of one statistics interval, and the period of the statistics timer.
    static constexpr std::chrono::seconds interval{2};

    std::int64_t framesPerSecond = 0;   // frames sent in the interval / interval, toward zero
    double megabitsPerSecond = 0;       // bytes sent × 8 / interval / 1,000,000
    std::chrono::duration<double, std::milli> captureToEncode{0}; // mean encode delay of the frames sent; 0 when none
    std::int64_t droppedFrames = 0;     // frames dropped in the interval
    std::optional<std::int64_t> targetKbps; // the adaptive controller's target; none without one

    bool operator==(const HostStreamStats&) const = default;
};

} // namespace skarvo
