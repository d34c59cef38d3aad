// ProcessLiveness.hpp
//
// Whether a process runs, by its number: kill(pid, 0) succeeds or says the process belongs to
// someone else. Numbers of 0 and below name groups, not processes, and never count as running.
#pragma once

#include <cstdint>

namespace skarvo {

bool processRuns(std::int32_t pid);

} // namespace skarvo
