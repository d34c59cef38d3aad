// RollingMinimum.hpp
//
// The smallest value seen over a recent stretch of time. Values are kept per whole second, so the
// memory costs at most one bucket per second however often values arrive; a minimum therefore
// leaves the memory up to a second later than its exact age would say.
#pragma once

#include "StreamCore/Common/UptimeClock.hpp"

#include <chrono>
#include <vector>

namespace skarvo {

struct RollingMinimumBucket {
    std::chrono::seconds second{}; // the whole second of the clock the values are stamped with
    double minimum = 0;

    bool operator==(const RollingMinimumBucket&) const = default;
};

class RollingMinimum {
public:
    using Bucket = RollingMinimumBucket;

    explicit RollingMinimum(UptimeClock::duration memory);

    // Adds a value at a time (times in non-decreasing order) and answers the minimum of what is
    // still remembered, the new value included.
    double add(double value, UptimeClock::time_point at);

    UptimeClock::duration memory() const { return memory_; }
    const std::vector<Bucket>& buckets() const { return buckets_; }

    bool operator==(const RollingMinimum&) const = default;

private:
    UptimeClock::duration memory_;
    std::vector<Bucket> buckets_; // in time order
};

} // namespace skarvo
