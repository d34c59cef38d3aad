// WindowCommand.hpp
//
// What the phone asks the Host to do with the streamed window. It is also the action of a
// window button on the phone's shortcut strip, so it lives with the shared values and travels
// as its raw string.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string_view>

namespace skarvo {

enum class WindowCommand { close, minimize, toggleFullScreen, quitApp };

// Declaration order, which is also the order the phone lists them in.
inline constexpr std::array<WindowCommand, 4> kAllWindowCommands{
    WindowCommand::close, WindowCommand::minimize, WindowCommand::toggleFullScreen, WindowCommand::quitApp};

std::string_view rawValue(WindowCommand command);

// Exactly the four raw strings, case-sensitive; anything else is nothing.
std::optional<WindowCommand> windowCommandFromRawValue(std::string_view raw);

void toJson(JsonOut& out, WindowCommand command);
void fromJson(const JsonIn& in, WindowCommand& command);

} // namespace skarvo

template <> struct std::hash<skarvo::WindowCommand> {
    std::size_t operator()(skarvo::WindowCommand command) const noexcept {
        return std::hash<std::string_view>{}(skarvo::rawValue(command));
    }
};
