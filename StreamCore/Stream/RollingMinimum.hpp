// RollingMinimum.hpp
//
// The smallest value seen over a recent stretch of time. Values are kept per whole second, so the
// memory costs at most one bucket per second however often values arrive; a minimum therefore
// leaves the memory up to a second later than its exact age would say.
#pragma once

#include <cstdint>
#include <vector>

namespace skarvo {

struct RollingMinimumBucket {
    std::uint64_t second = 0; // whole seconds of the clock the values are stamped with
    double minimum = 0;

    bool operator==(const RollingMinimumBucket&) const = default;
};

class RollingMinimum {
public:
    using Bucket = RollingMinimumBucket;

    explicit RollingMinimum(std::uint64_t memoryNanos);

    // Adds a value at a time in nanoseconds (times in non-decreasing order) and answers the
    // minimum of what is still remembered, the new value included.
    double add(double value, std::uint64_t atNanos);

    std::uint64_t memoryNanos() const { return memoryNanos_; }
    const std::vector<Bucket>& buckets() const { return buckets_; }

    bool operator==(const RollingMinimum&) const = default;

private:
    std::uint64_t memoryNanos_;
    std::vector<Bucket> buckets_; // in time order
};

} // namespace skarvo
