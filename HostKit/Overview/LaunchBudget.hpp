// LaunchBudget.hpp
//
// How many launches one phone may ask for: a few per minute, counted over the last minute, so
// a phone that repeats its request cannot start one process after another. Pure: the time is
// passed in.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace skarvo {

class LaunchBudget {
public:
    static constexpr std::size_t kLaunches = 6;
    static constexpr std::chrono::seconds kWindow{60};

    // Whether a launch at `now` is within the budget; one that is counts against it.
    template <class TimePoint> bool take(TimePoint now) {
        const auto at = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
        while (!taken_.empty() && at - taken_.front() >= kWindow)
            taken_.pop_front();
        if (taken_.size() >= kLaunches)
            return false;
        taken_.push_back(at);
        return true;
    }

private:
    std::deque<std::chrono::nanoseconds> taken_;
};

} // namespace skarvo
