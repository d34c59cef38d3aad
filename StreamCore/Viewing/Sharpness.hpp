// Sharpness.hpp
//
// Decides whether the stream should carry the Host window at its native pixel density or at
// the standard one while the user zooms. Native pays once a Host point covers at least 1.5 of
// the phone's device pixels; back to standard only once the view has returned to fit, so that
// zooming out a little does not throw the sharp picture away. Nothing changes during a
// gesture (a restarted stream mid-pinch would stutter), a wanted change must persist (0.6 s
// towards native, 2 s back) and two switches are at least 4 s apart, because every switch
// restarts the stream with a keyframe.
//
// A plain value: the caller passes its uptime in and carries the decision out (a stream
// request at the other scale); it also calls again when told to check again.
#pragma once

#include "StreamCore/Common/UptimeClock.hpp"
#include "StreamCore/Messages/StreamScale.hpp"

#include <chrono>
#include <optional>

namespace skarvo {

class Sharpness {
public:
    // A switch for the whole feature, for the caller to read; `update` does not.
    static constexpr bool isEnabled = true;
    static constexpr double nativeFromDevicePixelsPerMacPoint = 1.5;
    // How long a change towards native must be wanted before it is made.
    static constexpr std::chrono::duration<double> settleSeconds{0.6};
    // How long a change back to standard must be wanted before it is made.
    static constexpr std::chrono::duration<double> returnSeconds{2.0};
    static constexpr std::chrono::duration<double> minimumSecondsBetweenSwitches{4.0};

    // What the picture view shows at the moment of an update.
    struct View {
        double devicePixelsPerMacPoint = 0; // at the current zoom
        bool isFit = true;                  // `Viewport::isFit()`
        bool isGesturing = false;           // a zoom or pan gesture is in progress
    };

    class Decision {
    public:
        enum class Kind { checkAgain, switchTo, stay };

        // Nothing to do now, but the change is still wanted: update again after that long.
        static Decision checkAgain(UptimeClock::duration after) { return Decision(Kind::checkAgain, after, {}); }
        // Restart the stream at `scale` now.
        static Decision switchTo(StreamScale scale) { return Decision(Kind::switchTo, {}, scale); }
        // Nothing to do, nothing pending.
        static Decision stay() { return Decision(Kind::stay, {}, {}); }

        Kind kind() const { return kind_; }
        // Set for checkAgain only.
        std::optional<UptimeClock::duration> after() const { return after_; }
        // Set for switchTo only.
        std::optional<StreamScale> scale() const { return scale_; }

        bool operator==(const Decision&) const = default;

    private:
        Decision(Kind kind, std::optional<UptimeClock::duration> after, std::optional<StreamScale> scale)
            : kind_(kind), after_(after), scale_(scale) {}
        Kind kind_;
        std::optional<UptimeClock::duration> after_;
        std::optional<StreamScale> scale_;
    };

    // Standard, nothing pending, no switch yet.
    Sharpness() = default;

    // The scale currently chosen: true for native.
    bool wantsNative() const { return wantsNative_; }

    Decision update(const View& view, UptimeClock::time_point now);

    // Back to the initial state: standard, and the last switch forgotten.
    void reset() { *this = Sharpness(); }

    bool operator==(const Sharpness&) const = default;

private:
    bool wantsNative_ = false;
    std::optional<UptimeClock::time_point> lastSwitch_;
    std::optional<UptimeClock::time_point> pendingSince_; // a change wanted without interruption since
};

} // namespace skarvo
