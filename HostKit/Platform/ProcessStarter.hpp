// ProcessStarter.hpp
//
// Starts an app of the app directory for the user, the way the desktop's own launcher does and
// detached from the host: its own session, no descriptors of the host. The host never waits for
// it beyond collecting its exit status.
#pragma once

#include "HostKit/Platform/AppDirectory.hpp"

#include <cstdint>
#include <optional>

namespace skarvo {

class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    // The started process's id; none when another service starts the app for the host (D-Bus
    // activation). Throws PlatformError when the app cannot be started, naming it.
    virtual std::optional<std::int32_t> start(const DirectoryApp& app) = 0;
};

} // namespace skarvo
