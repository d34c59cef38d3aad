// ZoomScript.hpp
//
// A scripted pinch for the `--sharpness` option: the zoom the phone's picture view shows over
// time, as steps "SECONDS:ZOOM" or "SECONDS:ZOOM:pinch" separated by commas, for example
// "0:1,1:2.5:pinch,1.4:3,8:1". Each step holds from its time (seconds since the stream
// started) until the next; ":pinch" means the fingers are still on the screen. Before the
// first step the view is at fit.
#pragma once

#include <chrono>
#include <string_view>
#include <vector>

namespace skarvo {

struct ZoomScript {
    enum class Touch { lifted, pinching };

    struct Step {
        std::chrono::duration<double> at; // since the stream started
        double zoom = 1;
        Touch touch = Touch::lifted;

        bool operator==(const Step&) const = default;
    };

    static constexpr double kMaxZoom = 100;
    static constexpr std::chrono::seconds kMaxTime{24 * 60 * 60};

    std::vector<Step> steps; // at least one, times rising

    // Throws PhoneError (Usage) naming the step at fault: times must rise from 0 to a day,
    // zooms lie above 0 and at most 100.
    static ZoomScript parse(std::string_view text);

    bool operator==(const ZoomScript&) const = default;
};

} // namespace skarvo
