// WindowActivation.hpp
//
// The answer to the phone's request to bring a window forward.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Overview/ActivationOutcome.hpp"
#include "StreamCore/Overview/OverviewWindow.hpp"

#include <cstdint>
#include <optional>

namespace skarvo {

struct WindowActivation {
    std::uint32_t windowID = 0;                         // the id the phone asked for
    ActivationOutcome outcome = ActivationOutcome::windowGone;
    std::optional<OverviewWindow> window;               // with `reopened` only: the app's new window

    // The window the phone should stream now: the asked-for one when it still exists, the new
    // window after a reopen, nothing when the window is gone.
    std::optional<std::uint32_t> streamWindowID() const;

    bool operator==(const WindowActivation&) const = default;
};

void toJson(JsonOut& out, const WindowActivation& activation);
void fromJson(const JsonIn& in, WindowActivation& activation);

} // namespace skarvo
