// PosixSpawnStarter.hpp
//
// Starts programs with posix_spawnp: the program is found on PATH as a shell would, but no
// shell runs, so no argument is ever interpreted. The child gets its own session (setsid), so
// it outlives the host and takes no signal meant for the host's terminal; standard input and
// output go to /dev/null and no other descriptor of the host reaches it. A detached thread per
// child collects its exit status, so no zombie is left behind.
#pragma once

#include "HostKit/Platform/ProcessStarter.hpp"

namespace skarvo {

class PosixSpawnStarter final : public ProcessStarter {
public:
    std::int32_t start(const std::vector<std::string>& arguments, const Environment& added) override;
};

} // namespace skarvo
