// BitrateReason.cpp
#include "StreamCore/Stream/BitrateReason.hpp"

namespace skarvo {

// Turns a reason into its fixed log text, spelled like the enumerator.
std::string_view rawValue(BitrateReason reason) {
    switch (reason) {
    case BitrateReason::droppedFrames: return "droppedFrames";
    case BitrateReason::queueing: return "queueing";
    case BitrateReason::roundTrip: return "roundTrip";
    case BitrateReason::recovered: return "recovered";
    }
    // Reached only by a value outside the enumerators.
    return "recovered";
}

} // namespace skarvo
