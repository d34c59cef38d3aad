// AdaptiveBitrate.hpp
//
// Feeds the bitrate controller from a session's sending side. The session counts what it hands
// to the connection and what it drops, and samples every 50 ms; a sample turns the counters into
// one observation. pendingBytes is a level (handed over, send not yet complete), so a sample
// keeps it; sentBytes and droppedFrames count since the previous sample and start again at 0.
//
// StreamCore does no I/O: the caller reads the connection's own count of bytes it has not yet
// delivered (0 when it has none) and passes it in, with the time.
#pragma once

#include "StreamCore/Common/UptimeClock.hpp"
#include "StreamCore/Stream/BitrateAdjustment.hpp"
#include "StreamCore/Stream/BitrateController.hpp"

#include <cstdint>
#include <optional>

namespace skarvo {

struct AdaptiveBitrate {
    BitrateController controller;
    std::int64_t pendingBytes = 0;  // video frames handed to the connection whose send has not completed
    std::int64_t sentBytes = 0;     // video frames handed to the connection since the last sample
    std::int64_t droppedFrames = 0; // pictures dropped instead of sent since the last sample

    explicit AdaptiveBitrate(std::int64_t ceilingKbps);

    // Observes backlog pendingBytes + unacknowledgedBytes (a negative count reads as 0) with the
    // counters, resets sentBytes and droppedFrames, and answers the controller's new target in
    // kbit/s, or nothing when it did not change. A caller that logs the sample does so before
    // calling, while the counters still hold what is observed.
    std::optional<std::int64_t> sample(std::int64_t unacknowledgedBytes, UptimeClock::time_point now);

    // What the latest sample changed (target and reason), for the caller's log; nothing when the
    // latest sample changed nothing.
    const std::optional<BitrateAdjustment>& lastAdjustment() const { return lastAdjustment_; }

private:
    std::optional<BitrateAdjustment> lastAdjustment_;
};

} // namespace skarvo
