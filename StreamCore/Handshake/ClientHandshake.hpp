// ClientHandshake.hpp
//
// The phone's half of the handshake, for one connection attempt: to pair with the Host of a
// scanned invitation, or to reconnect to a Host paired earlier. It says which host key to pin,
// produces the first message once TLS is up (`hello`, or `pairRequest` with a proof bound to
// this TLS connection), reads the host's answer, turns a transport failure into a reason the
// user can be told, and afterwards filters which host messages reach the phone's session. It
// sends, times and stores nothing itself; the host never uses it.
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Identity/KeyPin.hpp"
#include "StreamCore/Identity/PairingCrypto.hpp"
#include "StreamCore/Identity/PeerID.hpp"
#include "StreamCore/Messages/ControlMessage.hpp"
#include "StreamCore/Messages/HostError.hpp"
#include "StreamCore/Pairing/PairedDevice.hpp"
#include "StreamCore/Pairing/PairingInvitation.hpp"
#include "StreamCore/Wire/NegotiatedProtocol.hpp"
#include "StreamCore/Wire/ProtocolRange.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace skarvo {

// What this attempt is for.
struct ClientHandshakeModePair {
    PairingInvitation invitation; // the scanned host ID, host key pin and secret
    PeerID deviceID;              // the phone's own peer ID
    bool operator==(const ClientHandshakeModePair&) const = default;
};
struct ClientHandshakeModeReconnect {
    KnownHost host;
    bool operator==(const ClientHandshakeModeReconnect&) const = default;
};
struct ClientHandshakeMode {
    using Pair = ClientHandshakeModePair;
    using Reconnect = ClientHandshakeModeReconnect;
    enum class Kind { pair, reconnect };
    std::variant<Pair, Reconnect> value;

    static ClientHandshakeMode pair(PairingInvitation invitation, const PeerID& deviceID) {
        return {Pair{std::move(invitation), deviceID}};
    }
    static ClientHandshakeMode reconnect(KnownHost host) { return {Reconnect{std::move(host)}}; }
    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool operator==(const ClientHandshakeMode&) const = default;
};

// Why the attempt failed.
struct ClientHandshakeFailureHostError { // the host refused and no retry is possible
    HostError error;
    bool operator==(const ClientHandshakeFailureHostError&) const = default;
};
struct ClientHandshakeFailureVersionMismatch { // the host welcomed with a version we cannot take
    std::int64_t host = 0;
    bool operator==(const ClientHandshakeFailureVersionMismatch&) const = default;
};
struct ClientHandshakeFailureUnexpected { // a message of this kind arrived where it may not
    ControlMessage::Kind kind = ControlMessage::Kind::hello;
    bool operator==(const ClientHandshakeFailureUnexpected&) const = default;
};
struct ClientHandshakeFailureUntrustedHost { // TLS failed before the first message was sent
    bool operator==(const ClientHandshakeFailureUntrustedHost&) const = default;
};
struct ClientHandshakeFailureKeyRefused { // a certificate alert after the first message: our key
    bool operator==(const ClientHandshakeFailureKeyRefused&) const = default;
};
struct ClientHandshakeFailureClosedBeforeWelcome {
    bool operator==(const ClientHandshakeFailureClosedBeforeWelcome&) const = default;
};
struct ClientHandshakeFailureUnreachable { // no connection at all; the dialer reports it, never a step
    bool operator==(const ClientHandshakeFailureUnreachable&) const = default;
};
struct ClientHandshakeFailure {
    using HostError = ClientHandshakeFailureHostError;
    using VersionMismatch = ClientHandshakeFailureVersionMismatch;
    using Unexpected = ClientHandshakeFailureUnexpected;
    using UntrustedHost = ClientHandshakeFailureUntrustedHost;
    using KeyRefused = ClientHandshakeFailureKeyRefused;
    using ClosedBeforeWelcome = ClientHandshakeFailureClosedBeforeWelcome;
    using Unreachable = ClientHandshakeFailureUnreachable;
    enum class Kind { hostError, versionMismatch, unexpected, untrustedHost, keyRefused, closedBeforeWelcome, unreachable };
    std::variant<HostError, VersionMismatch, Unexpected, UntrustedHost, KeyRefused, ClosedBeforeWelcome, Unreachable>
        value;

    static ClientHandshakeFailure hostError(skarvo::HostError error) { return {HostError{std::move(error)}}; }
    static ClientHandshakeFailure versionMismatch(std::int64_t host) { return {VersionMismatch{host}}; }
    static ClientHandshakeFailure unexpected(ControlMessage::Kind kind) { return {Unexpected{kind}}; }
    static ClientHandshakeFailure untrustedHost() { return {UntrustedHost{}}; }
    static ClientHandshakeFailure keyRefused() { return {KeyRefused{}}; }
    static ClientHandshakeFailure closedBeforeWelcome() { return {ClosedBeforeWelcome{}}; }
    static ClientHandshakeFailure unreachable() { return {Unreachable{}}; }
    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool operator==(const ClientHandshakeFailure&) const = default;
};

// What the caller does with one host message.
struct ClientHandshakeStepConnected {
    std::string hostName; // as the host sent it in `welcome`
    bool operator==(const ClientHandshakeStepConnected&) const = default;
};
struct ClientHandshakeStepDeliver {
    ControlMessage message;
    bool operator==(const ClientHandshakeStepDeliver&) const = default;
};
struct ClientHandshakeStepFail { // end the connection
    ClientHandshakeFailure failure;
    bool operator==(const ClientHandshakeStepFail&) const = default;
};
struct ClientHandshakeStepRetry { // end this connection and try again with a new handshake
    int offering = 0;
    bool operator==(const ClientHandshakeStepRetry&) const = default;
};
struct ClientHandshakeStepIgnore {
    bool operator==(const ClientHandshakeStepIgnore&) const = default;
};
struct ClientHandshakeStep {
    using Connected = ClientHandshakeStepConnected;
    using Deliver = ClientHandshakeStepDeliver;
    using Fail = ClientHandshakeStepFail;
    using Retry = ClientHandshakeStepRetry;
    using Ignore = ClientHandshakeStepIgnore;
    enum class Kind { connected, deliver, fail, retry, ignore };
    std::variant<Connected, Deliver, Fail, Retry, Ignore> value;

    static ClientHandshakeStep connected(std::string hostName) { return {Connected{std::move(hostName)}}; }
    static ClientHandshakeStep deliver(ControlMessage message) { return {Deliver{std::move(message)}}; }
    static ClientHandshakeStep fail(ClientHandshakeFailure failure) { return {Fail{std::move(failure)}}; }
    static ClientHandshakeStep retry(int offering) { return {Retry{offering}}; }
    static ClientHandshakeStep ignore() { return {Ignore{}}; }
    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool operator==(const ClientHandshakeStep&) const = default;
};

class ClientHandshake {
public:
    using Mode = ClientHandshakeMode;
    using Failure = ClientHandshakeFailure;
    using Step = ClientHandshakeStep;
    // How the transport ended, as the TLS link classifies the network error.
    enum class TransportEnd { tlsFailed, certificateAlert, closed };

    // `offering` defaults to the newest of `versions` and must lie within them; anything else
    // is a fault of the caller and stops the process.
    ClientHandshake(Mode mode, std::string deviceName, ProtocolRange versions,
                    std::optional<int> offering = std::nullopt);

    const Mode& mode() const noexcept { return mode_; }
    const std::string& deviceName() const noexcept { return deviceName_; }
    const ProtocolRange& versions() const noexcept { return versions_; }
    int offer() const noexcept { return offer_; }
    // Set once the host's welcome has been accepted.
    std::optional<NegotiatedProtocol> negotiated() const noexcept { return negotiated_; }

    // The key to pin in TLS: the invitation's, or the known host's.
    const KeyPin& hostPin() const;
    const PeerID& hostID() const;
    bool isConnected() const noexcept { return state_ == State::connected; }

    // The first message, once TLS is up; nothing on a second call. When pairing, the proof is
    // HMAC-SHA-256 of this connection's exporter value keyed with the invitation's secret.
    std::optional<ControlMessage> transportReady(ByteView exporter, const PairingCrypto& crypto);

    // One decoded host message.
    Step receive(ControlMessage message);

    // Why the attempt failed, when the transport ended before the host's welcome; nothing once
    // connected or already failed (the first reason stands).
    std::optional<Failure> transportEnded(TransportEnd end);

    // The host kinds passed on to the phone's session once connected.
    static bool isDeliveredWhenConnected(ControlMessage::Kind kind);

private:
    enum class State { connecting, awaitingWelcome, connected, failed };

    Step fail(Failure failure);

    Mode mode_;
    std::string deviceName_;
    ProtocolRange versions_;
    int offer_;
    State state_ = State::connecting;
    std::optional<NegotiatedProtocol> negotiated_;
};

const char* toString(ClientHandshake::TransportEnd end);

} // namespace skarvo
