// FittedWindow.cpp
#include "StreamCore/Windows/FittedWindow.hpp"

#include "StreamCore/Windows/WindowFitSizing.hpp"

namespace skarvo {

// Follows one fitted window from settling through watching to restoring. Until settlesUntil,
// observe adopts a differing frame as the fitted one; later it holds such a frame as a candidate
// and reports it once it has lasted for confirmTime. A refit restarts the settling but leaves
// original alone, so restoreFrame still returns the frame from before the first fit.
FittedWindow::FittedWindow(const PlaneRect& originalFrame, const PlaneRect& fittedFrame, UptimeClock::time_point now)
    : original(originalFrame), fitted(fittedFrame), settlesUntil(now + settleTime) {}

void FittedWindow::refitted(const PlaneRect& frame, UptimeClock::time_point now) {
    fitted = frame;
    settlesUntil = now + settleTime;
    differing.reset();
}

FittedWindow::Observation FittedWindow::observe(const PlaneRect& frame, UptimeClock::time_point now) {
    if (WindowFitSizing::isSame(frame, fitted)) {
        differing.reset(); // back where it was put: any candidate change is off
        return Observation::unchanged;
    }
    if (now < settlesUntil) {
        fitted = frame;
        return Observation::settled;
    }
    // The candidate is kept after being reported, so further calls with that frame report
    // changedOnMac again.
    if (differing && WindowFitSizing::isSame(frame, differing->frame))
        return now - differing->since >= confirmTime ? Observation::changedOnMac : Observation::unchanged;
    // A new frame restarts the wait: with A first seen at 0 ms and B at 300 ms, B is reported from
    // 800 ms.
    differing = Differing{frame, now};
    return Observation::unchanged;
}

std::optional<PlaneRect> FittedWindow::restoreFrame(const PlaneRect& current) const {
    if (!WindowFitSizing::isSame(current, fitted))
        return std::nullopt;
    return original;
}

} // namespace skarvo
