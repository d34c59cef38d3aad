// ProcessLiveness.hpp
//
// Whether a process runs, by its number, read from /proc/<pid>/stat: a process that has ended
// but is not yet reaped (a zombie) counts as ended, as it will never act again. Where /proc
// cannot be read at all, kill(pid, 0) answers (succeeds, or says the process belongs to someone
// else). Numbers of 0 and below name groups, not processes, and never count as running.
//
// A number is reused once its process has gone, so a record that must name one process keeps
// the process's start time too (clock ticks after boot, as /proc gives it): the number with
// another start time is another process.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace skarvo {

bool processRuns(std::int32_t pid);
// Whether the process started at `startedAt` still runs under this number; without a start
// time (a record written before start times were kept), whether any process runs under it.
bool processRuns(std::int32_t pid, std::optional<std::uint64_t> startedAt);
// The start time of a process that runs; none when it does not, or when /proc cannot tell.
std::optional<std::uint64_t> processStart(std::int32_t pid);

// The state letter and start time in the text of a /proc/<pid>/stat; none when it is not such a
// text. The name in parentheses may hold spaces and parentheses itself.
struct ProcessStat {
    char state = '?';
    std::uint64_t started = 0;
};
std::optional<ProcessStat> parseProcessStat(std::string_view text);

} // namespace skarvo
