// SessionConnection.hpp
//
// The byte stream one session runs on, as the session sees it: started once, reporting when it
// is ready to carry frames or has ended, receiving chunks of bytes, sending whole frames in
// order, and telling who the peer is (its key pin and the pairing exporter) once the secure
// handshake is done. The TLS implementation is TlsSessionConnection; tests use an in-memory one.
//
// Every handler and completion runs on the executor the session gave at construction (its
// strand), never inline inside the call that asked for it, so a session can call into its
// connection while it holds its own state in the middle of a change.
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Identity/KeyPin.hpp"

#include <asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace skarvo {

class SessionConnection {
public:
    enum class State {
        ready,     // the secure handshake finished; peerPin and exporter can be read
        failed,    // the handshake or the link failed
        cancelled, // cancel() was called, or the connection ended before it was ready
    };
    using StateHandler = std::function<void(State state)>;
    // bytes: what arrived (possibly empty); isComplete: the peer closed its sending side, nothing
    // more will come; error: the receive failed (then the connection is unusable).
    using ReceiveHandler = std::function<void(Bytes bytes, bool isComplete, std::error_code error)>;
    // Runs once the system has taken the frame's bytes, or when the send failed or was dropped
    // by cancel(); error tells which.
    using SendCompletion = std::function<void(std::error_code error)>;

    virtual ~SessionConnection() = default;

    // Starts the connection (for TLS: the server handshake). The handler runs once with ready
    // and later at most once more with failed or cancelled. Call once.
    virtual void start(StateHandler onState) = 0;

    // The most one receive hands up: the data of one TLS record.
    static constexpr std::size_t kMaxReceiveBytes = 16 * 1024;

    // One receive of at least one and at most maxBytes bytes. At most one receive is pending.
    virtual void receive(std::size_t maxBytes, ReceiveHandler onReceive) = 0;

    // Queues one encoded frame behind the frames sent before it. After cancel() the frame is
    // dropped and its completion runs with an error.
    virtual void send(Bytes frame, SendCompletion onSent) = 0;

    // Like send, for the last words before the session ends (a refusal's or a replacement's
    // `error`): of the frames still queued when cancel() comes, only this one is kept.
    virtual void sendFinal(Bytes frame, SendCompletion onSent) { send(std::move(frame), std::move(onSent)); }

    // Ends the connection: of the frames still queued only the one being written and a final one
    // (sendFinal) are kept and written, then the link is shut down and closed. Whatever the peer
    // does, the socket is closed within a short deadline of the call. The state handler, when it
    // has not already reported an end, reports cancelled. Safe to call more than once.
    virtual void cancel() = 0;

    // The key pin of the peer's certificate; nothing before ready.
    virtual std::optional<KeyPin> peerPin() const = 0;
    // The connection's 32-byte pairing exporter value; nothing before ready. May be derived when
    // asked, so it is asked only where a pairing needs it. Secret: never log it.
    virtual std::optional<Bytes> exporter() const = 0;

    // The peer's address bytes: 4 for IPv4, 16 for IPv6, empty when unknown.
    virtual Bytes remoteAddressBytes() const = 0;
    // The peer's endpoint, when the connection has one.
    virtual std::optional<asio::ip::tcp::endpoint> remoteEndpoint() const = 0;

    // Bytes on their way to the peer below the frames still queued here: what the TLS layer holds
    // and what the system has taken but the peer has not acknowledged yet; 0 when it cannot tell.
    virtual std::int64_t unacknowledgedBytes() const { return 0; }

    // Whether the peer has sent anything yet. Unlike the rest, safe to call from any thread.
    virtual bool hasPeerSpoken() const { return false; }
};

} // namespace skarvo
