// AdaptiveBitrate.cpp
#include "StreamCore/Stream/AdaptiveBitrate.hpp"

#include <algorithm>

namespace skarvo {

AdaptiveBitrate::AdaptiveBitrate(std::int64_t ceilingKbps) : controller(ceilingKbps) {}

std::optional<std::int64_t> AdaptiveBitrate::sample(std::int64_t unacknowledgedBytes, UptimeClock::time_point now) {
    const BitrateObservation observation{
        .at = now,
        .backlogBytes = pendingBytes + std::max<std::int64_t>(0, unacknowledgedBytes),
        .sentBytes = sentBytes,
        .droppedFrames = droppedFrames,
        // The host has no round-trip measurement of its own, so those rules stay inactive here.
        .roundTrip = std::nullopt,
    };
    sentBytes = 0;
    droppedFrames = 0;
    lastAdjustment_ = controller.observe(observation);
    if (!lastAdjustment_)
        return std::nullopt;
    return lastAdjustment_->targetKbps;
}

} // namespace skarvo
