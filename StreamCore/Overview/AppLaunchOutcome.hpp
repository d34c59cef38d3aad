// AppLaunchOutcome.hpp
//
// What a launch request came to. Launching is best effort, so each way it can end is an
// outcome the phone shows, not an error.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string_view>

namespace skarvo {

enum class AppLaunchOutcome {
    opened,       // opened (or brought forward) and one of its windows was brought forward
    noWindow,     // opened, but no usable window appeared within the wait
    notInCatalog, // not a catalogued app, or the requested identifier was empty or too long
    failed,       // the bundle was unusable or the system refused to open it
    busy,         // another launch of the same session was still running; nothing was done
};

inline constexpr std::array<AppLaunchOutcome, 5> kAllAppLaunchOutcomes{
    AppLaunchOutcome::opened, AppLaunchOutcome::noWindow, AppLaunchOutcome::notInCatalog, AppLaunchOutcome::failed,
    AppLaunchOutcome::busy};

std::string_view rawValue(AppLaunchOutcome outcome);

// Exactly the five raw strings, case-sensitive; anything else is nothing.
std::optional<AppLaunchOutcome> appLaunchOutcomeFromRawValue(std::string_view raw);

void toJson(JsonOut& out, AppLaunchOutcome outcome);
void fromJson(const JsonIn& in, AppLaunchOutcome& outcome);

} // namespace skarvo

template <> struct std::hash<skarvo::AppLaunchOutcome> {
    std::size_t operator()(skarvo::AppLaunchOutcome outcome) const noexcept {
        return std::hash<std::string_view>{}(skarvo::rawValue(outcome));
    }
};
