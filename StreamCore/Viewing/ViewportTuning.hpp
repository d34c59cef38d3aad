// ViewportTuning.hpp
//
// The constants that give the phone's picture view its feel.
#pragma once

namespace skarvo {

struct ViewportTuning {
    ViewportTuning() = delete;

    // Resistance of an overshoot: a larger value lets the picture follow the finger further.
    static constexpr double rubberBandCoefficient = 0.55;
    // How far past its bounds a pinch may stretch the zoom, as a factor.
    static constexpr double zoomStretch = 1.5;
    // A fling's speed keeps this share every millisecond.
    static constexpr double decelerationRate = 0.998;
    // Angular frequency of the critically damped springs, per second.
    static constexpr double springOmega = 14.0;
};

} // namespace skarvo
