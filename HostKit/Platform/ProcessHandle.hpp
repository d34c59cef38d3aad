// ProcessHandle.hpp
//
// A hold on one running process, taken once (a pidfd), so that asking later whether it has ended
// is about that process even when its number has been given to another one meanwhile.
#pragma once

#include <cstdint>
#include <memory>

namespace skarvo {

class ProcessHandle {
public:
    // A hold on the process `pid`; none when it does not run (or pid is 0 or below).
    static std::unique_ptr<ProcessHandle> open(std::int32_t pid);

    ~ProcessHandle();
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    // Whether the process has ended (exited or been reaped); does not wait.
    bool hasEnded() const;

private:
    explicit ProcessHandle(int descriptor) : descriptor_(descriptor) {}
    int descriptor_;
};

} // namespace skarvo
