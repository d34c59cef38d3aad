// HostHandshake.hpp
//
// Decides, for one connection, who the phone is and which protocol version to speak. The
// session feeds it every decoded control message, before and after authorisation, and the
// outcome of a pairing check when it asked for one; each input gives a step that tells the
// session what to do. It sends, stores and times nothing itself, and never throws: a refusal
// is a step like any other.
//
// Before authorisation only `hello` and `pairRequest` are accepted, and the version is
// checked first, so a phone that shares no version with us is told so even when it is not
// paired. After authorisation the kinds only the host sends and the handshake kinds are
// ignored; the phone's requests are delivered.
#pragma once

#include "StreamCore/Identity/KeyPin.hpp"
#include "StreamCore/Messages/ControlMessage.hpp"
#include "StreamCore/Messages/HostError.hpp"
#include "StreamCore/Messages/PairingFailure.hpp"
#include "StreamCore/Messages/PairingRequest.hpp"
#include "StreamCore/Pairing/PairedDevice.hpp"
#include "StreamCore/Wire/NegotiatedProtocol.hpp"
#include "StreamCore/Wire/ProtocolRange.hpp"

#include <cstdint>
#include <optional>
#include <variant>

namespace skarvo {

// Who the TLS peer is, by its key pin.
struct HostHandshakePeerPaired {
    PairedDevice device; // the stored device whose pin the peer presented
    bool operator==(const HostHandshakePeerPaired&) const = default;
};
struct HostHandshakePeerUnpaired {
    KeyPin pin; // belongs to no paired device
    bool operator==(const HostHandshakePeerUnpaired&) const = default;
};
struct HostHandshakePeer {
    using Paired = HostHandshakePeerPaired;
    using Unpaired = HostHandshakePeerUnpaired;
    enum class Kind { paired, unpaired };
    std::variant<Paired, Unpaired> value;

    static HostHandshakePeer paired(PairedDevice device) { return {Paired{std::move(device)}}; }
    static HostHandshakePeer unpaired(const KeyPin& pin) { return {Unpaired{pin}}; }
    Kind kind() const { return static_cast<Kind>(value.index()); }
    // The key pin the peer presented in TLS.
    const KeyPin& pin() const;
    bool operator==(const HostHandshakePeer&) const = default;
};

// Why a connection is refused. Each maps to the HostError the phone is sent.
struct HostHandshakeRefusalVersionMismatch {
    std::int64_t peer = 0; // the version the phone offered
    bool operator==(const HostHandshakeRefusalVersionMismatch&) const = default;
};
struct HostHandshakeRefusalPairing {
    PairingFailure failure;
    bool operator==(const HostHandshakeRefusalPairing&) const = default;
};
struct HostHandshakeRefusalUnexpected {
    ControlMessage::Kind kind = ControlMessage::Kind::hello; // not allowed at that point
    bool operator==(const HostHandshakeRefusalUnexpected&) const = default;
};
struct HostHandshakeRefusalNotPaired {
    bool operator==(const HostHandshakeRefusalNotPaired&) const = default;
};
struct HostHandshakeRefusal {
    using VersionMismatch = HostHandshakeRefusalVersionMismatch;
    using Pairing = HostHandshakeRefusalPairing;
    using Unexpected = HostHandshakeRefusalUnexpected;
    using NotPaired = HostHandshakeRefusalNotPaired;
    enum class Kind { versionMismatch, pairing, unexpected, notPaired };
    std::variant<VersionMismatch, Pairing, Unexpected, NotPaired> value;

    static HostHandshakeRefusal versionMismatch(std::int64_t peer) { return {VersionMismatch{peer}}; }
    static HostHandshakeRefusal pairing(PairingFailure failure) { return {Pairing{std::move(failure)}}; }
    static HostHandshakeRefusal unexpected(ControlMessage::Kind kind) { return {Unexpected{kind}}; }
    static HostHandshakeRefusal notPaired() { return {NotPaired{}}; }
    Kind kind() const { return static_cast<Kind>(value.index()); }

    // The error sent to the phone; `newest` is this host's newest version. The kind of an
    // unexpected message is not sent.
    HostError hostError(std::int64_t newest) const;

    bool operator==(const HostHandshakeRefusal&) const = default;
};

// What the session must do with one input.
struct HostHandshakeStepWelcome { // authorised as this device: answer with `welcome`
    PairedDevice device;
    bool operator==(const HostHandshakeStepWelcome&) const = default;
};
struct HostHandshakeStepCheckPairing { // check and perform pairing, then call pairingChecked
    PairingRequest request;
    KeyPin pin; // the peer's key pin
    bool operator==(const HostHandshakeStepCheckPairing&) const = default;
};
struct HostHandshakeStepDeliver { // an authorised phone's request for the dispatcher
    ControlMessage message;
    bool operator==(const HostHandshakeStepDeliver&) const = default;
};
struct HostHandshakeStepRefuse { // report, send the refusal's HostError, close
    HostHandshakeRefusal refusal;
    bool operator==(const HostHandshakeStepRefuse&) const = default;
};
struct HostHandshakeStepIgnore {
    bool operator==(const HostHandshakeStepIgnore&) const = default;
};
struct HostHandshakeStep {
    using Welcome = HostHandshakeStepWelcome;
    using CheckPairing = HostHandshakeStepCheckPairing;
    using Deliver = HostHandshakeStepDeliver;
    using Refuse = HostHandshakeStepRefuse;
    using Ignore = HostHandshakeStepIgnore;
    enum class Kind { welcome, checkPairing, deliver, refuse, ignore };
    std::variant<Welcome, CheckPairing, Deliver, Refuse, Ignore> value;

    static HostHandshakeStep welcome(PairedDevice device) { return {Welcome{std::move(device)}}; }
    static HostHandshakeStep checkPairing(PairingRequest request, const KeyPin& pin) {
        return {CheckPairing{std::move(request), pin}};
    }
    static HostHandshakeStep deliver(ControlMessage message) { return {Deliver{std::move(message)}}; }
    static HostHandshakeStep refuse(HostHandshakeRefusal refusal) { return {Refuse{std::move(refusal)}}; }
    static HostHandshakeStep ignore() { return {Ignore{}}; }
    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool operator==(const HostHandshakeStep&) const = default;
};

// Used only on its session's executor; a new connection gets a new handshake.
class HostHandshake {
public:
    using Peer = HostHandshakePeer;
    using Refusal = HostHandshakeRefusal;
    using Step = HostHandshakeStep;

    explicit HostHandshake(Peer peer, ProtocolRange versions = ProtocolRange::current());

    // One decoded control message of the phone.
    Step receive(ControlMessage message);

    // The outcome of the pairing check asked for by a checkPairing step: the device now
    // paired, or why pairing failed. Ignored unless that check is pending.
    Step pairingChecked(const PairedDevice& device);
    Step pairingChecked(PairingFailure failure);

    const Peer& peer() const noexcept { return peer_; }
    const ProtocolRange& versions() const noexcept { return versions_; }
    // The authorised device; nothing unless authorised.
    const std::optional<PairedDevice>& device() const noexcept { return device_; }
    // The agreed version; nothing unless authorised (also nothing while a pairing check runs).
    std::optional<NegotiatedProtocol> negotiated() const noexcept { return negotiated_; }

    // The kinds an authorised phone's messages are delivered for: the phone's 20 requests.
    // Everything else (what only the host sends, and the handshake itself) is ignored then.
    static bool isDeliveredAfterAuthorization(ControlMessage::Kind kind);

private:
    enum class State { awaitingHello, checkingPairing, authorized, refused };

    std::optional<NegotiatedProtocol> commonVersion(std::int64_t offered) const;
    Step refuse(Refusal refusal);
    Step authorize(const PairedDevice& device, NegotiatedProtocol version);

    Peer peer_;
    ProtocolRange versions_;
    State state_ = State::awaitingHello;
    std::optional<NegotiatedProtocol> pendingVersion_; // while a pairing check runs
    std::optional<PairedDevice> device_;
    std::optional<NegotiatedProtocol> negotiated_;
};

} // namespace skarvo
