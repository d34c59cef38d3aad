// XSettingsReader.hpp
//
// The desktop's settings as its settings manager publishes them (XSETTINGS): the owner of the
// screen's _XSETTINGS_S<n> selection keeps them, in one binary blob, in its _XSETTINGS_SETTINGS
// property. Only string settings are read (the icon theme's name is one). The blob is another
// program's: at most kMaxBytes of it are fetched, and every length in it is checked against what
// is left before it is used.
//
// read() blocks on the X server (a connection of its own, three round trips): callers run it
// where a deadline covers it (the icon reader).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace skarvo {

class XSettingsReader {
public:
    static constexpr std::size_t kMaxBytes = 64 * 1024;

    // The string setting `name` of the display `displayName` (DISPLAY when empty); none without
    // a display, a settings manager or such a string setting.
    static std::optional<std::string> read(const std::string& displayName, std::string_view name);

    // The string setting `name` in a _XSETTINGS_SETTINGS blob; none when it is absent, of
    // another type, or the blob ends before it.
    static std::optional<std::string> stringIn(std::span<const std::uint8_t> blob, std::string_view name);
};

} // namespace skarvo
