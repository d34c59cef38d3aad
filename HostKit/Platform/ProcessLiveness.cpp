// ProcessLiveness.cpp
#include "HostKit/Platform/ProcessLiveness.hpp"

#include <cerrno>
#include <signal.h>

namespace skarvo {

bool processRuns(std::int32_t pid) {
    if (pid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace skarvo
