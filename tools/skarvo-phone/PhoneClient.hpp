// PhoneClient.hpp
//
// The phone's side of a session with a host: it connects over pinned TLS, runs the client
// handshake (pairing from an invitation, or hello to a host it knows), and afterwards sends
// control messages and hands on what the host sends. Blocking, on the calling thread; one
// object is one session.
//
// The host closes a connection that has been silent for a few seconds, so while the caller
// waits for messages the client sends a ping of its own now and then and keeps the answers
// to itself.
#pragma once

#include "SecureLink/Identity/LocalPeer.hpp"
#include "StreamCore/Common/UptimeClock.hpp"
#include "StreamCore/Handshake/ClientHandshake.hpp"
#include "StreamCore/Messages/ControlMessage.hpp"
#include "StreamCore/Pairing/PairedDevice.hpp"
#include "StreamCore/Pairing/PairingInvitation.hpp"
#include "StreamCore/Wire/NegotiatedProtocol.hpp"
#include "StreamCore/Wire/ProtocolRange.hpp"
#include "tools/skarvo-phone/HostDiscovery.hpp"
#include "tools/skarvo-phone/PhoneConnection.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

namespace skarvo {

class PhoneClient {
public:
    using Clock = PhoneConnection::Clock;

    // How long connecting, TLS and the host's welcome may take together.
    // The phone's uptime (the steady clock), as pings and input times carry it.
    static UptimeClock::time_point uptime();

    static constexpr std::chrono::seconds kHandshakeTimeout{10};
    // How long the phone stays silent at most while waiting for messages.
    static constexpr std::chrono::seconds kKeepAliveInterval{2};

    PhoneClient(LocalPeer self, std::string deviceName, ProtocolRange versions = ProtocolRange::current());

    // Pairs with the invitation's host at the endpoint and gives the record to remember:
    // the invitation's host ID and key pin, the name from the host's welcome, and `now`.
    // Throws PhoneError.
    KnownHost pair(const PhoneEndpoint& endpoint, const PairingInvitation& invitation, Date now);

    // Connects to a host paired earlier. Throws PhoneError.
    void reconnect(const PhoneEndpoint& endpoint, const KnownHost& host);
    // The same over a TLS connection already made to `endpoint` (by the address race); a
    // version retry connects to `endpoint` again. Throws PhoneError.
    void reconnect(std::unique_ptr<PhoneConnection> connection, const PhoneEndpoint& endpoint, const KnownHost& host);

    // Why the last connection attempt failed, as the handshake names it; nothing after a
    // success or for a failure the handshake has no name for (a timeout, bytes that are no
    // frames).
    const std::optional<ClientHandshake::Failure>& lastFailure() const { return lastFailure_; }

    // The host's welcome: the negotiated version and the host's name.
    const ControlMessage::Welcome& welcome() const { return welcome_; }
    NegotiatedProtocol negotiated() const { return NegotiatedProtocol{static_cast<int>(welcome_.protocolVersion)}; }

    // Sends a message. Throws PhoneError (ConnectionLost), EncodingError for a payload that
    // cannot be written.
    void send(const ControlMessage& message);

    // Sends the messages in one write, as they leave a phone that sends them together: the host
    // reads them at once. Throws as send().
    void sendTogether(const std::vector<ControlMessage>& messages);

    // Sends a ping with `id`, stamped with this phone's uptime. Throws as send().
    void sendPing(std::uint32_t id);

    // Sends a frame as it is: any kind and payload, including what the message layer would not
    // make (padding, a size near the host's limit). Throws PhoneError (ConnectionLost).
    void sendFrame(const Frame& frame);

    // The next message the host sends this session, or nothing once the deadline has passed.
    // Frames of other kinds are passed over. Throws PhoneError (ConnectionLost, Protocol).
    std::optional<ControlMessage> receive(Clock::time_point deadline);

    // What arrives: a control message, or a frame of another kind (video, image, clipboard,
    // audio) as it came.
    using Arrival = std::variant<ControlMessage, Frame>;
    // The next control message or other frame, or nothing once the deadline has passed. Throws
    // as receive().
    std::optional<Arrival> receiveAny(Clock::time_point deadline);

    // Control messages passed over because this build cannot read them.
    int unreadableMessages() const { return unreadableMessages_; }

    void close();

    // The I/O and TLS contexts this phone's connections share.
    PhoneTransport& transport() { return transport_; }

private:
    void connect(const PhoneEndpoint& endpoint, const ClientHandshake::Mode& mode,
                 std::unique_ptr<PhoneConnection> connected = nullptr);
    void sendKeepAlive();

    LocalPeer self_;
    std::string deviceName_;
    ProtocolRange versions_;
    PhoneTransport transport_;
    std::unique_ptr<PhoneConnection> connection_;
    std::optional<ClientHandshake> handshake_;
    ControlMessage::Welcome welcome_;
    Clock::time_point lastSent_{};
    std::uint32_t nextKeepAliveID_ = 0x80000000u;
    std::set<std::uint32_t> keepAlivePings_;
    int unreadableMessages_ = 0;
    std::optional<ClientHandshake::Failure> lastFailure_;
};

} // namespace skarvo
