// HostServerRemote.cpp
//
// Remote access through a relay transport. Switching it on opens the bridge: a second TLS
// listener on 127.0.0.1, any port, with the same admit decision as the main listener. Once the
// bridge has its port the transport is started with it and carries each remote phone's byte
// stream there as an ordinary loopback connection, which is admitted like any other and runs
// the same handshake; the session finds its tunnel through the transport by the connection's
// source port.
//
// `remoteGeneration_` moves on at every switch-on, refresh and switch-off. The bridge's reports
// and the transport's events carry the generation they were made under, so whatever an earlier
// run still reports is ignored. Phones hear only the coarse access (off, on, unsupported), so
// sessions are told of a status change only when that access changes.
#include "HostKit/Server/HostServer.hpp"

#include "HostKit/Trust/HostTrust.hpp"
#include "SecureLink/TLS/TLSLink.hpp"

#include <asio/post.hpp>

namespace skarvo {

namespace {

std::string bridgeFailure(const std::string& text) { return "bridge: " + text; }

} // namespace

void HostServer::setRemoteAccess(bool on) {
    if (!remoteTransport_ || !isStarted_)
        return;
    // On acts only from off; off acts from every other status, so a failure must be switched
    // off before it can be switched on again.
    const bool isOn = state_.remote.kind() != RemoteStatus::Kind::off;
    if (on == isOn)
        return;
    if (!on) {
        stopRemoteAccess();
        return;
    }
    const std::int64_t generation = ++remoteGeneration_;
    setRemoteStatus(RemoteStatus::starting());
    startBridge(generation);
}

void HostServer::startBridge(std::int64_t generation) {
    std::shared_ptr<Listener> listener;
    ListenerReport report;
    try {
        auto tls = std::make_shared<asio::ssl::context>(TLSLink::hostParameters(
            identity_, [trust = trust_](const KeyPin& pin) { return admitsPeer(*trust, pin); }));
        listener = std::make_shared<Listener>(++lastListenerID_, mainExecutor_, std::move(tls));
        const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
        listener->acceptor.open(endpoint.protocol());
        std::error_code error;
        listener->acceptor.bind(endpoint, error);
        if (!error)
            listener->acceptor.listen(asio::socket_base::max_listen_connections, error);
        asio::ip::tcp::endpoint local;
        if (!error)
            local = listener->acceptor.local_endpoint(error);
        if (error)
            report = ListenerFailed{error};
        else
            report = ListenerReady{local.port()};
    } catch (const std::exception& error) {
        // No listener could be made at all: not retried, the user switches off and on again.
        setRemoteStatus(RemoteStatus::failed(bridgeFailure(error.what())));
        return;
    }

    bridgeListener_ = listener;
    bridgePort_.reset();
    asio::post(mainExecutor_, [weak = weak_from_this(), id = listener->id, generation, report] {
        if (const std::shared_ptr<HostServer> self = weak.lock())
            self->bridgeStateChanged(id, generation, report);
    });
    if (std::holds_alternative<ListenerReady>(report))
        acceptNext(listener, true);
}

void HostServer::cancelBridge() {
    if (bridgeListener_) {
        std::error_code ignored;
        bridgeListener_->acceptor.close(ignored);
    }
    bridgeListener_.reset();
    bridgePort_.reset();
}

void HostServer::bridgeStateChanged(std::uint64_t listenerID, std::int64_t generation, const ListenerReport& report) {
    if (!bridgeListener_ || bridgeListener_->id != listenerID || generation != remoteGeneration_)
        return;
    if (const auto* ready = std::get_if<ListenerReady>(&report)) {
        if (ready->port == 0)
            return;
        bridgePort_ = ready->port;
        startRemoteTransport(ready->port, generation);
        return;
    }
    setRemoteStatus(RemoteStatus::failed(bridgeFailure(std::get<ListenerFailed>(report).error.message())));
}

void HostServer::startRemoteTransport(std::uint16_t port, std::int64_t generation) {
    if (!remoteTransport_)
        return;
    const RemoteHostTransport::AllowedPeers allowed =
        trust_->withLock([](HostTrust::Locked& locked) { return locked.remotePeersOfPairedDevices(); });
    // The transport may report on any thread: its events only hop to the main executor.
    remoteTransport_->start(remoteIdentity_.secretKey, port, allowed,
                            [weak = weak_from_this(), main = mainExecutor_, generation](
                                const RemoteHostTransportEvent& event) {
                                asio::post(main, [weak, event, generation] {
                                    if (const std::shared_ptr<HostServer> self = weak.lock())
                                        self->transportEvent(event, generation);
                                });
                            });
}

void HostServer::transportEvent(const RemoteHostTransportEvent& event, std::int64_t generation) {
    if (generation != remoteGeneration_)
        return;
    switch (event.kind()) {
    case RemoteHostTransportEvent::Kind::online: {
        remoteRelay_ = std::get<RemoteHostTransportEvent::Online>(event.value).relay;
        // A phone connected from away stays the status; the relay's name is kept for later.
        if (state_.remote.kind() != RemoteStatus::Kind::connected)
            setRemoteStatus(RemoteStatus::ready(remoteRelay_));
        return;
    }
    case RemoteHostTransportEvent::Kind::failed:
        setRemoteStatus(RemoteStatus::failed(std::get<RemoteHostTransportEvent::Failed>(event.value).detail));
        return;
    case RemoteHostTransportEvent::Kind::refused:
    case RemoteHostTransportEvent::Kind::opened:
    case RemoteHostTransportEvent::Kind::closed:
        // Tunnels reach the host as bridge connections; these reports change nothing here.
        return;
    }
}

void HostServer::refreshRemoteTransport() {
    if (!remoteTransport_ || !bridgeListener_ || !bridgePort_)
        return;
    // A phone connected from away keeps its tunnel.
    for (const std::int64_t id : bridgedSessions_)
        if (sessionDevices_.contains(id))
            return;
    const std::int64_t generation = ++remoteGeneration_;
    remoteTransport_->stop();
    setRemoteStatus(RemoteStatus::starting());
    startRemoteTransport(*bridgePort_, generation);
}

void HostServer::stopRemoteAccess() {
    const RemoteStatus::Kind kind = state_.remote.kind();
    if (kind == RemoteStatus::Kind::off || kind == RemoteStatus::Kind::unsupported)
        return;
    ++remoteGeneration_;
    if (remoteTransport_)
        remoteTransport_->stop();
    cancelBridge();
    for (const std::int64_t id : bridgedSessions_)
        if (const auto session = sessions_.find(id); session != sessions_.end())
            session->second->close(); // the ids leave bridgedSessions_ as the sessions disconnect
    remoteRelay_.reset();
    setRemoteStatus(RemoteStatus::off());
}

void HostServer::setRemoteStatus(const RemoteStatus& status) {
    if (state_.remote == status)
        return;
    const RemoteAccess oldAccess = state_.remote.access();
    const RemoteAccess newAccess = status.access();
    state_.remote = status;
    if (oldAccess != newAccess) {
        const RemotePeer peer{remoteIdentity_.endpointID, newAccess};
        forEachSession([&peer](HostServerSession& session) { session.updateRemotePeer(peer); });
    }
    emit(HostEvent{HostEvent::RemoteChanged{status}});
}

std::optional<std::uint64_t> HostServer::currentBridgeListenerID() const {
    if (!bridgeListener_)
        return std::nullopt;
    return bridgeListener_->id;
}

std::optional<asio::ip::tcp::endpoint> HostServer::bridgeEndpoint() const {
    if (!bridgeListener_)
        return std::nullopt;
    std::error_code error;
    const asio::ip::tcp::endpoint endpoint = bridgeListener_->acceptor.local_endpoint(error);
    if (error)
        return std::nullopt;
    return endpoint;
}

} // namespace skarvo
