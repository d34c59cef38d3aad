// ShellOutput.hpp
//
// What a shell command printed, for the desktop tests' own fixed commands (pactl, xprop and the
// like): nothing when it failed. Only the tests' fixed names go in.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace skarvo::test {

inline std::optional<std::string> shellOutput(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        text += buffer;
    return ::pclose(pipe) == 0 ? std::optional(text) : std::nullopt;
}

} // namespace skarvo::test
