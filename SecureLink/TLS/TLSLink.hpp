// TLSLink.hpp
//
// The TLS parameters of both ends of a link and what a session reads from an established
// connection. Both ends present a self-signed certificate and neither looks at chains, names
// or dates: each computes the key pin of the other's leaf certificate and decides by the pin
// alone. TLS 1.3 only, with no session tickets and no resumption, so every connection runs
// a full handshake and its exporter value is its own.
//
// A refused peer gets the bad_certificate alert, so it can tell a refusal of its certificate
// from a dropped connection. In TLS 1.3 the client's handshake completes before the host has
// checked the client's certificate: a client learns of its refusal only on its first read, so
// that read is part of authentication.
//
// The pin checks of all connections of the process run one at a time, so `admits` never runs
// concurrently with itself; it runs on whichever thread drives the handshake.
#pragma once

#include "SecureLink/Identity/DeviceIdentity.hpp"
#include "StreamCore/Handshake/ClientHandshake.hpp"
#include "StreamCore/Identity/KeyPin.hpp"

#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>

#include <openssl/ssl.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>

namespace skarvo {

class TLSLink {
public:
    TLSLink() = delete;

    // Decides whether a peer with this key pin may connect.
    using Admission = std::function<bool(const KeyPin&)>;

    // The host's server context: TLS 1.3 only, the host's identity, a client certificate
    // required, and the peer accepted when its leaf carries a P-256 key whose pin `admits`
    // accepts. A leaf of any other key type is refused without asking. Throws SecureLinkError.
    static asio::ssl::context hostParameters(const DeviceIdentity& identity, Admission admits);

    // The phone's client context: as the host's, but no certificate is demanded of the other
    // end and the host is accepted exactly when its pin equals hostPin.
    static asio::ssl::context clientParameters(const DeviceIdentity& identity, const KeyPin& hostPin);

    // No-delay on a connection's socket, as both ends use it.
    static void applyTCPOptions(asio::ip::tcp::socket& socket);

    // The pin of the peer's leaf certificate; nothing without one or for a key that is not P-256.
    // The pin the peer check accepted during the handshake is kept, and given without deriving
    // it again.
    static std::optional<KeyPin> peerPin(const SSL* connection);

    // The 32 bytes both ends of this connection export under "EXPORTER-skarvo-pairing-v1" with
    // no context (the TLS 1.3 exporter with an empty context); nothing before the handshake has
    // finished. Secret: never log it.
    static std::optional<Bytes> exporter(SSL* connection);

    // Whether the error came from TLS itself (an alert received or sent, a failed check), of
    // whatever kind, rather than from the socket under it.
    static bool isTrustFailure(const std::error_code& error);

    // How the error that ended a connection or an attempt is told to the handshake: a
    // certificate alert received from the peer (bad, unsupported, revoked, expired or unknown
    // certificate: alerts 42 to 46, the peer refused this side's certificate), another TLS
    // failure, or anything else (no error, an end of stream, a refusal, a reset) as a close.
    static ClientHandshake::TransportEnd transportEnd(const std::error_code& error);

    // The negotiated protocol version (0x0304 for TLS 1.3); nothing before the handshake has
    // finished.
    static std::optional<std::uint16_t> negotiatedVersion(const SSL* connection);
};

} // namespace skarvo
