// AppLaunch.hpp
//
// The Host's answer to a launch request: what happened and, when a window was brought forward,
// which one and how far that got, so the phone can go straight to streaming it.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Overview/ActivationOutcome.hpp"
#include "StreamCore/Overview/AppLaunchOutcome.hpp"
#include "StreamCore/Overview/OverviewWindow.hpp"

#include <optional>
#include <string>

namespace skarvo {

struct AppLaunch {
    std::string bundleID; // as requested; empty when the request was refused before any look-up
    AppLaunchOutcome outcome = AppLaunchOutcome::failed;
    std::optional<OverviewWindow> window;        // with `opened` only
    std::optional<ActivationOutcome> activation; // with `opened` only

    // All four fields; the identifier compares as canonically equivalent Unicode.
    bool operator==(const AppLaunch& other) const;
};

void toJson(JsonOut& out, const AppLaunch& launch);
void fromJson(const JsonIn& in, AppLaunch& launch);

} // namespace skarvo
