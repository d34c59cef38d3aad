// HostServerAdmission.cpp
//
// Admission of accepted connections and the registry of sessions. A connection from a blocked
// address is dropped before any session exists. The limits count only sessions still in their
// handshake, and make room by asking the oldest of them to close; the new connection is always
// admitted, so a flood of half-open handshakes cannot lock out a phone that completes its own,
// and an authorised session is never closed to make room.
#include "HostKit/Server/HostServer.hpp"

#include <asio/post.hpp>

namespace skarvo {

void HostServer::accept(AcceptedConnection connection, bool isBridged) {
    const Bytes& address = connection.address;
    if (const std::optional<HandshakeThrottle::Key> key = HandshakeThrottle::key(address)) {
        if (throttle_.isBlocked(*key, platform_.uptimeSeconds())) {
            std::error_code ignored;
            connection.socket.close(ignored);
            return;
        }
    }

    std::vector<std::int64_t> same;
    for (const std::int64_t id : pendingSessionIDs())
        if (const auto found = sessionAddresses_.find(id); found != sessionAddresses_.end() && found->second == address)
            same.push_back(id);
    if (same.size() >= kMaxPendingPerAddress)
        evict(same.front());
    const std::vector<std::int64_t> pending = pendingSessionIDs();
    if (pending.size() >= kMaxPendingSessions)
        evict(pending.front());

    const std::int64_t id = ++lastSessionID_;

    HostServerSessionParameters::TunnelLookup tunnelLookup;
    if (isBridged && remoteTransport_ && connection.remoteEndpoint &&
        connection.remoteEndpoint->address() == asio::ip::address(asio::ip::address_v4::loopback())) {
        tunnelLookup = [transport = remoteTransport_, port = connection.remoteEndpoint->port()] {
            return transport->tunnel(port);
        };
    }

    // The listener that handed the connection over holds its TLS parameters.
    const std::shared_ptr<Listener>& handedOverBy = isBridged ? bridgeListener_ : listener_;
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
        RemotePeer{remoteIdentity_.endpointID, state_.remote.access()},
        // Runs on the session's strand: only hops to the main executor, touching nothing.
        [weak = weak_from_this(), main = mainExecutor_, id](const HostEvent& event,
                                                            std::optional<std::uint64_t> pairingGeneration) {
            asio::post(main, [weak, event, id, pairingGeneration] {
                if (const std::shared_ptr<HostServer> self = weak.lock())
                    self->handle(event, id, pairingGeneration);
            });
        },
    };

    std::shared_ptr<HostServerSession> session;
    try {
        session = platform_.makeSession(std::move(parameters));
    } catch (const std::exception&) {
        return; // the connection could not be set up; its socket closes with the parameters
    }
    if (!session)
        return;
    sessions_[id] = session;
    sessionAddresses_[id] = address;
    if (isBridged)
        bridgedSessions_.insert(id);
    session->start();
}

std::vector<std::int64_t> HostServer::sessionIDs() const {
    std::vector<std::int64_t> ids;
    ids.reserve(sessions_.size());
    for (const auto& entry : sessions_)
        ids.push_back(entry.first);
    return ids;
}

std::optional<Bytes> HostServer::sessionAddress(std::int64_t sessionID) const {
    const auto found = sessionAddresses_.find(sessionID);
    if (found == sessionAddresses_.end())
        return std::nullopt;
    return found->second;
}

std::vector<std::int64_t> HostServer::pendingSessionIDs() const {
    std::vector<std::int64_t> ids;
    for (const auto& entry : sessions_)
        if (!sessionDevices_.contains(entry.first) && !evictedSessions_.contains(entry.first))
            ids.push_back(entry.first); // the map keeps ids ascending: oldest first
    return ids;
}

void HostServer::evict(std::int64_t sessionID) {
    evictedSessions_.insert(sessionID);
    if (const auto found = sessions_.find(sessionID); found != sessions_.end())
        found->second->evict();
}

void HostServer::dropClients() {
    forEachSession([](HostServerSession& session) { session.close(); });
}

void HostServer::forEachSession(const std::function<void(HostServerSession&)>& body) {
    for (const auto& entry : sessions_)
        body(*entry.second);
}

} // namespace skarvo
