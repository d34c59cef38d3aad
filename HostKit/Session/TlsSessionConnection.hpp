// TlsSessionConnection.hpp
//
// A session's connection over TLS on an accepted TCP socket. Everything runs on the session's
// strand: the server handshake, one read at a time, and the send queue, which writes one frame
// at a time in order. Closing keeps the last words: frames already queued (a refusal's or a
// replacement's `error`) are written first, then the TLS stream is shut down with close_notify
// (given a short time for the peer's answer) and only then is the socket closed. Closing a
// socket with unread input resets it, and a reset can throw away the phone's unread data, the
// error message with it.
#pragma once

#include "HostKit/Session/SessionConnection.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <chrono>
#include <deque>
#include <memory>

namespace skarvo {

// Used only on its strand.
class TlsSessionConnection final : public SessionConnection,
                                   public std::enable_shared_from_this<TlsSessionConnection> {
public:
    using Strand = asio::strand<asio::io_context::executor_type>;

    // How long the peer has to answer our close_notify before the socket is closed anyway.
    static constexpr std::chrono::milliseconds kShutdownTimeout{500};

    // `socket` must be bound to `strand`'s context; `context` holds the host's TLS parameters.
    static std::shared_ptr<TlsSessionConnection> create(Strand strand, asio::ip::tcp::socket socket,
                                                        std::shared_ptr<asio::ssl::context> context);

    void start(StateHandler onState) override;
    void receive(std::size_t maxBytes, ReceiveHandler onReceive) override;
    void send(Bytes frame, SendCompletion onSent) override;
    void cancel() override;
    std::optional<KeyPin> peerPin() const override { return peerPin_; }
    std::optional<Bytes> exporter() const override { return exporter_; }
    Bytes remoteAddressBytes() const override;
    std::optional<asio::ip::tcp::endpoint> remoteEndpoint() const override { return endpoint_; }
    // The socket's send queue (SIOCOUTQ): written but not yet acknowledged by the peer.
    std::int64_t unacknowledgedBytes() const override;

private:
    TlsSessionConnection(Strand strand, asio::ip::tcp::socket socket, std::shared_ptr<asio::ssl::context> context);

    void report(State state);
    void writeNext();
    void shutDown();
    void closeSocket();

    struct Outgoing {
        Bytes bytes;
        SendCompletion onSent;
    };

    Strand strand_;
    std::shared_ptr<asio::ssl::context> context_; // outlives the stream that uses it
    asio::ssl::stream<asio::ip::tcp::socket> stream_;
    asio::steady_timer shutdownTimer_;
    std::optional<asio::ip::tcp::endpoint> endpoint_;
    StateHandler onState_;
    bool isReady_ = false;
    bool hasEnded_ = false;     // the state handler reported failed or cancelled
    bool isCancelled_ = false;
    bool isShuttingDown_ = false;
    bool isClosed_ = false;
    bool isWriting_ = false;
    std::deque<Outgoing> outgoing_;
    Bytes readBuffer_;
    std::optional<KeyPin> peerPin_;
    std::optional<Bytes> exporter_;
};

} // namespace skarvo
