// Sharpness.cpp
#include "StreamCore/Viewing/Sharpness.hpp"

#include <algorithm>

namespace skarvo {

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

    const UptimeClock::duration delay = wantsNative_ ? UptimeClock::duration(returnDelay)
                                                     : UptimeClock::duration(settleDelay);
    UptimeClock::duration wait = (*pendingSince_ - now) + delay;
    if (lastSwitch_)
        wait = std::max(wait, (*lastSwitch_ - now) + UptimeClock::duration(minimumTimeBetweenSwitches));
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
