// ClockSync.cpp
#include "StreamCore/Wire/ClockSync.hpp"

#include <algorithm>
#include <limits>

namespace skarvo {

namespace {
// Wide enough for the difference of any two 64-bit counts plus a signed offset.
__extension__ using WideInt = __int128;

constexpr WideInt kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr WideInt kInt64Max = std::numeric_limits<std::int64_t>::max();
} // namespace

ClockSync::ClockSync(int window) : window_(std::max(window, 1)) {}

void ClockSync::addSample(std::uint64_t clientSendNanos, std::uint64_t hostNanos, std::uint64_t clientReceiveNanos) {
    if (clientReceiveNanos < clientSendNanos)
        return;
    const std::uint64_t rtt = clientReceiveNanos - clientSendNanos;
    const std::uint64_t midpoint = clientSendNanos + rtt / 2;
    const WideInt offset = WideInt{hostNanos} - WideInt{midpoint};
    if (offset < kInt64Min || offset > kInt64Max)
        return; // clocks this far apart are not a measurement
    samples_.push_back({rtt, static_cast<std::int64_t>(offset)});
    if (samples_.size() > static_cast<std::size_t>(window_))
        samples_.erase(samples_.begin(), samples_.end() - window_);
    lastRTTNanos_ = rtt;
}

const ClockSync::Sample* ClockSync::bestSample() const {
    const Sample* best = nullptr;
    for (const Sample& sample : samples_) {
        if (!best || sample.rttNanos < best->rttNanos)
            best = &sample;
    }
    return best;
}

std::optional<std::int64_t> ClockSync::offsetNanos() const {
    const Sample* best = bestSample();
    if (!best)
        return std::nullopt;
    return best->offsetNanos;
}

std::optional<std::uint64_t> ClockSync::bestRTTNanos() const {
    const Sample* best = bestSample();
    if (!best)
        return std::nullopt;
    return best->rttNanos;
}

std::optional<double> ClockSync::ageMillis(std::uint64_t hostNanos, std::uint64_t clientNanos) const {
    const Sample* best = bestSample();
    if (!best)
        return std::nullopt;
    // The phone's time on the host's clock, minus the stamp; ages beyond the signed 64-bit
    // range are held at its ends rather than wrapping into nonsense.
    const WideInt age = std::clamp(WideInt{clientNanos} + best->offsetNanos - WideInt{hostNanos}, kInt64Min, kInt64Max);
    return static_cast<double>(static_cast<std::int64_t>(age)) / 1'000'000.0;
}

} // namespace skarvo
