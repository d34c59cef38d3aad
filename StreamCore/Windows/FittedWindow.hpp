// FittedWindow.hpp
//
// The host's bookkeeping for one window it fitted to the phone: the frame a restore puts back,
// the frame it gave the window, a settling second in which whatever frame the window shows is
// adopted (the window manager and the app still place and snap it), and a user who moves or
// resizes the window afterwards. A user change counts only once the window has stayed at one new
// frame for half a second, so a window that is still being dragged is never reported mid-drag.
// Time is the uptime clock's, passed in.
#pragma once

#include "StreamCore/Common/UptimeClock.hpp"
#include "StreamCore/Windows/PlaneRect.hpp"

#include <chrono>
#include <optional>

namespace skarvo {

struct FittedWindow {
    static constexpr std::chrono::milliseconds settleTime{1000};
    static constexpr std::chrono::milliseconds confirmTime{500};

    enum class Observation { unchanged, settled, changedOnMac };

    // A frame different from the fitted one, and when it was first seen.
    struct Differing {
        PlaneRect frame;
        UptimeClock::time_point since;
        bool operator==(const Differing&) const = default;
    };

    PlaneRect original; // the frame before the first fit: what a restore puts back
    PlaneRect fitted;   // the frame given, or adopted while settling
    UptimeClock::time_point settlesUntil;
    std::optional<Differing> differing;

    FittedWindow(const PlaneRect& originalFrame, const PlaneRect& fittedFrame, UptimeClock::time_point now);

    // The window took `frame` after a (re)fit: it settles again from now.
    void refitted(const PlaneRect& frame, UptimeClock::time_point now);
    // The window's current frame, as the watch sees it.
    Observation observe(const PlaneRect& frame, UptimeClock::time_point now);
    // The frame to put back: the original while the window still sits at its fitted frame,
    // nothing once the user has changed it.
    std::optional<PlaneRect> restoreFrame(const PlaneRect& current) const;

    bool operator==(const FittedWindow&) const = default;
};

} // namespace skarvo
