// ProcessHandle.cpp
#include "HostKit/Platform/ProcessHandle.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace skarvo {

std::unique_ptr<ProcessHandle> ProcessHandle::open(std::int32_t pid) {
    if (pid <= 0)
        return nullptr;
    // Close-on-exec by default, so a launched app never inherits it.
    const long descriptor = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    if (descriptor < 0)
        return nullptr;
    return std::unique_ptr<ProcessHandle>(new ProcessHandle(static_cast<int>(descriptor)));
}

ProcessHandle::~ProcessHandle() { ::close(descriptor_); }

bool ProcessHandle::hasEnded() const {
    // A pidfd reads as ready once its process has exited, zombie or reaped.
    pollfd wait{descriptor_, POLLIN, 0};
    return ::poll(&wait, 1, 0) > 0;
}

} // namespace skarvo
