// AssembledEngine.cpp
#include "Skarvo/Linux/AssembledEngine.hpp"

#include <utility>

namespace skarvo {

// Wraps a host server so that, once it is assembled, each use of it happens on the main executor.
// Public calls pass a closure to runOnMain and wait, which lets the closures capture arguments and
// result variables by reference. Construction starts the executors' owner first and assembles the
// server on it; destruction goes the other way, server first and executors last.
AssembledEngine::AssembledEngine(HostConfiguration configuration, std::shared_ptr<SecretStore> secrets,
                                 EngineBackends backends)
    : executors_(std::make_unique<EngineExecutors>()) {
    try {
        server_ = assembleHostEngine(*executors_, std::move(configuration), std::move(secrets), std::move(backends));
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the executors are
        // stopped here before the error goes on to the caller.
        executors_->stop();
        throw;
    }
}

AssembledEngine::~AssembledEngine() {
    // The server's timers belong to the main executor: it stops and goes there.
    executors_->runOnMain([&] {
        server_->stop();
        server_.reset();
    });
    // Only after the server is gone, because the step above still needs the main executor to run
    // its closure.
    executors_->stop();
}

void AssembledEngine::setOnEvent(EventHandler handler) {
    executors_->runOnMain([&] { server_->setOnEvent(std::move(handler)); });
}

void AssembledEngine::start() {
    executors_->runOnMain([&] { server_->start(); });
}

void AssembledEngine::stop() {
    executors_->runOnMain([&] { server_->stop(); });
}

HostState AssembledEngine::state() const {
    HostState state;
    // The closure writes into the caller's local variable; runOnMain returns after it has
    // finished, so the value is complete when returned.
    executors_->runOnMain([&] { state = server_->state(); });
    return state;
}

std::string AssembledEngine::openPairingWindow() {
    std::string url;
    executors_->runOnMain([&] { url = server_->openPairingWindow(); });
    return url;
}

void AssembledEngine::closePairingWindow() {
    executors_->runOnMain([&] { server_->closePairingWindow(); });
}

std::optional<PairedDevice> AssembledEngine::revokeDevice(const PeerID& id) {
    std::optional<PairedDevice> removed;
    executors_->runOnMain([&] { removed = server_->revokeDevice(id); });
    return removed;
}

void AssembledEngine::setClipboardSettings(const ClipboardSettings& settings) {
    executors_->runOnMain([&] { server_->setClipboardSettings(settings); });
}

void AssembledEngine::setRemoteAccess(RemoteAccess wanted) {
    executors_->runOnMain([&] {
        server_->setRemoteAccess(wanted == RemoteAccess::on ? HostServer::Switch::on : HostServer::Switch::off);
    });
}

std::optional<asio::ip::tcp::endpoint> AssembledEngine::listenerEndpoint() const {
    std::optional<asio::ip::tcp::endpoint> endpoint;
    executors_->runOnMain([&] { endpoint = server_->listenerEndpoint(); });
    return endpoint;
}

void AssembledEngine::runOnEngine(const std::function<void()>& work) { executors_->runOnMain(work); }

EngineFactory assembledEngineFactory(std::function<std::shared_ptr<SecretStore>()> makeSecrets,
                                     std::function<EngineBackends()> makeBackends) {
    // The two functions are kept in the factory and called again for each engine, on the thread
    // that asks for it. An exception from either, or from the constructor, reaches that caller.
    return [makeSecrets = std::move(makeSecrets),
            makeBackends = std::move(makeBackends)](HostConfiguration configuration) -> std::shared_ptr<Engine> {
        return std::make_shared<AssembledEngine>(std::move(configuration), makeSecrets(), makeBackends());
    };
}

} // namespace skarvo
