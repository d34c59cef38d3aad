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

#include <asio/post.hpp>

#include <exception>

namespace skarvo {

void ClientSession::receiveNext() {
    admission_->isReceiving = true;
    connection_->receive(SessionConnection::kMaxReceiveBytes, whileAlive(Arrival::onStrand, [](ClientSession& self, Bytes bytes,
                                                                          bool isComplete, std::error_code error) {
                             self.received(bytes, isComplete, error);
                         }));
}

void ClientSession::received(const Bytes& bytes, bool isComplete, std::error_code error) {
    admission_->isReceiving = false;
    if (closed())
        return;
    if (!bytes.empty())
        admission_->parser.append(bytes);
    if (!handleBufferedFrames())
        return;
    if (isComplete || error) {
        closeNow();
        return;
    }
    if (!admission_->holdsFrames)
        receiveNext(); // else once the first state went out
}

// Handles the complete frames in the parser, stopping early while they are held back; false when
// the session closed.
bool ClientSession::handleBufferedFrames() {
    FrameParser& parser = admission_->parser;
    while (!admission_->holdsFrames) {
        std::optional<Frame> frame;
        try {
            frame = parser.next();
        } catch (const WireError& wireError) {
            report(HostEvent{HostEvent::MalformedData{wireError.what()}});
            closeNow();
            return false;
        }
        if (!frame)
            break;
        handleFrame(*frame);
        if (closed())
            return false;
    }
    return true;
}

void ClientSession::handleFrame(const Frame& frame) {
    if (!admission_->peerPin) {
        closeNow();
        return;
    }
    if (link_->liveness)
        link_->liveness->heard(uptime());
    switch (frame.kind) {
    case FrameKind::Control: {
        if (isAuthorized() && input_->passesOver(frame.payload))
            return; // input nobody will take, not worth decoding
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
    std::optional<HostHandshake>& handshake = admission_->handshake;
    if (!handshake) {
        const KeyPin pin = *admission_->peerPin;
        const std::optional<PairedDevice> device =
            with_.trust->withLock([&](HostTrust::Locked& locked) { return locked.deviceForPin(pin); });
        handshake.emplace(device ? HostHandshake::Peer::paired(*device) : HostHandshake::Peer::unpaired(pin),
                           ProtocolRange::current());
    }
    finishHandshake(handshake->receive(message));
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
    if (with_.remoteTunnel) {
        // Pairing needs the QR code in front of the phone; a phone coming through the relay
        // is far away by definition.
        refuse(HostHandshake::Refusal::unexpected(ControlMessage::Kind::pairRequest));
        return;
    }
    // The exporter value is read only here: a reconnecting phone never needs it.
    std::optional<Bytes> exported = connection_->exporter();
    if (!exported || !admission_->handshake) {
        closeNow();
        return;
    }
    const Bytes exporter = std::move(*exported);
    // The proof is checked under the trust lock, which closes the window whatever the outcome, so
    // no second phone can pair on it meanwhile.
    PairingOutcome outcome = with_.trust->withLock([&](HostTrust::Locked& locked) {
        PairingOutcome result;
        result.generation = locked.windowGeneration();
        try {
            locked.attemptPairing(request.proof, exporter);
        } catch (const PairingFailure& failure) {
            result.failure = failure;
        }
        return result;
    });
    if (outcome.failure) {
        pairingChecked(std::move(outcome));
        return;
    }
    // Storing the new device waits on the store's file lock and flushes: it runs on the session's
    // store executor, after the session's earlier stores, and comes back to the strand. The
    // session is kept until then, so the server hears of a device that was stored even when the
    // session closed meanwhile.
    const PairedDevice device(request.deviceID, PeerName::sanitized(request.name, PeerName::maxBytes), pin,
                              with_.services.wallClock());
    stores_.post([self = shared_from_this(), device, outcome = std::move(outcome)]() mutable {
        try {
            const bool inserted = self->with_.trust->updatePairedDevices(
                [&](std::vector<PairedDevice>& list) { return HostTrust::insertPairedDevice(device, list); });
            if (inserted)
                outcome.device = device;
            else
                outcome.failure = PairingFailure::deviceIDTaken();
        } catch (const std::exception&) {
            outcome.failure = PairingFailure::storageFailed();
        }
        asio::post(self->strand_, [self, outcome = std::move(outcome)]() mutable {
            self->pairingChecked(std::move(outcome));
        });
    });
}

void ClientSession::pairingChecked(PairingOutcome outcome) {
    if (outcome.device)
        report(HostEvent{HostEvent::DevicePaired{*outcome.device}}, outcome.generation);
    else
        report(HostEvent{HostEvent::PairingFailed{*outcome.failure}}, outcome.generation);
    if (closed())
        return;
    finishHandshake(outcome.device ? admission_->handshake->pairingChecked(*outcome.device)
                                   : admission_->handshake->pairingChecked(*outcome.failure));
}

void ClientSession::authorize(const PairedDevice& device) {
    const std::optional<NegotiatedProtocol> version = negotiated();
    if (!version) {
        closeNow();
        return;
    }
    if (with_.remoteTunnel && !bindTunnel(device))
        return;
    admission_->handshakeTimer.cancel();
    admission_->parser.setMaxFrameSize(Framing::kMaxClientFrameSize);
    admission_->parser.setSkipsUnknownKinds(version->supports(ProtocolFeature::IgnoresUnknownMessages));
    // The welcome is written first: the phone waits for nothing else, and the rest (the timers,
    // the server's event, which is posted anyway) happens while it travels.
    send(ControlMessage{ControlMessage::Welcome{version->version, hostName()}});
    startTrustTimer(device);
    startLivenessTimer();
    report(HostEvent{HostEvent::ClientAuthorized{device, version->version}});
    clipboard().setSeenChangeCount(with_.services.pasteboard ? with_.services.pasteboard->changeCount() : 0);
    clipboard().announce();
    clipboard().updateWatch();
    hostControls().startObserving();
    // The phone hears welcome, clipboardSettings and macAudio before anything else; the state is
    // read off the strand, so what follows waits for it (or for its bounded wait).
    admission_->holdsFrames = true;
    admission_->firstStateTimer.once(SessionAdmission::kFirstStateWait,
                                    whileAlive(Arrival::onStrand, [](ClientSession& self) { self.sendAfterFirstState(); }));
    hostControls().pushFirstState(whileAlive(Arrival::onStrand, [](ClientSession& self) { self.sendAfterFirstState(); }));
}

void ClientSession::sendAfterFirstState() {
    if (closed() || !admission_->holdsFrames)
        return;
    admission_->holdsFrames = false;
    admission_->firstStateTimer.cancel();
    sendReachability();
    sendRemotePeer();
    startPathTimer();
    // A phone that paired was authorised from the store's answer, with a receive still out.
    if (handleBufferedFrames() && !admission_->holdsFrames && !admission_->isReceiving)
        receiveNext();
}

std::string ClientSession::hostName() const {
    std::string name = with_.services.hostName ? with_.services.hostName() : std::string();
    return name.empty() ? std::string(kFallbackHostName) : name;
}

bool ClientSession::bindTunnel(const PairedDevice& device) {
    std::shared_ptr<SessionTunnel> tunnel = with_.remoteTunnel ? with_.remoteTunnel() : nullptr;
    if (tunnel) {
        const RemoteEndpointID endpoint = tunnel->remoteEndpoint();
        const std::optional<RemotePeerRecord> record =
            with_.trust->withLock([&](HostTrust::Locked& locked) { return locked.remotePeerForPin(device.pin); });
        if (RemoteBinding::admits(endpoint, record)) {
            link_->tunnel = std::move(tunnel);
            return true;
        }
    }
    report(HostEvent{HostEvent::RemoteRefused{device}});
    closeNow();
    return false;
}

void ClientSession::refuse(const HostHandshake::Refusal& refusal) {
    if (closed() || admission_->refusalTimer.isRunning())
        return; // already refused: the session is on its way out
    report(HostEvent{HostEvent::ClientRefused{refusal}});
    const auto end = whileAlive(Arrival::onStrand, [](ClientSession& self) { self.closeNow(); });
    sendFarewell(refusal.hostError(ProtocolRange::current().newest()), end);
    admission_->refusalTimer.once(kRefusalGrace, end);
}

void ClientSession::sendFarewell(const HostError& error, std::function<void()> completion) {
    if (closed())
        return;
    connection_->sendFinal(Framing::encode(ControlMessage{ControlMessage::Error{error}}.frame()),
                           [completion = std::move(completion)](std::error_code) {
                               if (completion)
                                   completion();
                           });
}

} // namespace skarvo
