// WindowCommandOutcome.hpp
//
// How a window command ended, as the Host reports it to the phone. Failures of window commands
// are outcomes, not errors: the phone shows them and carries on.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string_view>

namespace skarvo {

enum class WindowCommandOutcome {
    done,         // the window left the screen, its bounds changed after a toggle, or its app ended
    tabClosed,    // a close of one tab of a native tab group; the stream moved to another tab
    stillOpen,    // delivered, but nothing changed before the wait ended
    unsupported,  // the window or app offers no way to carry the command out
    notPermitted, // the accessibility permission is missing
    notVisible,   // not shown to accessibility and not on screen
    windowGone,   // the window no longer exists, or its app had already ended
    notStreaming, // the session streams no window
    busy,         // another window command of the session is still running
};

inline constexpr std::array<WindowCommandOutcome, 9> kAllWindowCommandOutcomes{
    WindowCommandOutcome::done,         WindowCommandOutcome::tabClosed,  WindowCommandOutcome::stillOpen,
    WindowCommandOutcome::unsupported,  WindowCommandOutcome::notPermitted, WindowCommandOutcome::notVisible,
    WindowCommandOutcome::windowGone,   WindowCommandOutcome::notStreaming, WindowCommandOutcome::busy};

std::string_view rawValue(WindowCommandOutcome outcome);

// Exactly the nine raw strings, case-sensitive; anything else is nothing.
std::optional<WindowCommandOutcome> windowCommandOutcomeFromRawValue(std::string_view raw);

void toJson(JsonOut& out, WindowCommandOutcome outcome);
void fromJson(const JsonIn& in, WindowCommandOutcome& outcome);

} // namespace skarvo

template <> struct std::hash<skarvo::WindowCommandOutcome> {
    std::size_t operator()(skarvo::WindowCommandOutcome outcome) const noexcept {
        return std::hash<std::string_view>{}(skarvo::rawValue(outcome));
    }
};
