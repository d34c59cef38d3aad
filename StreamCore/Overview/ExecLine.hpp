// ExecLine.hpp
//
// The argument vector of a desktop entry's Exec line, by the format's quoting rules: arguments
// are separated by spaces; a double-quoted argument may hold spaces, and inside it a backslash
// escapes '"', '`', '$' and '\'. Field codes: the file and URL codes (%f %F %u %U and the
// deprecated %d %D %n %N %v %m) are dropped, since the host never passes files; %i becomes
// "--icon <Icon>" (nothing without an icon), %c the app's name, %k the entry's location, %% a '%'.
// The line is already string-unescaped (DesktopEntry::string). The program runs these
// arguments directly, never through a shell, so nothing here is interpreted beyond the rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skarvo {

struct ExecFields {
    std::string icon;     // the Icon key, possibly empty
    std::string name;     // the app's (translated) name
    std::string location; // the desktop entry's path
};

// None when the line is malformed (an unterminated quote, a trailing backslash in quotes, an
// unknown field code) or gives no program.
std::optional<std::vector<std::string>> execArguments(std::string_view line, const ExecFields& fields);

} // namespace skarvo
