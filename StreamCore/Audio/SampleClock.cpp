// SampleClock.cpp
#include "StreamCore/Audio/SampleClock.hpp"

namespace skarvo {
namespace {

// Split so that a counter running for weeks does not overflow.
std::uint64_t nanosOf(std::uint64_t frames) {
    return frames / SampleClock::kRate * 1'000'000'000ULL + frames % SampleClock::kRate * 1'000'000'000ULL / SampleClock::kRate;
}

} // namespace

std::uint64_t SampleClock::stamp(std::uint64_t frames, std::uint64_t observedEndNanos, Continuity continuity) {
    if (anchorNanos_ && continuity == Continuity::continuous) {
        const std::uint64_t expectedEnd = *anchorNanos_ + nanosOf(counted_ + frames);
        const std::uint64_t drift =
            expectedEnd > observedEndNanos ? expectedEnd - observedEndNanos : observedEndNanos - expectedEnd;
        if (drift <= kMaxDriftNanos) {
            const std::uint64_t start = *anchorNanos_ + nanosOf(counted_);
            counted_ += frames;
            return start;
        }
    }
    const std::uint64_t length = nanosOf(frames);
    anchorNanos_ = observedEndNanos > length ? observedEndNanos - length : 0;
    counted_ = frames;
    return *anchorNanos_;
}

} // namespace skarvo
