// HostServerRemote.cpp
//
// Remote access through a relay transport. Switching it on opens the bridge: a second TLS
// listener on 127.0.0.1, any port, with the same admit decision as the main listener. Once the
// bridge has its port the transport is started with it and carries each remote phone's byte
// stream there as an ordinary loopback connection, which is admitted like any other and runs
// the same handshake; the session finds its tunnel through the transport by the connection's
// source port.
//
// Everything of remote access while it is on lives in one RemoteRun, dropped at switch-off. The
// bridge's reports name their listener and the transport's events the run and the start of the
// transport they came from, so whatever an earlier run or start still reports is ignored. Phones hear only the coarse access (off, on, unsupported), so
// sessions are told of a status change only when that access changes.
#include "HostKit/Server/HostServer.hpp"

#include "HostKit/Server/HostServerParts.hpp"
#include "HostKit/Trust/HostTrust.hpp"
#include "SecureLink/TLS/TLSLink.hpp"

#include <asio/post.hpp>

namespace skarvo {

namespace {

std::string bridgeFailure(const std::string& text) { return "bridge: " + text; }

} // namespace

void HostServer::setRemoteAccess(Switch wanted) {
    const bool on = wanted == Switch::on;
    if (!remoteTransport_ || !run_)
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
    remote_ = std::make_shared<RemoteRun>();
    setRemoteStatus(RemoteStatus::starting());
    std::optional<OpenedListener> opened;
    try {
        opened = openListener({asio::ip::address_v4::loopback(), 0}, ConnectionRoute::bridge);
    } catch (const std::exception& error) {
        // No listener could be made at all: not retried, the user switches off and on again.
        setRemoteStatus(RemoteStatus::failed(bridgeFailure(error.what())));
        return;
    }
    remote_->bridge = opened->listener;
    whileAlive(Arrival::fromElsewhere,
               [listener = std::weak_ptr<Listener>(opened->listener), report = opened->report](HostServer& self) {
                   self.bridgeStateChanged(listener.lock(), report);
               })();
    if (std::holds_alternative<ListenerReady>(opened->report))
        acceptNext(opened->listener);
}

void HostServer::bridgeStateChanged(const std::shared_ptr<Listener>& listener, const ListenerReport& report) {
    if (!isCurrent(listener))
        return;
    if (const auto* ready = std::get_if<ListenerReady>(&report)) {
        if (ready->port == 0)
            return;
        remote_->bridgePort = ready->port;
        startRemoteTransport(ready->port);
        return;
    }
    setRemoteStatus(RemoteStatus::failed(bridgeFailure(std::get<ListenerFailed>(report).error.message())));
}

void HostServer::startRemoteTransport(std::uint16_t port) {
    if (!remoteTransport_ || !remote_)
        return;
    const RemoteHostTransport::AllowedPeers allowed =
        trust_->withLock([](HostTrust::Locked& locked) { return locked.remotePeersOfPairedDevices(); });
    const std::uint64_t start = ++remote_->transportStart;
    // The transport may report on any thread: its events only hop to the main executor.
    remoteTransport_->start(identities_.remote.secretKey, port, allowed,
                            whileAlive(Arrival::fromElsewhere, [run = std::weak_ptr<RemoteRun>(remote_), start](
                                                                   HostServer& self, RemoteHostTransportEvent event) {
                                const std::shared_ptr<RemoteRun> current = run.lock();
                                if (current && current == self.remote_ && current->transportStart == start)
                                    self.transportEvent(event);
                            }));
}

void HostServer::transportEvent(const RemoteHostTransportEvent& event) {
    switch (event.kind()) {
    case RemoteHostTransportEvent::Kind::online: {
        remote_->relay = std::get<RemoteHostTransportEvent::Online>(event.value).relay;
        // A phone connected from away stays the status; the relay's name is kept for later.
        if (state_.remote.kind() != RemoteStatus::Kind::connected)
            setRemoteStatus(RemoteStatus::ready(remote_->relay));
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
    if (!remoteTransport_ || !remote_ || !remote_->bridgePort)
        return;
    // A phone connected from away keeps its tunnel.
    bool phoneFromAway = false;
    sessions_.forEach([&phoneFromAway](std::int64_t, SessionRegistry::Entry& entry) {
        phoneFromAway = phoneFromAway || (entry.route == ConnectionRoute::bridge && entry.device);
    });
    if (phoneFromAway)
        return;
    remoteTransport_->stop();
    ++remote_->transportStart; // the stopped start's late events are ignored from here on
    setRemoteStatus(RemoteStatus::starting());
    startRemoteTransport(*remote_->bridgePort);
}

void HostServer::stopRemoteAccess() {
    const RemoteStatus::Kind kind = state_.remote.kind();
    if (kind == RemoteStatus::Kind::off || kind == RemoteStatus::Kind::unsupported)
        return;
    if (remoteTransport_)
        remoteTransport_->stop();
    remote_.reset(); // closes the bridge; whatever it or the transport still reports is ignored
    sessions_.forEach([](std::int64_t, SessionRegistry::Entry& entry) {
        if (entry.route == ConnectionRoute::bridge)
            entry.session->close();
    });
    setRemoteStatus(RemoteStatus::off());
}

void HostServer::setRemoteStatus(const RemoteStatus& status) {
    if (state_.remote == status)
        return;
    const RemoteAccess oldAccess = state_.remote.access();
    const RemoteAccess newAccess = status.access();
    state_.remote = status;
    if (oldAccess != newAccess) {
        const RemotePeer peer{identities_.remote.endpointID, newAccess};
        sessions_.forEach([&peer](std::int64_t, SessionRegistry::Entry& entry) { entry.session->updateRemotePeer(peer); });
    }
    emit(HostEvent{HostEvent::RemoteChanged{status}});
}

std::optional<asio::ip::tcp::endpoint> HostServer::bridgeEndpoint() const {
    if (!remote_ || !remote_->bridge)
        return std::nullopt;
    std::error_code error;
    const asio::ip::tcp::endpoint endpoint = remote_->bridge->acceptor.local_endpoint(error);
    if (error)
        return std::nullopt;
    return endpoint;
}

} // namespace skarvo
