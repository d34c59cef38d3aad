// StillRefinement.cpp
#include "StreamCore/Video/StillRefinement.hpp"

#include <algorithm>

namespace skarvo {

void StillRefinement::restart() {
    refreshes_ = 0;
    bestPSNR_ = 0;
    withoutGain_ = 0;
}

std::optional<std::chrono::nanoseconds> StillRefinement::next(std::optional<double> psnr, std::int64_t fps) {
    if (refreshes_ >= kMaxRefreshes)
        return std::nullopt;
    if (!psnr)
        return kFirstDelay;
    if (*psnr >= kGoodEnoughDecibels)
        return std::nullopt;
    // The best figure moves only on a full gain, so slow progress adds up: after 40.0, a 40.3
    // counts as no gain, but a following 40.6 does count. A missing figure returns earlier and
    // leaves this count alone.
    if (*psnr >= bestPSNR_ + kGainDecibels) {
        bestPSNR_ = *psnr;
        withoutGain_ = 0;
    } else if (++withoutGain_ >= kMaxRefreshesWithoutGain) {
        return std::nullopt;
    }
    if (refreshes_ == 0)
        return kFirstDelay;
    return std::chrono::nanoseconds(std::chrono::seconds(1)) / std::max<std::int64_t>(1, fps);
}

} // namespace skarvo
