// AssembledEngine.hpp
//
// The model's engine over the real host engine: the server assembled with its Linux backends on
// executors of its own. The model calls in from its owner's thread; every operation hops to the
// engine's main executor and waits there, which is safe because the engine never waits on the
// owner's thread. Events come on the main executor and go straight to the handler, which posts
// them on.
#pragma once

#include "HostKit/Assembly/HostEngine.hpp"
#include "HostKit/Server/EngineExecutors.hpp"
#include "HostKit/Server/HostServer.hpp"
#include "SecureLink/Stores/SecretStore.hpp"
#include "Skarvo/Model/Engine.hpp"

#include <asio/ip/tcp.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace skarvo {

class AssembledEngine final : public Engine {
public:
    // Builds the server with `configuration`, its identity and paired devices in `secrets`.
    // Throws what assembleHostEngine throws (the store's error when the identity cannot be read or
    // stored).
    AssembledEngine(HostConfiguration configuration, std::shared_ptr<SecretStore> secrets, EngineBackends backends);
    // Stops the server and its threads.
    ~AssembledEngine() override;

    AssembledEngine(const AssembledEngine&) = delete;
    AssembledEngine& operator=(const AssembledEngine&) = delete;

    void setOnEvent(EventHandler handler) override;
    void start() override;
    void stop() override;
    HostState state() const override;
    std::string openPairingWindow() override;
    void closePairingWindow() override;
    std::optional<PairedDevice> revokeDevice(const PeerID& id) override;
    void setClipboardSettings(const ClipboardSettings& settings) override;
    void setRemoteAccess(RemoteAccess wanted) override;

    // The listener's local endpoint, for tests and diagnostics.
    std::optional<asio::ip::tcp::endpoint> listenerEndpoint() const;
    // Runs `work` on the engine's main executor and waits for it (tests that drive the engine's
    // fake timers and clocks, which live there).
    void runOnEngine(const std::function<void()>& work);

private:
    std::unique_ptr<EngineExecutors> executors_;
    std::shared_ptr<HostServer> server_;
};

// Makes an AssembledEngine per call, with the secret store and backends the two functions give.
EngineFactory assembledEngineFactory(std::function<std::shared_ptr<SecretStore>()> makeSecrets,
                                     std::function<EngineBackends()> makeBackends);

} // namespace skarvo
