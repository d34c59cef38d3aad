// HostHandshake.cpp
#include "StreamCore/Handshake/HostHandshake.hpp"

#include <algorithm>
#include <limits>

namespace skarvo {

// Runs the handshake as a state machine: receive and pairingChecked turn each input into a step,
// changing state where needed. A known peer goes from hello straight to authorized, while a
// pairing request parks the agreed version in pendingVersion_ until a pairingChecked overload
// settles it. Both endings go through authorize or refuse, which clear the parked version. No path
// leaves either end state, so an object serves one connection.
const KeyPin& HostHandshakePeer::pin() const {
    switch (kind()) {
    case Kind::paired: return std::get<Paired>(value).device.pin;
    case Kind::unpaired: return std::get<Unpaired>(value).pin;
    }
    return std::get<Unpaired>(value).pin; // unreachable
}

HostError HostHandshakeRefusal::hostError(std::int64_t newest) const {
    // kind() casts the variant's index, so the enumerators must keep the order of the
    // alternatives; otherwise std::get throws std::bad_variant_access.
    switch (kind()) {
    case Kind::versionMismatch: return HostError::versionMismatch(newest, std::get<VersionMismatch>(value).peer);
    case Kind::pairing: return HostError::pairing(std::get<Pairing>(value).failure);
    case Kind::unexpected: return HostError::unexpectedMessage();
    case Kind::notPaired: return HostError::notPaired();
    }
    return HostError::unexpectedMessage(); // unreachable
}

HostHandshake::HostHandshake(Peer peer, ProtocolRange versions) : peer_(std::move(peer)), versions_(versions) {}

// Decides by directionOf alone, so the direction given to a new kind there settles whether receive
// delivers or ignores it.
bool HostHandshake::isDeliveredAfterAuthorization(ControlMessage::Kind kind) {
    const MessageDirection direction = directionOf(kind);
    return direction == MessageDirection::phoneToHost || direction == MessageDirection::bothWays;
}

std::optional<NegotiatedProtocol> HostHandshake::commonVersion(std::int64_t offered) const {
    // The offer is a 64-bit number from the wire; only its relation to our range matters.
    constexpr std::int64_t low = std::numeric_limits<int>::min();
    constexpr std::int64_t high = std::numeric_limits<int>::max();
    // Clamping before the cast keeps a huge offer out of range: 4294967297 would typically narrow
    // to 1 and could pass as version 1, but becomes 2147483647 instead.
    return versions_.negotiate(static_cast<int>(std::clamp(offered, low, high)));
}

HostHandshake::Step HostHandshake::refuse(Refusal refusal) {
    state_ = State::refused;
    pendingVersion_.reset();
    return Step::refuse(std::move(refusal));
}

HostHandshake::Step HostHandshake::authorize(const PairedDevice& device, NegotiatedProtocol version) {
    state_ = State::authorized;
    pendingVersion_.reset();
    // Set together with negotiated_ and nowhere else, so both stay empty until the state is
    // authorized.
    device_ = device;
    negotiated_ = version;
    return Step::welcome(device);
}

HostHandshake::Step HostHandshake::receive(ControlMessage message) {
    switch (state_) {
    case State::awaitingHello:
        if (const auto* hello = std::get_if<ControlMessage::Hello>(&message.value)) {
            const std::optional<NegotiatedProtocol> version = commonVersion(hello->protocolVersion);
            if (!version)
                return refuse(Refusal::versionMismatch(hello->protocolVersion));
            if (const auto* paired = std::get_if<Peer::Paired>(&peer_.value))
                return authorize(paired->device, *version);
            return refuse(Refusal::notPaired());
        }
        // Taken from a peer of either kind, so an already paired phone can pair again. The pointer
        // is non-const so that the request can be moved into the step.
        if (auto* pairing = std::get_if<ControlMessage::PairRequest>(&message.value)) {
            const std::int64_t offered = pairing->request.protocolVersion;
            const std::optional<NegotiatedProtocol> version = commonVersion(offered);
            if (!version)
                return refuse(Refusal::versionMismatch(offered));
            state_ = State::checkingPairing;
            pendingVersion_ = version;
            return Step::checkPairing(std::move(pairing->request), peer_.pin());
        }
        return refuse(Refusal::unexpected(message.kind()));
    // Any message during the check ends the handshake; the check's later result then finds the
    // state refused and is ignored.
    case State::checkingPairing:
        return refuse(Refusal::unexpected(message.kind()));
    case State::authorized:
        if (!isDeliveredAfterAuthorization(message.kind()))
            return Step::ignore();
        return Step::deliver(std::move(message));
    case State::refused:
        return Step::ignore();
    }
    return Step::ignore();
}

HostHandshake::Step HostHandshake::pairingChecked(const PairedDevice& device) {
    if (state_ != State::checkingPairing || !pendingVersion_)
        return Step::ignore();
    return authorize(device, *pendingVersion_);
}

HostHandshake::Step HostHandshake::pairingChecked(PairingFailure failure) {
    if (state_ != State::checkingPairing)
        return Step::ignore();
    return refuse(Refusal::pairing(std::move(failure)));
}

} // namespace skarvo
