// SampleClock.cpp
#include "StreamCore/Audio/SampleClock.hpp"

#include <algorithm>

namespace skarvo {
namespace {

// Split so that a counter running for weeks does not overflow.
std::chrono::nanoseconds lengthOf(std::uint64_t frames) {
    constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
    // Whole seconds and the remainder are converted apart: 72000 frames give 1 s plus 24000 * 10^9
    // / 48000 ns, 1.5 s in all. Multiplying the full count first would overflow after about 4.4
    // days.
    const std::uint64_t nanos =
        frames / SampleClock::kRate * kNanosPerSecond + frames % SampleClock::kRate * kNanosPerSecond / SampleClock::kRate;
    return std::chrono::nanoseconds{static_cast<std::int64_t>(nanos)};
}

} // namespace

UptimeClock::time_point SampleClock::stamp(std::uint64_t frames, UptimeClock::time_point observedEnd,
                                           Continuity continuity) {
    if (anchor_ && continuity == Continuity::continuous) {
        const UptimeClock::time_point expectedEnd = *anchor_ + lengthOf(counted_ + frames);
        const std::chrono::nanoseconds drift =
            expectedEnd > observedEnd ? expectedEnd - observedEnd : observedEnd - expectedEnd;
        if (drift <= kMaxDrift) {
            // Measured from the anchor over the whole count, so the rounding of single pieces does
            // not add up.
            const UptimeClock::time_point start = *anchor_ + lengthOf(counted_);
            counted_ += frames;
            return start;
        }
    }
    // Steps back from the end to the first frame; a piece longer than the time since the origin
    // starts at the origin.
    anchor_ = std::max(observedEnd - lengthOf(frames), UptimeClock::time_point{});
    counted_ = frames;
    return *anchor_;
}

} // namespace skarvo
