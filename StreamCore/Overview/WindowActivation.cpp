// WindowActivation.cpp
#include "StreamCore/Overview/WindowActivation.hpp"

namespace skarvo {

// Picks the window to stream from an activation's outcome, and carries the activation as JSON with
// the window entry optional in both directions.
std::optional<std::uint32_t> WindowActivation::streamWindowID() const {
    switch (outcome) {
    case ActivationOutcome::frontmost:
    case ActivationOutcome::onScreen:
    case ActivationOutcome::notOnScreen:
        return windowID;
    case ActivationOutcome::windowGone:
        return std::nullopt;
    // The asked-for id is not used here: with windowID 7 and a new window 12 the answer is 12, and
    // without a window it is nothing.
    case ActivationOutcome::reopened:
        if (window)
            return window->id;
        return std::nullopt;
    }
    return std::nullopt;
}

void toJson(JsonOut& out, const WindowActivation& activation) {
    out.encode("windowID", activation.windowID);
    out.encode("outcome", activation.outcome);
    out.encodeIfPresent("window", activation.window);
}

void fromJson(const JsonIn& in, WindowActivation& activation) {
    activation.windowID = in.decode<std::uint32_t>("windowID");
    activation.outcome = in.decode<ActivationOutcome>("outcome");
    activation.window = in.decodeIfPresent<OverviewWindow>("window");
}

} // namespace skarvo
