// PhoneClient.cpp
#include "tools/skarvo-phone/PhoneClient.hpp"

#include "SecureLink/Crypto/SystemPairingCrypto.hpp"
#include "StreamCore/Json/DecodingError.hpp"
#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Wire/Framing.hpp"
#include "StreamCore/Wire/WireError.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

namespace skarvo {

namespace {

// A version retry is asked for at most once per version below the offer; more attempts than
// the range has versions mean the host is not making sense.
constexpr int kMaxAttempts = 6;

// Translates how the TLS connection ended into the handshake's own terms, so that ClientHandshake
// can turn it into a failure without knowing PhoneConnection.
ClientHandshake::TransportEnd transportEnd(PhoneConnection::End end) {
    switch (end) {
    case PhoneConnection::End::TLSFailed:
        return ClientHandshake::TransportEnd::tlsFailed;
    case PhoneConnection::End::CertificateAlert:
        return ClientHandshake::TransportEnd::certificateAlert;
    case PhoneConnection::End::Closed:
        return ClientHandshake::TransportEnd::closed;
    }
    // Reached only by a value outside the enumerators; it counts as a plain close.
    return ClientHandshake::TransportEnd::closed;
}

} // namespace

// Reads the steady clock, which never steps back when the wall clock is set. sendPing stamps its
// pings with this value, so a round trip has to be measured against the same clock.
UptimeClock::time_point PhoneClient::uptime() {
    return UptimeClock::time_point{
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())};
}

namespace {

// Why the host refused, as a sentence; the wire's case name ends it, for scripts and searches.
std::string refusalSentence(const HostError& error) {
    // The name of the outer kind. The pairing sentences below write the inner failure's name out
    // instead, because this one would only tell that some pairing error occurred.
    const std::string name = " (" + std::string(caseName(error.kind())) + ")";
    switch (error.kind()) {
    case HostError::Kind::pairing:
        switch (std::get<HostError::Pairing>(error.value).failure.kind()) {
        case PairingFailure::Kind::windowClosed:
            return "the host refused the pairing: its pairing window is closed, so the invitation was used "
                   "already or withdrawn; open Pair Device on the host for a new one (windowClosed)";
        case PairingFailure::Kind::expired:
            return "the host refused the pairing: the invitation's time ran out; open Pair Device on the host "
                   "for a new one (expired)";
        case PairingFailure::Kind::wrongProof:
            return "the host refused the pairing: the invitation is not the one its pairing window shows "
                   "(wrongProof)";
        case PairingFailure::Kind::storageFailed:
            return "the host refused the pairing: it could not store this phone (storageFailed)";
        case PairingFailure::Kind::deviceIDTaken:
            return "the host refused the pairing: it knows another phone under this phone's id (deviceIDTaken)";
        }
        // A pairing failure that none of the cases above names ends here; without this return it
        // would fall through into the notPaired sentence.
        return "the host refused the pairing" + name;
    case HostError::Kind::notPaired:
        return "the host refused the connection: this phone is not paired with it (notPaired)";
    case HostError::Kind::versionMismatch: {
        const auto& mismatch = std::get<HostError::VersionMismatch>(error.value);
        return "the host refused the connection: it speaks protocol versions up to " + std::to_string(mismatch.host) +
               " and this phone offered " + std::to_string(mismatch.client) + name;
    }
    case HostError::Kind::replaced:
        return "the host refused the connection: a newer connection of this phone took its place" + name;
    default:
        return "the host refused the connection" + name;
    }
}

// What the user is told for a failed handshake; `detail` is what the transport said, if it
// ended the attempt.
PhoneError handshakeError(const ClientHandshake::Failure& failure, const ProtocolRange& versions,
                          const std::string& detail, ClientHandshake::Mode::Kind mode) {
    // With no detail the sentence stays as it is; with the detail "no TLS keying material" it ends
    // in ": no TLS keying material".
    const std::string suffix = detail.empty() ? "" : ": " + detail;
    switch (failure.kind()) {
    case ClientHandshake::Failure::Kind::hostError: {
        const HostError& error = std::get<ClientHandshake::Failure::HostError>(failure.value).error;
        return PhoneError(error, refusalSentence(error));
    }
    case ClientHandshake::Failure::Kind::versionMismatch:
        return PhoneError(PhoneError::Kind::VersionMismatch,
                          "the host welcomed with protocol version " +
                              std::to_string(std::get<ClientHandshake::Failure::VersionMismatch>(failure.value).host) +
                              ", this phone speaks " + std::to_string(versions.minimum()) + " to " +
                              std::to_string(versions.newest()));
    case ClientHandshake::Failure::Kind::unexpected:
        return PhoneError(PhoneError::Kind::Unexpected,
                          "the host sent \"" +
                              std::string(toString(std::get<ClientHandshake::Failure::Unexpected>(failure.value).kind)) +
                              "\" before its welcome");
    case ClientHandshake::Failure::Kind::untrustedHost:
        return PhoneError(PhoneError::Kind::UntrustedHost,
                          "the host did not show the pinned key, or TLS failed" + suffix);
    case ClientHandshake::Failure::Kind::keyRefused:
        // A host takes a new phone's key only while its pairing window is open.
        if (mode == ClientHandshake::Mode::Kind::pair)
            return PhoneError(PhoneError::Kind::KeyRefused,
                              "the host refused to pair: its pairing window is closed, so the invitation was used "
                              "already or withdrawn; open Pair Device on the host for a new one" + suffix);
        return PhoneError(PhoneError::Kind::KeyRefused,
                          "the host refused this phone's key: it is not paired (or no longer)" + suffix);
    case ClientHandshake::Failure::Kind::closedBeforeWelcome:
        return PhoneError(PhoneError::Kind::ClosedBeforeWelcome, "the connection ended before the host's welcome" + suffix);
    case ClientHandshake::Failure::Kind::unreachable:
        return PhoneError(PhoneError::Kind::Unreachable, "the host cannot be reached" + suffix);
    }
    return PhoneError(PhoneError::Kind::Protocol, "the handshake failed" + suffix);
}

} // namespace

// The transport is built from self_.identity and not from the parameter, which has been moved from
// by then. Members are initialised in the order of their declaration, so self_ has to be declared
// before transport_.
PhoneClient::PhoneClient(LocalPeer self, std::string deviceName, ProtocolRange versions)
    : self_(std::move(self)), deviceName_(std::move(deviceName)), versions_(versions), transport_(self_.identity) {}

// Returns only after the host's welcome, since connect throws on any other outcome. The id and the
// pin in the result come from the invitation; only the name is taken from what the host sent. The
// result is what reconnect needs later.
KnownHost PhoneClient::pair(const PhoneEndpoint& endpoint, const PairingInvitation& invitation, Date now) {
    connect(endpoint, ClientHandshake::Mode::pair(invitation, self_.id));
    return KnownHost(invitation.hostID(), welcome_.name, invitation.hostPin(), now);
}

void PhoneClient::reconnect(const PhoneEndpoint& endpoint, const KnownHost& host) {
    connect(endpoint, ClientHandshake::Mode::reconnect(host));
}

// Runs the handshake over a connection the caller has already opened. The endpoint is still
// needed: a version retry drops that connection and dials again.
void PhoneClient::reconnect(std::unique_ptr<PhoneConnection> connection, const PhoneEndpoint& endpoint,
                            const KnownHost& host) {
    connect(endpoint, ClientHandshake::Mode::reconnect(host), std::move(connection));
}

// Either returns with handshake_ connected and welcome_ filled, or throws. Each attempt uses a
// fresh connection, a fresh ClientHandshake and its own deadline, so a host that keeps asking for
// another version can hold the caller for several times kHandshakeTimeout.
void PhoneClient::connect(const PhoneEndpoint& endpoint, const ClientHandshake::Mode& mode,
                          std::unique_ptr<PhoneConnection> connected) {
    const SystemPairingCrypto crypto;
    // Empty on the first attempt; a retry step fills it with the version the next attempt offers.
    std::optional<int> offering;
    // Cleared first, so that after a throw it speaks of this call only. It stays empty for errors
    // that are no handshake failure, such as a timeout or unreadable bytes.
    lastFailure_.reset();
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        // Drops the connection of the previous attempt, or of an earlier session of this client.
        close();
        handshake_.emplace(mode, deviceName_, versions_, offering);
        ClientHandshake& handshake = *handshake_;
        const Clock::time_point deadline = Clock::now() + kHandshakeTimeout;

        // Lets the handshake judge what the lost connection means at the stage it had reached,
        // then closes. It returns the error and does not throw it, so the call sites show the
        // throw. If the handshake sees no failure, the error is a plain ConnectionLost.
        auto failWith = [&](const PhoneConnection::Ended& ended) -> PhoneError {
            const std::optional<ClientHandshake::Failure> failure = handshake.transportEnded(transportEnd(ended.end));
            close();
            if (!failure)
                return PhoneError(PhoneError::Kind::ConnectionLost, ended.description);
            lastFailure_ = failure;
            return handshakeError(*failure, versions_, ended.description, mode.kind());
        };

        if (connected) {
            // The move leaves the pointer null, so this branch is taken at most once and a second
            // attempt dials the endpoint. A connection handed in skips both the dialing and the
            // TLS handshake below.
            connection_ = std::move(connected);
        } else {
            // The connection is given the pin from the handshake, so an invitation and a known
            // host go through the same check.
            connection_ = std::make_unique<PhoneConnection>(transport_, handshake.hostPin());
            try {
                connection_->connect(endpoint, deadline);
            } catch (const PhoneError& error) {
                // Only an unreachable host is recorded as a handshake failure; other errors pass
                // through with lastFailure_ left empty.
                if (error.kind() == PhoneError::Kind::Unreachable)
                    lastFailure_ = ClientHandshake::Failure::unreachable();
                throw;
            }
            if (const std::optional<PhoneConnection::Ended> ended = connection_->handshake(deadline))
                throw failWith(*ended);
        }
        // Only a pairing proves its invitation over the connection's exporter value; a reconnect
        // does not wait for it to be derived.
        std::optional<Bytes> exporter = Bytes{};
        if (mode.kind() == ClientHandshake::Mode::Kind::pair) {
            // The value belongs to this one TLS session, so it can be read only after the
            // handshake and has to be read anew on each attempt.
            exporter = connection_->exporter();
            if (!exporter)
                throw failWith(PhoneConnection::Ended{PhoneConnection::End::TLSFailed, "no TLS keying material"});
        }

        // The handshake decides whether the phone speaks first. Without a message the code goes
        // straight on to reading.
        if (const std::optional<ControlMessage> first = handshake.transportReady(*exporter, crypto)) {
            if (const std::optional<PhoneConnection::Ended> ended = connection_->write(first->frame(), deadline)) {
                // A host that refused the key may have closed before the write; its alert
                // may still be waiting to be read, and says more than the failed write.
                const PhoneConnection::ReadResult late = connection_->read(Clock::now() + std::chrono::milliseconds(500));
                if (const auto* lateEnd = std::get_if<PhoneConnection::Ended>(&late))
                    throw failWith(*lateEnd);
                // The late read brought no end of its own, so the failed write is what gets
                // reported.
                throw failWith(*ended);
            }
        }
        // Starts the keep-alive interval that receiveAny counts from.
        lastSent_ = Clock::now();

        bool retrying = false;
        // Reads until the handshake is decided: a welcome returns, a failure throws, and a retry
        // leaves the loop for the next attempt. The deadline is fixed for the whole attempt, so
        // messages that are passed over do not extend it.
        while (!retrying) {
            PhoneConnection::ReadResult result;
            try {
                result = connection_->read(deadline);
            } catch (const WireError& error) {
                close();
                throw PhoneError(PhoneError::Kind::Protocol, std::string("the host sent bytes that are no frames: ") +
                                                                 error.what());
            }
            if (const auto* ended = std::get_if<PhoneConnection::Ended>(&result))
                throw failWith(*ended);
            if (std::holds_alternative<PhoneConnection::TimedOut>(result)) {
                close();
                throw PhoneError(PhoneError::Kind::Timeout,
                                 "no welcome from the host within " + std::to_string(kHandshakeTimeout.count()) + " s");
            }
            const Frame& frame = std::get<Frame>(result);
            // Frames of other kinds mean nothing before the welcome and are dropped.
            if (frame.kind != FrameKind::Control)
                continue;
            ControlMessage message;
            try {
                message = ControlMessage::decode(frame.payload);
            } catch (const DecodingError& error) {
                // An unreadable message ends the attempt here, whereas receiveAny merely counts it
                // and carries on.
                close();
                throw PhoneError(PhoneError::Kind::Protocol,
                                 std::string("the host's answer cannot be read: ") + error.what());
            }
            const ClientHandshake::Step step = handshake.receive(message);
            switch (step.kind()) {
            case ClientHandshake::Step::Kind::connected:
                welcome_ = ControlMessage::Welcome{handshake.negotiated()->version,
                                                   std::get<ClientHandshake::Step::Connected>(step.value).hostName};
                // The session's frame limit and the skipping of unknown kinds apply only from the
                // welcome on. They are set before returning, so the first read of the session
                // already follows them.
                connection_->parser().setMaxFrameSize(Framing::kMaxFrameSize);
                connection_->parser().setSkipsUnknownKinds(true);
                return;
            // Neither decides the handshake, so the loop reads on. A message to deliver is dropped
            // here, as no caller is receiving yet.
            case ClientHandshake::Step::Kind::deliver:
            case ClientHandshake::Step::Kind::ignore:
                break;
            case ClientHandshake::Step::Kind::fail:
                close();
                lastFailure_ = std::get<ClientHandshake::Step::Fail>(step.value).failure;
                // The detail is empty because a message from the host caused the failure, not the
                // transport.
                throw handshakeError(*lastFailure_, versions_, "", mode.kind());
            case ClientHandshake::Step::Kind::retry:
                offering = std::get<ClientHandshake::Step::Retry>(step.value).offering;
                retrying = true;
                // Leaves only the switch; the flag ends the read loop, and the next attempt closes
                // this connection.
                break;
            }
        }
    }
    // Reached only when all six attempts ended in a retry.
    close();
    throw PhoneError(PhoneError::Kind::Protocol, "the host asked for a version retry " + std::to_string(kMaxAttempts) +
                                                     " times; giving up");
}

void PhoneClient::send(const ControlMessage& message) { sendFrame(message.frame()); }

void PhoneClient::sendFrame(const Frame& frame) {
    // Both parts are needed: handshake_ outlives close(), and a connection exists before its
    // welcome has come.
    if (!connection_ || !handshake_ || !handshake_->isConnected())
        throw PhoneError(PhoneError::Kind::ConnectionLost, "not connected to a host");
    if (const std::optional<PhoneConnection::Ended> ended = connection_->write(frame, Clock::now() + kHandshakeTimeout))
        throw PhoneError(PhoneError::Kind::ConnectionLost, "the connection to the host was lost: " + ended->description);
    // Moved only after a successful write, so any message sent postpones the next keep-alive.
    lastSent_ = Clock::now();
}

// Encodes the messages back to back and hands them over in a single write. Each keeps its own
// frame, so the host still reads them as separate messages, in the order given.
void PhoneClient::sendTogether(const std::vector<ControlMessage>& messages) {
    if (!connection_ || !handshake_ || !handshake_->isConnected())
        throw PhoneError(PhoneError::Kind::ConnectionLost, "not connected to a host");
    Bytes bytes;
    for (const ControlMessage& message : messages) {
        const Bytes frame = Framing::encode(message.frame());
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    if (const std::optional<PhoneConnection::Ended> ended = connection_->writeBytes(bytes, Clock::now() + kHandshakeTimeout))
        throw PhoneError(PhoneError::Kind::ConnectionLost, "the connection to the host was lost: " + ended->description);
    lastSent_ = Clock::now();
}

// Sends a ping whose pong receiveAny keeps to itself. The id is remembered before sending, so the
// answer can be told from pongs to the caller's own pings.
void PhoneClient::sendKeepAlive() {
    const std::uint32_t id = nextKeepAliveID_++;
    // After id 0xFFFFFFFF the counter wraps to 0 and is put back to 0x80000000, so keep-alive ids
    // stay out of the lower half. An id passed to sendPing must not be one still waiting in
    // keepAlivePings_, or its pong is swallowed.
    if (nextKeepAliveID_ == 0)
        nextKeepAliveID_ = 0x80000000u;
    keepAlivePings_.insert(id);
    sendPing(id);
}

void PhoneClient::sendPing(std::uint32_t id) { send(ControlMessage{ControlMessage::Ping{id, UptimeClock::nanosOf(uptime())}}); }

// Returns the next control message and discards other frames that arrive before it, so a caller
// who wants those must use receiveAny. An empty result means the deadline passed; a lost
// connection throws.
std::optional<ControlMessage> PhoneClient::receive(Clock::time_point deadline) {
    while (std::optional<Arrival> arrival = receiveAny(deadline))
        if (auto* message = std::get_if<ControlMessage>(&*arrival))
            return std::move(*message);
    return std::nullopt;
}

// Returns the next frame or control message meant for the caller, or nothing once the deadline
// passes. It also sends the keep-alives, so an idle session is kept up only while someone is
// receiving.
std::optional<PhoneClient::Arrival> PhoneClient::receiveAny(Clock::time_point deadline) {
    if (!connection_ || !handshake_ || !handshake_->isConnected())
        throw PhoneError(PhoneError::Kind::ConnectionLost, "not connected to a host");
    for (;;) {
        // Frames that keep arriving must not keep the phone from being heard.
        if (Clock::now() >= lastSent_ + kKeepAliveInterval)
            sendKeepAlive();
        // Computed after the possible ping above, which has moved lastSent_.
        const Clock::time_point keepAliveDue = lastSent_ + kKeepAliveInterval;
        PhoneConnection::ReadResult result;
        try {
            // Waits for whichever comes first. With the deadline 30 s away and a keep-alive due in
            // 4 s, the read stops after 4 s, the loop sends a ping and then reads on.
            result = connection_->read(std::min(deadline, keepAliveDue));
        } catch (const WireError& error) {
            close();
            throw PhoneError(PhoneError::Kind::Protocol, std::string("the host sent bytes that are no frames: ") + error.what());
        }
        if (const auto* ended = std::get_if<PhoneConnection::Ended>(&result))
            throw PhoneError(PhoneError::Kind::ConnectionLost, "the connection to the host ended: " + ended->description);
        if (std::holds_alternative<PhoneConnection::TimedOut>(result)) {
            // A timeout may only mean that a keep-alive is due; the caller hears of it only when
            // the deadline itself has passed.
            if (Clock::now() >= deadline)
                return std::nullopt;
            continue;
        }
        Frame& frame = std::get<Frame>(result);
        if (frame.kind != FrameKind::Control)
            return Arrival(std::move(frame));
        ControlMessage message;
        try {
            message = ControlMessage::decode(frame.payload);
        } catch (const DecodingError&) {
            ++unreadableMessages_; // a newer host's kind; the session goes on
            continue;
        }
        // The handshake sees control messages after the welcome too, and only those it marks for
        // delivery reach the caller.
        const ClientHandshake::Step step = handshake_->receive(message);
        if (step.kind() != ClientHandshake::Step::Kind::deliver)
            continue;
        ControlMessage delivered = std::get<ClientHandshake::Step::Deliver>(step.value).message;
        // Erasing tells whether the id was one of ours and forgets it at the same time. A pong
        // with any other id goes to the caller.
        if (const auto* pong = std::get_if<ControlMessage::Pong>(&delivered.value); pong && keepAlivePings_.erase(pong->id))
            continue;
        return Arrival(std::move(delivered));
    }
}

// Drops only the connection, and may be called when there is none. The handshake, the welcome and
// the last failure stay readable, while sending or receiving afterwards throws ConnectionLost.
void PhoneClient::close() {
    connection_.reset();
}

} // namespace skarvo
