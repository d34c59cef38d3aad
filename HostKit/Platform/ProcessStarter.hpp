// ProcessStarter.hpp
//
// Starts a program for the user, detached from the host: its own session, no descriptors of
// the host, the given variables added to the host's environment. The host never waits for it
// beyond collecting its exit status.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace skarvo {

class ProcessStarter {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    virtual ~ProcessStarter() = default;
    // The started process's id. Throws PlatformError when the program cannot be started (not
    // found, not executable), naming the program.
    virtual std::int32_t start(const std::vector<std::string>& arguments, const Environment& added) = 0;
};

} // namespace skarvo
