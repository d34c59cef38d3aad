// ProcessLiveness.cpp
#include "HostKit/Platform/ProcessLiveness.hpp"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <unistd.h>

namespace skarvo {
namespace {

enum class Probe { runs, ended, unknown };

// The stat of a process from /proc; `unknown` only when /proc itself cannot be read.
Probe probe(std::int32_t pid, std::optional<ProcessStat>& stat) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (::access("/proc/self/stat", R_OK) != 0)
            return Probe::unknown;
        return Probe::ended;
    }
    char buffer[1024];
    const ssize_t length = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (length <= 0)
        return Probe::ended; // it went between the open and the read
    stat = parseProcessStat(std::string_view(buffer, static_cast<std::size_t>(length)));
    if (!stat)
        return Probe::unknown;
    // Z: ended, waiting to be reaped; X: being torn down.
    return stat->state == 'Z' || stat->state == 'X' ? Probe::ended : Probe::runs;
}

bool killProbe(std::int32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

} // namespace

std::optional<ProcessStat> parseProcessStat(std::string_view text) {
    const std::size_t close = text.rfind(')');
    if (close == std::string_view::npos || close + 2 >= text.size())
        return std::nullopt;
    std::string_view rest = text.substr(close + 2);
    ProcessStat stat;
    // After the name: state (field 3) ... starttime (field 22), nineteen fields on.
    for (int field = 3; field <= 22; ++field) {
        const std::size_t space = rest.find(' ');
        const std::string_view value = rest.substr(0, space);
        if (value.empty())
            return std::nullopt;
        if (field == 3) {
            if (value.size() != 1)
                return std::nullopt;
            stat.state = value.front();
        } else if (field == 22) {
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), stat.started);
            if (error != std::errc() || end != value.data() + value.size())
                return std::nullopt;
            return stat;
        }
        if (space == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(space + 1);
    }
    return std::nullopt;
}

bool processRuns(std::int32_t pid) { return processRuns(pid, std::nullopt); }

bool processRuns(std::int32_t pid, std::optional<std::uint64_t> startedAt) {
    if (pid <= 0)
        return false;
    std::optional<ProcessStat> stat;
    switch (probe(pid, stat)) {
    case Probe::runs: return !startedAt || stat->started == *startedAt;
    case Probe::ended: return false;
    case Probe::unknown: return killProbe(pid); // no start time to compare: the number is all there is
    }
    return false;
}

std::optional<std::uint64_t> processStart(std::int32_t pid) {
    if (pid <= 0)
        return std::nullopt;
    std::optional<ProcessStat> stat;
    if (probe(pid, stat) != Probe::runs)
        return std::nullopt;
    return stat->started;
}

} // namespace skarvo
