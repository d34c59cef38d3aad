// WindowCommand.cpp
#include "StreamCore/Windows/WindowCommand.hpp"

namespace skarvo {
namespace {

constexpr std::array<std::string_view, 4> kNames{"close", "minimize", "toggleFullScreen", "quitApp"};

} // namespace

std::string_view rawValue(WindowCommand command) { return kNames.at(static_cast<std::size_t>(command)); }

std::optional<WindowCommand> windowCommandFromRawValue(std::string_view raw) {
    return enumFromRawValue<WindowCommand>(kNames, raw);
}

void toJson(JsonOut& out, WindowCommand command) { encodeRawString(out, command, kNames); }

void fromJson(const JsonIn& in, WindowCommand& command) {
    command = decodeRawString<WindowCommand>(in, kNames, "WindowCommand");
}

} // namespace skarvo
