// FitAreaSettling.cpp
#include "StreamCore/Windows/FitAreaSettling.hpp"

#include <cmath>

namespace skarvo {
namespace {

// The same device and pixel scale, and each side less than the minimum change apart.
bool isNear(const FitArea& a, const FitArea& b) {
    return a.device == b.device && a.pixelScale == b.pixelScale &&
           std::fabs(a.width - b.width) < FitAreaSettling::minimumChange &&
           std::fabs(a.height - b.height) < FitAreaSettling::minimumChange;
}

} // namespace

FitAreaSettling::Decision FitAreaSettling::update(const std::optional<FitArea>& area, UptimeClock::time_point now) {
    // `!(x > 0)` so that a NaN side counts as no area too.
    if (!area || !(area->width > 0) || !(area->height > 0)) {
        pending.reset();
        return {Stay{}};
    }
    if (sent && isNear(*area, *sent)) {
        pending.reset();
        return {Stay{}};
    }
    if (!pending || !isNear(*pending, *area))
        pendingSince = now;
    pending = *area;
    const auto wait = pendingSince + settleTime - now;
    if (wait > std::chrono::nanoseconds::zero())
        return {CheckAgain{wait}};
    sent = *area;
    pending.reset();
    return {Send{*area}};
}

void FitAreaSettling::reset() {
    sent.reset();
    pending.reset();
    pendingSince = {};
}

} // namespace skarvo
