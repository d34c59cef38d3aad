// HostLog.hpp
//
// The engine's diagnostic log: one line per call on standard error, where a desktop session's
// journal or the terminal collects it, as "skarvo[<category>] <level>: <text>". Which levels are
// written comes from the environment variable SKARVO_LOG ("debug", "info", "error" or "off"),
// read once; without it info and errors are written. When standard error is the journal's stream
// (JOURNAL_STREAM names it), each line starts with the journal's priority prefix ("<6>"). Lines carry figures and states only:
// callers never pass keys, secrets, invitation URLs, clipboard contents or typed text.
#pragma once

#include <string_view>

namespace skarvo {

enum class LogLevel { debug, info, error };

class HostLog {
public:
    static bool isEnabled(LogLevel level);
    static void write(LogLevel level, std::string_view category, std::string_view text);
};

} // namespace skarvo
