// HostServerAdmission.cpp
//
// Admission of accepted connections. A connection from a blocked address is dropped before any
// session exists. The limits count only sessions still in their handshake, and make room by
// asking the one that got least far to close (silent before talking, talking before finished
// TLS, the oldest among equals); the new connection is always admitted, so a flood of half-open
// handshakes cannot lock out a phone that completes its own, and an authorised session is never
// closed to make room. A session evicted to make room for others is not held against its
// address when it ends.
#include "HostKit/Server/HostServer.hpp"

#include "HostKit/Server/HostServerParts.hpp"

#include <asio/post.hpp>

namespace skarvo {

HandshakeThrottle::TimePoint HostServer::uptimeNow() const {
    return platform_.uptimeClock->now();
}

void HostServer::accept(AcceptedConnection connection, ConnectionRoute route) {
    const Bytes& address = connection.address;
    if (const std::optional<HandshakeThrottle::Key> key = HandshakeThrottle::key(address)) {
        if (throttle_.isBlocked(*key, uptimeNow())) {
            logRefusal(address, RefusalCause::throttledAddress);
            std::error_code ignored;
            connection.socket.close(ignored);
            return;
        }
    }

    std::vector<std::int64_t> same;
    for (const std::int64_t id : sessions_.pendingIDs())
        if (const SessionRegistry::Entry* entry = sessions_.find(id); entry && entry->address == address)
            same.push_back(id);
    if (same.size() >= kMaxPendingPerAddress)
        evict(sessions_.evictionCandidate(same), Eviction::ownAddress);
    const std::vector<std::int64_t> pending = sessions_.pendingIDs();
    if (pending.size() >= kMaxPendingSessions)
        evict(sessions_.evictionCandidate(pending), Eviction::forRoom);

    const std::int64_t id = sessions_.nextID();

    HostServerSessionParameters::TunnelLookup tunnelLookup;
    if (route == ConnectionRoute::bridge && remoteTransport_ && connection.remoteEndpoint &&
        connection.remoteEndpoint->address() == asio::ip::address(asio::ip::address_v4::loopback())) {
        tunnelLookup = [transport = remoteTransport_, port = connection.remoteEndpoint->port()] {
            return transport->tunnel(port);
        };
    }

    // The listener that handed the connection over holds its TLS parameters.
    const std::shared_ptr<Listener> handedOverBy =
        route == ConnectionRoute::bridge ? (remote_ ? remote_->bridge : nullptr) : (run_ ? run_->listener : nullptr);
    HostServerSessionParameters parameters{
        id,
        connection.strand,
        std::move(connection.socket),
        handedOverBy ? handedOverBy->tls : nullptr,
        std::move(tunnelLookup),
        trust_,
        configuration_,
        state_.clipboard,
        state_.reachability,
        RemotePeer{identities_.remote.endpointID, state_.remote.access()},
        // Runs on the session's strand: only hops to the main executor, touching nothing.
        whileAlive(Arrival::fromElsewhere,
                   [id](HostServer& self, HostEvent event, std::optional<std::uint64_t> pairingGeneration) {
                       self.handle(event, id, pairingGeneration);
                   }),
    };

    std::shared_ptr<HostServerSession> session;
    try {
        session = platform_.makeSession(std::move(parameters));
    } catch (const std::exception&) {
        return; // the connection could not be set up; its socket closes with the parameters
    }
    if (!session)
        return;
    sessions_.add(id, SessionRegistry::Entry{session, address, route, std::nullopt, false, Eviction::none});
    session->start();
}

std::vector<std::int64_t> HostServer::sessionIDs() const { return sessions_.ids(); }

void HostServer::evict(std::int64_t sessionID, Eviction eviction) {
    if (SessionRegistry::Entry* entry = sessions_.find(sessionID)) {
        entry->eviction = eviction;
        entry->session->evict();
    }
}

void HostServer::dropClients() {
    sessions_.forEach([](std::int64_t, SessionRegistry::Entry& entry) { entry.session->close(); });
}

} // namespace skarvo
