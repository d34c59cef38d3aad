// WindowFitState.hpp
//
// The Host's report on fitting the streamed window: what happened and, after a resize, the
// size the window took in Host points.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Windows/PlaneSize.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace skarvo {

struct WindowFitState {
    enum class Outcome {
        fitted,       // resized, and within 3 % of the area's shape
        closest,      // resized as far as the window allowed; the shape is further off
        fullScreen,   // the window is full screen; nothing was done
        tiled,        // the window fills a half or a quarter of its screen; nothing was done
        notResizable, // its size or position cannot be set
        notPermitted, // no accessibility permission
        changedOnMac, // the user moved or resized the fitted window; the host leaves it alone
        restored,     // put back to its frame from before the fit
        failed,       // the window, its element, its frame or its screen was not found
    };

    Outcome outcome = Outcome::failed;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;

    WindowFitState() = default;
    // Width and height are the size rounded half away from zero; both absent without a size.
    // A size that is not finite (or beyond any window size) gives no numbers rather than an
    // undefined conversion.
    explicit WindowFitState(Outcome outcome, std::optional<PlaneSize> size = std::nullopt);

    bool operator==(const WindowFitState&) const = default;
};

std::string_view rawValue(WindowFitState::Outcome outcome);
std::optional<WindowFitState::Outcome> windowFitOutcomeFromRawValue(std::string_view raw);

void toJson(JsonOut& out, WindowFitState::Outcome outcome);
void fromJson(const JsonIn& in, WindowFitState::Outcome& outcome);
void toJson(JsonOut& out, const WindowFitState& state);
void fromJson(const JsonIn& in, WindowFitState& state);

} // namespace skarvo
