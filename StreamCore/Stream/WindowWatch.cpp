// WindowWatch.cpp
#include "StreamCore/Stream/WindowWatch.hpp"

namespace skarvo {

std::optional<bool> WindowWatch::seen(bool onScreen) {
    missingSince_.reset();
    if (told_ == onScreen)
        return std::nullopt;
    told_ = onScreen;
    return onScreen;
}

UptimeClock::time_point WindowWatch::missing(UptimeClock::time_point now) {
    if (!missingSince_)
        missingSince_ = now;
    return *missingSince_;
}

WindowWatch::Missing WindowWatch::stillMissing(bool isMinimized, UptimeClock::time_point since,
                                               UptimeClock::time_point now) {
    if (isMinimized)
        return Missing::minimized;
    // A clock read before `since` (it cannot go back, but a caller might mix readings) waits.
    if (now < since || now - since < kMissingLimit)
        return Missing::lookAgain;
    return Missing::closed;
}

} // namespace skarvo
