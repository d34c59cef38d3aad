// RollingMinimum.cpp
#include "StreamCore/Stream/RollingMinimum.hpp"

#include <algorithm>

namespace skarvo {
namespace {
constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
} // namespace

RollingMinimum::RollingMinimum(std::uint64_t memoryNanos) : memoryNanos_(memoryNanos) {}

double RollingMinimum::add(double value, std::uint64_t atNanos) {
    const std::uint64_t second = atNanos / kNanosPerSecond;
    if (!buckets_.empty() && buckets_.back().second == second)
        buckets_.back().minimum = std::min(buckets_.back().minimum, value);
    else
        buckets_.push_back({second, value});

    const std::uint64_t cutoff = atNanos > memoryNanos_ ? (atNanos - memoryNanos_) / kNanosPerSecond : 0;
    std::erase_if(buckets_, [cutoff](const Bucket& bucket) { return bucket.second < cutoff; });

    if (buckets_.empty())
        return value;
    double minimum = buckets_.front().minimum;
    for (const Bucket& bucket : buckets_)
        minimum = std::min(minimum, bucket.minimum);
    return minimum;
}

} // namespace skarvo
