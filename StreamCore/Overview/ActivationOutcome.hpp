// ActivationOutcome.hpp
//
// How far bringing a window forward got. Activation is best effort (another app may take the
// front back, the window may be on another desktop), so the phone is told the result instead of
// an error.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string_view>

namespace skarvo {

enum class ActivationOutcome {
    frontmost,   // the window is now the frontmost window
    onScreen,    // on screen but not in front
    notOnScreen, // activated, but not on screen
    windowGone,  // no such window any more
    reopened,    // the window had vanished; its app was reopened and showed a new window
};

inline constexpr std::array<ActivationOutcome, 5> kAllActivationOutcomes{
    ActivationOutcome::frontmost, ActivationOutcome::onScreen, ActivationOutcome::notOnScreen,
    ActivationOutcome::windowGone, ActivationOutcome::reopened};

std::string_view rawValue(ActivationOutcome outcome);

// Exactly the five raw strings, case-sensitive; anything else is nothing.
std::optional<ActivationOutcome> activationOutcomeFromRawValue(std::string_view raw);

void toJson(JsonOut& out, ActivationOutcome outcome);
void fromJson(const JsonIn& in, ActivationOutcome& outcome);

} // namespace skarvo

template <> struct std::hash<skarvo::ActivationOutcome> {
    std::size_t operator()(skarvo::ActivationOutcome outcome) const noexcept {
        return std::hash<std::string_view>{}(skarvo::rawValue(outcome));
    }
};
