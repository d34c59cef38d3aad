// Sharpness.cpp
#include "StreamCore/Viewing/Sharpness.hpp"

#include <algorithm>

namespace skarvo {

namespace {

// Whole nanoseconds, so that the waits add up exactly: 0.6 s is not a whole number of
// nanoseconds as a double and would come out a nanosecond short if truncated.
constexpr UptimeClock::duration inUptime(std::chrono::duration<double> seconds) {
    return std::chrono::round<UptimeClock::duration>(seconds);
}

} // namespace

Sharpness::Decision Sharpness::update(const View& view, UptimeClock::time_point now) {
    // Native stays until the view is back at fit, however far it zooms out otherwise.
    bool wanted = !view.isFit;
    if (!wantsNative_) {
        if (view.isGesturing) {
            pendingSince_.reset();
            return Decision::stay();
        }
        wanted = view.devicePixelsPerMacPoint >= nativeFromDevicePixelsPerMacPoint;
    }
    // A gesture also cancels a pending return to standard: the user is still looking.
    if (wanted == wantsNative_ || view.isGesturing) {
        pendingSince_.reset();
        return Decision::stay();
    }
    if (!pendingSince_)
        pendingSince_ = now;

    const UptimeClock::duration delay = inUptime(wantsNative_ ? returnSeconds : settleSeconds);
    UptimeClock::duration wait = (*pendingSince_ - now) + delay;
    if (lastSwitch_)
        wait = std::max(wait, (*lastSwitch_ - now) + inUptime(minimumSecondsBetweenSwitches));
    else
        wait = std::max(wait, UptimeClock::duration::zero());

    if (wait > UptimeClock::duration::zero())
        return Decision::checkAgain(wait);
    wantsNative_ = wanted;
    lastSwitch_ = now;
    pendingSince_.reset();
    return Decision::switchTo(wanted ? StreamScale::native : StreamScale::standard);
}

} // namespace skarvo
