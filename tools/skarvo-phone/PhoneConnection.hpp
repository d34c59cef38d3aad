// PhoneConnection.hpp
//
// One TLS 1.3 connection from the phone to a host, pinned to the host's key, carrying frames.
// Every call blocks until it is done or its deadline has passed; the connection runs its
// phone's io_context on the calling thread, so it belongs to one thread at a time, and closing
// it lets its aborted operations finish so the next connection on that io_context meets none.
//
// One read is always kept outstanding once reading has begun, and a read that runs out of
// time is left outstanding rather than cancelled: cancelling a TLS read half way leaves the
// stream in no state to read on. Writes run alongside that read, as TLS allows.
//
// How a connection ended is told apart by what the TLS stack reported: a certificate alert
// from the host (it refused this phone's key; in TLS 1.3 this comes on the first read after
// the handshake), another TLS failure (such as the host not showing the pinned key), or a
// plain close.
#pragma once

#include "SecureLink/Dial/AddressDialer.hpp"
#include "SecureLink/Identity/DeviceIdentity.hpp"
#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Identity/KeyPin.hpp"
#include "StreamCore/Wire/Frame.hpp"
#include "StreamCore/Wire/FrameParser.hpp"
#include "tools/skarvo-phone/HostDiscovery.hpp"
#include "tools/skarvo-phone/PhoneTransport.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

namespace skarvo {

class PhoneConnection {
public:
    using Clock = std::chrono::steady_clock;

    // How the transport ended, as the handshake needs to know it.
    enum class End { TLSFailed, CertificateAlert, Closed };
    struct Ended {
        End end = End::Closed;
        std::string description; // what the TLS stack or the system said
        bool operator==(const Ended&) const = default;
    };
    struct TimedOut {
        bool operator==(const TimedOut&) const = default;
    };
    using ReadResult = std::variant<Frame, Ended, TimedOut>;

    // Classifies the error that ended a connection or an attempt: a certificate alert
    // received from the host (certificate unknown, expired, revoked, unsupported, bad), any
    // other TLS error, or anything else (an end of stream, a reset, no error at all).
    static Ended classify(const std::error_code& error);

    // A connection on the phone's io_context with its TLS context for `hostPin`.
    PhoneConnection(PhoneTransport& transport, const KeyPin& hostPin);
    // A single connection with an io_context and TLS context of its own.
    PhoneConnection(const DeviceIdentity& identity, const KeyPin& hostPin);
    // Takes over a link whose TLS handshake the address dialer completed on a strand of `io`;
    // connect() and handshake() are then not called.
    PhoneConnection(std::shared_ptr<asio::io_context> io, AddressDialer::Link link);
    ~PhoneConnection();
    PhoneConnection(const PhoneConnection&) = delete;
    PhoneConnection& operator=(const PhoneConnection&) = delete;

    // Resolves and connects over TCP. Throws PhoneError (Unreachable or Timeout).
    void connect(const PhoneEndpoint& endpoint, Clock::time_point deadline);

    // The TLS handshake; nothing when it succeeded, else how it ended (a timeout counts as
    // closed).
    std::optional<Ended> handshake(Clock::time_point deadline);

    // This connection's pairing exporter value, once the handshake is done. Secret.
    std::optional<Bytes> exporter();

    // Sends one frame; nothing when written, else how the connection ended.
    std::optional<Ended> write(const Frame& frame, Clock::time_point deadline);

    // Sends bytes as they are, whole frames or not; for checking how a host copes with a
    // stream no well-behaved phone sends (a cut frame, a length beyond the limit, noise).
    std::optional<Ended> writeBytes(ByteView bytes, Clock::time_point deadline);

    // The next frame. Throws WireError when the host's bytes are no frames.
    ReadResult read(Clock::time_point deadline);

    // Frames may grow once the host has welcomed the phone, and a newer host may send kinds
    // this build does not know.
    FrameParser& parser() { return parser_; }

    // Ends the connection without waiting for the host.
    void close();

private:
    void startRead();
    // Runs handlers until `done` or the deadline; false on timeout.
    template <class Done> bool runUntil(Done done, Clock::time_point deadline);

    // Declared in this order so the stream goes before its context and the context's io.
    std::shared_ptr<asio::io_context> io_;
    std::shared_ptr<asio::ssl::context> context_;
    std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket>> stream_;
    FrameParser parser_;
    std::array<std::uint8_t, 64 * 1024> readBuffer_{};
    bool reading_ = false;
    std::optional<Ended> ended_;
};

} // namespace skarvo
