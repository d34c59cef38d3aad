// HostLog.cpp
//
// One write(2)-sized line at a time under a mutex, so lines of different threads never mix.
#include "HostKit/Platform/HostLog.hpp"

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
    std::string line = "skarvo[";
    line.append(category).append("] ").append(name(level)).append(": ").append(text).push_back('\n');
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace skarvo
