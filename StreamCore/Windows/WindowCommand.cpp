// WindowCommand.cpp
#include "StreamCore/Windows/WindowCommand.hpp"

namespace skarvo {
namespace {

// Converts window commands to and from their raw strings, for plain lookups and JSON alike,
// through one shared name table. The enum's numeric value indexes that table, so its order must
// match the declaration in the header.
constexpr std::array<std::string_view, 4> kWindowCommandNames{"close", "minimize", "toggleFullScreen", "quitApp"};

} // namespace

std::string_view rawValue(WindowCommand command) { return kWindowCommandNames.at(static_cast<std::size_t>(command)); }

std::optional<WindowCommand> windowCommandFromRawValue(std::string_view raw) {
    return enumFromRawValue<WindowCommand>(kWindowCommandNames, raw);
}

void toJson(JsonOut& out, WindowCommand command) { encodeRawString(out, command, kWindowCommandNames); }

void fromJson(const JsonIn& in, WindowCommand& command) {
    command = decodeRawString<WindowCommand>(in, kWindowCommandNames, "WindowCommand");
}

} // namespace skarvo
