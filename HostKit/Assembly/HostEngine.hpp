// HostEngine.hpp
//
// The host engine put together: the server, the Linux backends of its system services, and the
// feature services its sessions serve with. The application (and the end-to-end tests) build the
// engine here, so there is one place where the parts meet; each part can still be replaced, a
// test's fake or a subsystem that is not there yet.
#pragma once

#include "HostKit/Assembly/UnavailableServices.hpp"
#include "HostKit/Core/HostConfiguration.hpp"
#include "HostKit/Platform/SessionServices.hpp"
#include "HostKit/Server/EngineExecutors.hpp"
#include "HostKit/Server/HostServer.hpp"
#include "HostKit/Server/HostServerPlatform.hpp"
#include "HostKit/Session/HostServerSession.hpp"
#include "SecureLink/Stores/SecretStore.hpp"
#include "StreamCore/Wire/NanosClock.hpp"

#include <functional>
#include <memory>

namespace skarvo {

struct EngineBackends {
    // What the sessions serve with; by default every desktop feature answers as unavailable.
    SessionServices services = unavailableSessionServices();
    // The server's system services. Each one left empty is the Linux backend (avahi, netlink,
    // logind) or the system default; the session factory is always the engine's own, and the
    // restore and unmute chores come from `services` when not given.
    HostServerPlatform platform;
    // The sessions' uptime clock; by default CLOCK_MONOTONIC.
    std::shared_ptr<const NanosClock> uptime;
    // Told of every session the server makes, on the thread that accepted it; may be empty.
    std::function<void(const std::shared_ptr<HostServerSession>& session)> sessionMade;
};

// Builds the engine on `executors` with the host's identity and paired devices in `secrets`.
// Throws what HostServer::create throws, and PlatformError when a Linux backend cannot start.
// The server is not started. Call on any thread before the server is used, like
// HostServer::create.
std::shared_ptr<HostServer> assembleHostEngine(EngineExecutors& executors, HostConfiguration configuration,
                                               std::shared_ptr<SecretStore> secrets, EngineBackends backends);

} // namespace skarvo
