// TlsSessionConnection.hpp
//
// A session's connection over TLS on an accepted TCP socket. Everything runs on the session's
// strand: the server handshake, one read at a time, and the send queue, which writes one frame
// at a time in order.
//
// A phone that does not read must not make the host hold ever more for it. The bytes queued here
// are counted: above the high water mark no further read is issued (the phone's requests, and
// the answers they would queue, wait) until the queue drains below the low water mark; past the
// hard cap the connection fails, and the session ends.
//
// Closing keeps the last words: of what is queued only the frame being written and a final frame
// (a refusal's or a replacement's `error`) are still written, then the TLS stream is shut down
// with close_notify and only then is the socket closed. Closing a socket with unread input resets
// it, and a reset can throw away the phone's unread data, the error message with it. A peer that
// does not answer the close_notify within the shutdown timeout, and any close at the close
// deadline, is reset all the same: a peer that reads nothing must not keep the socket, its unsent
// bytes or a half-closed socket in the system.
#pragma once

#include "HostKit/Session/SessionConnection.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <atomic>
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
    // From cancel() to a closed socket, whatever is still queued.
    static constexpr std::chrono::milliseconds kCloseDeadline{1000};
    // Queued bytes above which reading pauses, below which it resumes, and past which the
    // connection fails. The high mark leaves room for the video and audio queues' own bounds
    // (a few frames each); the cap is far above anything a reading phone ever has queued.
    static constexpr std::size_t kHighWaterBytes = 2 * 1024 * 1024;
    static constexpr std::size_t kLowWaterBytes = 512 * 1024;
    static constexpr std::size_t kHardCapBytes = 24 * 1024 * 1024;

    // `socket` must be bound to `strand`'s context; `context` holds the host's TLS parameters.
    static std::shared_ptr<TlsSessionConnection> create(Strand strand, asio::ip::tcp::socket socket,
                                                        std::shared_ptr<asio::ssl::context> context);

    void start(StateHandler onState) override;
    void receive(std::size_t maxBytes, ReceiveHandler onReceive) override;
    void send(Bytes frame, SendCompletion onSent) override;
    void sendFinal(Bytes frame, SendCompletion onSent) override;
    void cancel() override;
    std::optional<KeyPin> peerPin() const override { return peerPin_; }
    std::optional<Bytes> exporter() const override;
    Bytes remoteAddressBytes() const override;
    std::optional<asio::ip::tcp::endpoint> remoteEndpoint() const override { return endpoint_; }
    // The TLS layer's encrypted bytes not yet taken by the socket plus the socket's send queue
    // (SIOCOUTQ): written but not yet acknowledged by the peer.
    std::int64_t unacknowledgedBytes() const override;
    bool hasPeerSpoken() const override { return hasPeerSpoken_.load(std::memory_order_relaxed); }

    // Bytes of the frames queued here, the one being written included.
    std::size_t queuedBytes() const noexcept { return queuedBytes_; }
    // True while reading waits for the queue to drain.
    bool isReadingPaused() const noexcept { return parkedReceive_ != nullptr; }

private:
    enum class Role { ordinary, final };
    // How the socket goes: with an orderly FIN, or reset so that nothing unsent lingers.
    enum class Closing { orderly, abortive };

    TlsSessionConnection(Strand strand, asio::ip::tcp::socket socket, std::shared_ptr<asio::ssl::context> context);

    void report(State state);
    void handshake();
    void enqueue(Bytes frame, SendCompletion onSent, Role role);
    void readNow(std::size_t maxBytes, ReceiveHandler onReceive);
    void resumeReadingIfDrained();
    void dropQueued(std::error_code error);
    void releaseParkedReceive(std::error_code error);
    void failOverCap();
    void writeNext();
    void shutDown();
    void closeSocket(Closing closing);
    std::int64_t tlsBufferedBytes() const;
    std::int64_t socketQueuedBytes() const;

    struct Outgoing {
        Bytes bytes;
        SendCompletion onSent;
        Role role = Role::ordinary;
    };
    struct ParkedReceive {
        std::size_t maxBytes = 0;
        ReceiveHandler onReceive;
    };

    Strand strand_;
    std::shared_ptr<asio::ssl::context> context_; // outlives the stream that uses it
    asio::ssl::stream<asio::ip::tcp::socket> stream_;
    asio::steady_timer shutdownTimer_;
    asio::steady_timer closeDeadline_;
    std::optional<asio::ip::tcp::endpoint> endpoint_;
    StateHandler onState_;
    bool isReady_ = false;
    std::atomic<bool> hasPeerSpoken_{false}; // read by the server from its own executor
    bool hasEnded_ = false;     // the state handler reported failed or cancelled
    bool isCancelled_ = false;
    bool isShuttingDown_ = false;
    bool isClosed_ = false;
    bool isWriting_ = false;
    std::deque<Outgoing> outgoing_;
    std::size_t queuedBytes_ = 0;
    std::unique_ptr<ParkedReceive> parkedReceive_; // a receive held back while the queue drains
    Bytes readBuffer_;
    std::optional<KeyPin> peerPin_;
};

} // namespace skarvo
