// ClientSessionReceive.cpp
//
// The inbound half of a session: the receive loop, frames, the host handshake, pairing,
// authorisation with the phone's first messages, and refusals. Frames are handled strictly in
// order: the next receive is issued only after every complete frame of the last one was handled.
#include "HostKit/Session/ClientSession.hpp"

#include "HostKit/Trust/HostTrust.hpp"
#include "StreamCore/Clipboard/ClipboardChunk.hpp"
#include "StreamCore/Text/PeerName.hpp"
#include "StreamCore/Remote/RemoteBinding.hpp"
#include "StreamCore/Wire/Framing.hpp"
#include "StreamCore/Wire/WireError.hpp"

#include <chrono>
#include <exception>

namespace skarvo {

void ClientSession::receiveNext() {
    connection_->receive(kReceiveBytes,
                         [weak = weak_from_this()](Bytes bytes, bool isComplete, std::error_code error) {
                             if (auto self = weak.lock())
                                 self->received(bytes, isComplete, error);
                         });
}

void ClientSession::received(const Bytes& bytes, bool isComplete, std::error_code error) {
    if (closed_)
        return;
    if (!bytes.empty()) {
        parser_.append(bytes);
        for (;;) {
            std::optional<Frame> frame;
            try {
                frame = parser_.next();
            } catch (const WireError& wireError) {
                report(HostEvent{HostEvent::MalformedData{wireError.what()}});
                closeNow();
                return;
            }
            if (!frame)
                break;
            handleFrame(*frame);
            if (closed_)
                return;
        }
    }
    if (isComplete || error) {
        closeNow();
        return;
    }
    receiveNext();
}

void ClientSession::handleFrame(const Frame& frame) {
    if (!peerPin_) {
        closeNow();
        return;
    }
    if (liveness_)
        liveness_->heard(UptimeClock::fromNanos(clock_->nowNanos()));
    switch (frame.kind) {
    case FrameKind::Control: {
        std::optional<ControlMessage> message;
        try {
            message = ControlMessage::decode(frame.payload);
        } catch (const std::exception&) {
            break; // not handled: below
        }
        handleControl(*message);
        return;
    }
    case FrameKind::Clipboard: {
        if (!isAuthorized())
            break;
        std::optional<ClipboardChunk> chunk;
        try {
            chunk = ClipboardChunk::fromPayload(frame.payload);
        } catch (const WireError&) {
            return; // shorter than its transfer id: dropped
        }
        clipboard().receive(*chunk);
        return;
    }
    case FrameKind::Video:
    case FrameKind::Image:
    case FrameKind::Audio: break;
    }
    // Before authorisation only a decodable control message may come; afterwards the phone's
    // stray frames are ignored.
    if (!isAuthorized())
        closeNow();
}

void ClientSession::handleControl(const ControlMessage& message) {
    if (!handshake_) {
        const KeyPin pin = *peerPin_;
        const std::optional<PairedDevice> device =
            trust_->withLock([&](HostTrust::Locked& locked) { return locked.deviceForPin(pin); });
        handshake_.emplace(device ? HostHandshake::Peer::paired(*device) : HostHandshake::Peer::unpaired(pin),
                           ProtocolRange::current());
    }
    finishHandshake(handshake_->receive(message));
}

void ClientSession::finishHandshake(const HostHandshake::Step& step) {
    switch (step.kind()) {
    case HostHandshake::Step::Kind::welcome: authorize(std::get<HostHandshake::Step::Welcome>(step.value).device); return;
    case HostHandshake::Step::Kind::checkPairing: {
        const auto& check = std::get<HostHandshake::Step::CheckPairing>(step.value);
        checkPairing(check.request, check.pin);
        return;
    }
    case HostHandshake::Step::Kind::deliver: handle(std::get<HostHandshake::Step::Deliver>(step.value).message); return;
    case HostHandshake::Step::Kind::refuse: refuse(std::get<HostHandshake::Step::Refuse>(step.value).refusal); return;
    case HostHandshake::Step::Kind::ignore: return;
    }
}

void ClientSession::checkPairing(const PairingRequest& request, const KeyPin& pin) {
    if (remoteTunnel_) {
        // Pairing needs the QR code in front of the phone; a phone coming through the relay
        // is far away by definition.
        refuse(HostHandshake::Refusal::unexpected(ControlMessage::Kind::pairRequest));
        return;
    }
    if (!exporter_ || !handshake_) {
        closeNow();
        return;
    }
    struct Outcome {
        std::uint64_t generation = 0;
        std::optional<PairedDevice> device;
        std::optional<PairingFailure> failure;
    };
    const Bytes exporter = *exporter_;
    // The window and the stored list change together, under one hold of the trust lock.
    const Outcome outcome = trust_->withLock([&](HostTrust::Locked& locked) {
        Outcome result;
        result.generation = locked.windowGeneration();
        try {
            locked.attemptPairing(request.proof, exporter);
        } catch (const PairingFailure& failure) {
            result.failure = failure;
            return result;
        }
        const PairedDevice device(request.deviceID, PeerName::sanitized(request.name, PeerName::maxBytes), pin,
                                  Date::fromSystemClock(std::chrono::system_clock::now()));
        bool inserted = false;
        try {
            inserted = locked.records().update(
                [&](std::vector<PairedDevice>& list) { return HostTrust::insertPairedDevice(device, list); });
        } catch (const std::exception&) {
            result.failure = PairingFailure::storageFailed();
            return result;
        }
        if (!inserted)
            result.failure = PairingFailure::deviceIDTaken();
        else
            result.device = device;
        return result;
    });

    if (outcome.device) {
        report(HostEvent{HostEvent::DevicePaired{*outcome.device}}, outcome.generation);
        finishHandshake(handshake_->pairingChecked(*outcome.device));
    } else {
        report(HostEvent{HostEvent::PairingFailed{*outcome.failure}}, outcome.generation);
        finishHandshake(handshake_->pairingChecked(*outcome.failure));
    }
}

void ClientSession::authorize(const PairedDevice& device) {
    const std::optional<NegotiatedProtocol> version = negotiated();
    if (!version) {
        closeNow();
        return;
    }
    if (remoteTunnel_ && !bindTunnel(device))
        return;
    handshakeTimer_->cancel();
    parser_.setMaxFrameSize(Framing::kMaxClientFrameSize);
    parser_.setSkipsUnknownKinds(version->supports(ProtocolFeature::IgnoresUnknownMessages));
    startTrustTimer(device);
    startLivenessTimer();
    report(HostEvent{HostEvent::ClientAuthorized{device, version->version}});

    std::string name = services_.hostName ? services_.hostName() : std::string();
    if (name.empty())
        name = "Mac";
    send(ControlMessage{ControlMessage::Welcome{version->version, name}});
    clipboard().setSeenChangeCount(services_.pasteboard ? services_.pasteboard->changeCount() : 0);
    clipboard().announce();
    clipboard().updateWatch();
    macControls().startObserving();
    macControls().pushState();
    sendReachability();
    sendRemotePeer();
    startPathTimer();
}

bool ClientSession::bindTunnel(const PairedDevice& device) {
    std::shared_ptr<SessionTunnel> tunnel = remoteTunnel_ ? remoteTunnel_() : nullptr;
    if (tunnel) {
        const RemoteEndpointID endpoint = tunnel->remoteEndpoint();
        const std::optional<RemotePeerRecord> record =
            trust_->withLock([&](HostTrust::Locked& locked) { return locked.remotePeerForPin(device.pin); });
        if (RemoteBinding::admits(endpoint, record)) {
            tunnel_ = std::move(tunnel);
            return true;
        }
    }
    report(HostEvent{HostEvent::RemoteRefused{device}});
    closeNow();
    return false;
}

void ClientSession::refuse(const HostHandshake::Refusal& refusal) {
    if (closed_ || refusalTimer_->isRunning())
        return; // already refused: the session is on its way out
    report(HostEvent{HostEvent::ClientRefused{refusal}});
    const std::weak_ptr<ClientSession> weak = weak_from_this();
    send(ControlMessage{ControlMessage::Error{refusal.hostError(ProtocolRange::current().newest())}}, [weak] {
        if (auto self = weak.lock())
            self->closeNow();
    });
    refusalTimer_->start(kRefusalGrace, std::nullopt, [weak] {
        if (auto self = weak.lock())
            self->closeNow();
    });
}

} // namespace skarvo
