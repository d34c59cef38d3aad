// LoopbackHost.hpp
//
// The host engine a desktop bench runs in its own process: started on the engine's main thread,
// listening on loopback only, with the port it got and an invitation for a phone to pair with.
#pragma once

#include "HostKit/Assembly/HostEngine.hpp"
#include "SecureLink/Stores/InMemorySecretStore.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace skarvo::bench {

struct LoopbackHost {
    std::shared_ptr<HostServer> server;
    std::uint16_t port = 0; // 0: the listener did not come up within 5 s
    std::string invitation;
};

inline LoopbackHost startLoopbackHost(EngineExecutors& executors, SessionServices services) {
    EngineBackends backends;
    backends.services = std::move(services);
    HostConfiguration configuration;
    configuration.loopbackOnly = true;
    LoopbackHost host;
    executors.runOnMain([&] {
        host.server = assembleHostEngine(executors, configuration, std::make_shared<InMemorySecretStore>(),
                                         std::move(backends));
        host.server->start();
    });
    for (int tries = 0; tries < 500 && host.port == 0; ++tries) {
        executors.runOnMain([&] {
            if (const auto endpoint = host.server->listenerEndpoint())
                host.port = endpoint->port();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    executors.runOnMain([&] { host.invitation = host.server->openPairingWindow(); });
    return host;
}

} // namespace skarvo::bench
