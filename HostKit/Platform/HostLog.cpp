// HostLog.cpp
//
// One write(2)-sized line at a time under a mutex, so lines of different threads never mix.
#include "HostKit/Platform/HostLog.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace skarvo {
namespace {

// The lowest level written; above `error` nothing is.
int threshold() {
    static const int value = [] {
        const char* setting = std::getenv("SKARVO_LOG");
        const std::string_view text = setting ? setting : "info";
        if (text == "debug")
            return static_cast<int>(LogLevel::debug);
        if (text == "error")
            return static_cast<int>(LogLevel::error);
        if (text == "off")
            return static_cast<int>(LogLevel::error) + 1;
        return static_cast<int>(LogLevel::info);
    }();
    return value;
}

// Whether standard error is the journal's stream: systemd (and a desktop that starts programs
// through it) sets JOURNAL_STREAM to "<device>:<inode>" of the stream it connected, so a program
// whose standard error was redirected since does not take it for the journal.
// Looked at for every line, as standard error may be pointed elsewhere while the program runs.
bool stderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr)
        return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2)
        return false;
    struct stat status {};
    return ::fstat(2, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

// The journal's priority prefix (syslog levels: 3 error, 6 info, 7 debug).
std::string_view priority(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "<7>";
    case LogLevel::info: return "<6>";
    case LogLevel::error: return "<3>";
    }
    return "<6>";
}

std::string_view name(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::error: return "error";
    }
    return "info";
}

} // namespace

bool HostLog::isEnabled(LogLevel level) { return static_cast<int>(level) >= threshold(); }

void HostLog::write(LogLevel level, std::string_view category, std::string_view text) {
    if (!isEnabled(level))
        return;
    std::string line;
    if (stderrIsJournal())
        line = priority(level);
    line += "skarvo[";
    line.append(category).append("] ").append(name(level)).append(": ").append(text).push_back('\n');
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace skarvo
