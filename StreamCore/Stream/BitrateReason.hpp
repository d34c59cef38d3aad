// BitrateReason.hpp
//
// Why the bitrate controller changed its target. The text form is what the host writes to its
// log next to every new target, so that a trace of a stream shows which rule acted.
#pragma once

#include <string_view>

namespace skarvo {

enum class BitrateReason {
    droppedFrames, // the sender dropped pictures
    queueing,      // the standing queue stayed clearly above its floor
    roundTrip,     // the measured round trip stayed clearly above its floor
    recovered,     // a healthy stretch: back to the proven rate, or one step up
};

// "droppedFrames", "queueing", "roundTrip" or "recovered".
std::string_view rawValue(BitrateReason reason);

} // namespace skarvo
