// HostServerSession.hpp
//
// What the server needs of one admitted session, and what it gives a new one. The server runs on
// its main executor and never waits on a session: every operation here only queues work on the
// session's own strand and returns. The engine's sessions are ClientSessions (made by
// `makeClientSessionFactory`); the server's tests put in sessions of their own.
#pragma once

#include "HostKit/Platform/SessionTunnel.hpp"
#include "HostKit/Core/HostConfiguration.hpp"
#include "HostKit/Core/HostEvent.hpp"
#include "StreamCore/Clipboard/ClipboardSettings.hpp"
#include "StreamCore/Network/HostReachability.hpp"
#include "StreamCore/Remote/RemotePeer.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace skarvo {

class HostTrust;

class HostServerSession {
public:
    virtual ~HostServerSession() = default;

    // Starts the connection and the handshake timeout.
    virtual void start() = 0;
    // Closes the session (idempotent); it reports clientDisconnected when done.
    virtual void close() = 0;
    // Tells the phone it was replaced by another phone, then closes.
    virtual void replace() = 0;
    // Closes the session unless its phone has been authorised by the time the strand gets to it.
    virtual void evict() = 0;
    virtual void applyClipboardSettings(const ClipboardSettings& settings) = 0;
    virtual void updateReachability(const HostReachability& reachability) = 0;
    virtual void updateRemotePeer(const RemotePeer& remotePeer) = 0;
    // Whether the peer has sent anything yet (for TLS: the start of its handshake). Unlike the
    // operations above it answers at once, from any thread. A connection that never spoke is
    // the first to go when the server makes room: a phone speaks at once, a silent flood never.
    virtual bool hasPeerSpoken() const { return false; }
};

// Everything a new session starts with (besides the feature services its factory holds).
struct HostServerSessionParameters {
    using Strand = asio::strand<asio::io_context::executor_type>;
    // Called on the session's strand with each event and, for devicePaired and pairingFailed,
    // the generation of the pairing window the attempt was checked against.
    using EventForwarder = std::function<void(const HostEvent& event, std::optional<std::uint64_t> pairingGeneration)>;
    using TunnelLookup = std::function<std::shared_ptr<SessionTunnel>()>;

    std::int64_t sessionID = 0;
    Strand strand;                                       // the session's serial executor
    asio::ip::tcp::socket socket;                        // accepted, bound to `strand`
    std::shared_ptr<asio::ssl::context> tlsContext;      // the listener's host parameters
    TunnelLookup tunnelLookup;                           // only for a bridged connection with a transport
    std::shared_ptr<HostTrust> trust;                    // the server's one instance
    HostConfiguration configuration;
    ClipboardSettings clipboardSettings;
    std::optional<HostReachability> reachability;
    RemotePeer remotePeer;
    EventForwarder onEvent;
};

using HostServerSessionFactory =
    std::function<std::shared_ptr<HostServerSession>(HostServerSessionParameters parameters)>;

} // namespace skarvo
