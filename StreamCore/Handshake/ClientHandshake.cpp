// ClientHandshake.cpp
#include "StreamCore/Handshake/ClientHandshake.hpp"

#include "StreamCore/Identity/PairingProof.hpp"
#include "StreamCore/Messages/PairingRequest.hpp"

#include <cstdio>
#include <cstdlib>

namespace skarvo {

// Runs one connection attempt as a state machine. The caller pins hostPin, takes the first message
// from transportReady once TLS is up, then passes each host message to receive and acts on the
// Step returned. The shared state_ goes from connecting through awaitingWelcome to connected, or
// ends in failed, which nothing leaves. If the transport is lost before a welcome is accepted,
// transportEnded gives the reason.
ClientHandshake::ClientHandshake(Mode mode, std::string deviceName, ProtocolRange versions,
                                 std::optional<int> offering)
    : mode_(std::move(mode)), deviceName_(std::move(deviceName)), versions_(versions),
      offer_(offering.value_or(versions.newest())) {
    if (!versions_.contains(offer_)) {
        std::fprintf(stderr, "ClientHandshake: offer %d lies outside the versions %d...%d\n", offer_,
                     versions_.minimum(), versions_.newest());
        std::abort();
    }
}

const KeyPin& ClientHandshake::hostPin() const {
    switch (mode_.kind()) {
    case Mode::Kind::pair: return std::get<Mode::Pair>(mode_.value).invitation.hostPin();
    case Mode::Kind::reconnect: return std::get<Mode::Reconnect>(mode_.value).host.pin;
    }
    return std::get<Mode::Reconnect>(mode_.value).host.pin; // unreachable
}

const PeerID& ClientHandshake::hostID() const {
    switch (mode_.kind()) {
    case Mode::Kind::pair: return std::get<Mode::Pair>(mode_.value).invitation.hostID();
    case Mode::Kind::reconnect: return std::get<Mode::Reconnect>(mode_.value).host.id;
    }
    return std::get<Mode::Reconnect>(mode_.value).host.id; // unreachable
}

// The kind's direction alone decides, so whatever directionOf says for a new kind settles whether
// the session sees it.
bool ClientHandshake::isDeliveredWhenConnected(ControlMessage::Kind kind) {
    const MessageDirection direction = directionOf(kind);
    return direction == MessageDirection::hostToPhone || direction == MessageDirection::bothWays;
}

std::optional<ControlMessage> ClientHandshake::transportReady(ByteView exporter, const PairingCrypto& crypto) {
    if (state_ != State::connecting)
        return std::nullopt;
    // From here on receive accepts a welcome, and transportEnded reads a certificate alert as a
    // refusal of the phone's key.
    state_ = State::awaitingWelcome;
    switch (mode_.kind()) {
    case Mode::Kind::reconnect: return ControlMessage{ControlMessage::Hello{offer_, deviceName_}};
    case Mode::Kind::pair: {
        const Mode::Pair& pair = std::get<Mode::Pair>(mode_.value);
        PairingRequest request{offer_, pair.deviceID, deviceName_,
                               PairingProof::make(pair.invitation.secret(), exporter, crypto)};
        return ControlMessage{ControlMessage::PairRequest{std::move(request)}};
    }
    }
    return std::nullopt; // unreachable
}

// Changes the state along with the step, so later messages are ignored and transportEnded does not
// add a second reason.
ClientHandshake::Step ClientHandshake::fail(Failure failure) {
    state_ = State::failed;
    return Step::fail(std::move(failure));
}

ClientHandshake::Step ClientHandshake::receive(ControlMessage message) {
    switch (state_) {
    case State::connecting:
        // The phone has not sent its first message yet, so even a welcome is out of turn.
        return fail(Failure::unexpected(message.kind()));
    case State::awaitingWelcome:
        if (auto* welcome = std::get_if<ControlMessage::Welcome>(&message.value)) {
            // Stays 64 bits wide until the range check has passed, so the cast to int below cannot
            // cut off a huge value.
            const std::int64_t version = welcome->protocolVersion;
            // The host may settle on an older version than offered, but not a newer one. With
            // versions 2...5 and an offer of 4, a welcome with 3 is accepted and one with 5 fails.
            if (version > offer_ || version < versions_.minimum() || version > versions_.newest())
                return fail(Failure::versionMismatch(version));
            state_ = State::connected;
            negotiated_ = NegotiatedProtocol{static_cast<int>(version)};
            return Step::connected(std::move(welcome->name));
        }
        if (auto* error = std::get_if<ControlMessage::Error>(&message.value)) {
            // A host that speaks an older version we also speak: try again offering it.
            if (const auto* mismatch = std::get_if<HostError::VersionMismatch>(&error->error.value)) {
                const std::int64_t host = mismatch->host;
                // A retry must offer strictly less than this attempt did, so repeated retries run
                // out. With versions 2...5 and an offer of 5, a host at 3 leads to a retry with 3,
                // while a host at 1 or 6 is reported as a host error.
                if (host < offer_ && host >= versions_.minimum() && host <= versions_.newest()) {
                    // This object is spent although the caller tries again, so the closing of its
                    // connection yields no failure.
                    state_ = State::failed;
                    return Step::retry(static_cast<int>(host));
                }
            }
            return fail(Failure::hostError(std::move(error->error)));
        }
        return fail(Failure::unexpected(message.kind()));
    case State::connected:
        // After the welcome, a kind not meant for the phone is dropped and the connection stays
        // up.
        if (!isDeliveredWhenConnected(message.kind()))
            return Step::ignore();
        return Step::deliver(std::move(message));
    case State::failed:
        return Step::ignore();
    }
    return Step::ignore();
}

std::optional<ClientHandshake::Failure> ClientHandshake::transportEnded(TransportEnd end) {
    switch (state_) {
    case State::connecting:
        state_ = State::failed;
        switch (end) {
        case TransportEnd::closed: return Failure::closedBeforeWelcome();
        case TransportEnd::tlsFailed:
        case TransportEnd::certificateAlert: return Failure::untrustedHost();
        }
        return Failure::untrustedHost(); // unreachable
    case State::awaitingWelcome:
        state_ = State::failed;
        switch (end) {
        // In TLS 1.3 the client can finish its side before the server has checked the client's
        // certificate, so a refusal may arrive only after the first message was sent.
        case TransportEnd::certificateAlert: return Failure::keyRefused();
        case TransportEnd::tlsFailed:
        case TransportEnd::closed: return Failure::closedBeforeWelcome();
        }
        return Failure::closedBeforeWelcome(); // unreachable
    case State::connected:
    case State::failed:
        // Losing an established connection is not a handshake failure, so the caller has to handle
        // that case itself.
        return std::nullopt;
    }
    return std::nullopt;
}

const char* toString(ClientHandshake::TransportEnd end) {
    switch (end) {
    case ClientHandshake::TransportEnd::tlsFailed: return "tlsFailed";
    case ClientHandshake::TransportEnd::certificateAlert: return "certificateAlert";
    case ClientHandshake::TransportEnd::closed: return "closed";
    }
    return "unknown";
}

} // namespace skarvo
