// BitrateAdjustment.hpp
//
// A new video bitrate target and the rule that set it.
#pragma once

#include "StreamCore/Stream/BitrateReason.hpp"

#include <cstdint>

namespace skarvo {

struct BitrateAdjustment {
    std::int64_t targetKbps = 0;
    BitrateReason reason = BitrateReason::recovered;

    bool operator==(const BitrateAdjustment&) const = default;
};

} // namespace skarvo
