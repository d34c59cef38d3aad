// ClientSession.cpp
//
// The session's lifecycle: start, readiness, the handshake timeout, the one ordered teardown,
// the server's entry points, every way frames are sent, and the bridges made at first use.
#include "HostKit/Session/ClientSession.hpp"

#include "HostKit/Trust/HostTrust.hpp"
#include "HostKit/Trust/RefusalNotice.hpp"
#include "StreamCore/Json/DecodingError.hpp"
#include "StreamCore/Wire/Framing.hpp"

#include <asio/post.hpp>

#include <utility>

namespace skarvo {

std::shared_ptr<ClientSession> ClientSession::create(Parameters parameters) {
    std::shared_ptr<ClientSession> session(new ClientSession(std::move(parameters)));
    const std::weak_ptr<void> owner = session;
    session->admission_ = std::make_unique<SessionAdmission>(session->strand_, owner);
    session->link_ = std::make_unique<LinkWatch>(session->strand_, owner);
    session->windowControl_ =
        std::make_unique<WindowControl>(session->with_.services.fitter, session->windowControlFinished());
    return session;
}

ClientSession::ClientSession(Parameters parameters)
    : strand_(std::move(parameters.strand)), connection_(std::move(parameters.connection)),
      with_{std::move(parameters.tunnelLookup), std::move(parameters.trust), std::move(parameters.configuration),
            std::move(parameters.onEvent),      parameters.services,          std::move(parameters.tasks),
            std::move(parameters.clock)},
      offered_{parameters.clipboardSettings, std::move(parameters.reachability), std::move(parameters.remotePeer)} {}

ClientSession::~ClientSession() = default;

// --- Server entry points ------------------------------------------------------------------

void ClientSession::start() {
    asio::post(strand_, [self = shared_from_this()] {
        if (self->lifecycle_ != Lifecycle::made)
            return;
        self->lifecycle_ = Lifecycle::started;
        self->connection_->start(self->whileAlive(Arrival::onStrand, [](ClientSession& session,
                                                                         SessionConnection::State state) {
            session.connectionStateChanged(state);
        }));
        self->armHandshakeTimeout(kConnectingTimeout);
    });
}

void ClientSession::close() {
    asio::post(strand_, [self = shared_from_this()] { self->closeNow(); });
}

void ClientSession::replace() {
    asio::post(strand_, [self = shared_from_this()] {
        if (self->closed())
            return;
        self->sendFarewell(HostError::replaced(),
                           self->whileAlive(Arrival::onStrand, [](ClientSession& session) { session.closeNow(); }));
        self->admission_->replaceTimer.once(
            kRefusalGrace, self->whileAlive(Arrival::onStrand, [](ClientSession& session) { session.closeNow(); }));
    });
}

void ClientSession::evict() {
    asio::post(strand_, [self = shared_from_this()] { self->closeUnlessAuthorized(); });
}

void ClientSession::applyClipboardSettings(const ClipboardSettings& settings) {
    asio::post(strand_, whileAlive(Arrival::onStrand, [settings](ClientSession& self) {
                   if (self.closed())
                       return;
                   if (!self.isAuthorized()) {
                       self.offered_.clipboardSettings = settings;
                       return;
                   }
                   self.clipboard().apply(settings);
               }));
}

void ClientSession::updateReachability(const HostReachability& reachability) {
    asio::post(strand_, whileAlive(Arrival::onStrand, [reachability](ClientSession& self) {
                   if (self.closed() || self.offered_.reachability == reachability)
                       return;
                   self.offered_.reachability = reachability;
                   self.sendReachability();
               }));
}

void ClientSession::updateRemotePeer(const RemotePeer& remotePeer) {
    asio::post(strand_, whileAlive(Arrival::onStrand, [remotePeer](ClientSession& self) {
                   if (self.closed() || self.offered_.remotePeer == remotePeer)
                       return;
                   self.offered_.remotePeer = remotePeer;
                   self.sendRemotePeer();
               }));
}

// --- Lifecycle ----------------------------------------------------------------------------

void ClientSession::connectionStateChanged(SessionConnection::State state) {
    switch (state) {
    case SessionConnection::State::ready: connectionReady(); return;
    case SessionConnection::State::failed:
    case SessionConnection::State::cancelled: closeNow(); return;
    }
}

void ClientSession::connectionReady() {
    if (closed())
        return;
    std::optional<KeyPin> pin = connection_->peerPin();
    std::optional<Bytes> exporter = connection_->exporter();
    if (!pin || !exporter) {
        closeNow();
        return;
    }
    admission_->peerPin = std::move(pin);
    admission_->exporter = std::move(exporter);
    armHandshakeTimeout(kHandshakeTimeout);
    report(HostEvent{HostEvent::ClientConnected{}});
    receiveNext();
}

void ClientSession::armHandshakeTimeout(std::chrono::milliseconds timeout) {
    // The phone sees the connection end; the server sees clientDisconnected.
    admission_->handshakeTimer.once(timeout, whileAlive(Arrival::onStrand, [](ClientSession& self) {
                                        // A refused session is already on its way out, with its own line.
                                        if (self.closed() || self.isAuthorized() ||
                                            self.admission_->refusalTimer.isRunning())
                                            return;
                                        logRefusal(self.connection_->remoteAddressBytes(),
                                                   RefusalCause::handshakeTimedOut);
                                        self.closeNow();
                                    }));
}

void ClientSession::closeUnlessAuthorized() {
    if (!isAuthorized())
        closeNow();
}

bool ClientSession::isAuthorized() const { return admission_->handshake && admission_->handshake->device(); }

std::optional<NegotiatedProtocol> ClientSession::negotiated() const {
    return admission_->handshake ? admission_->handshake->negotiated() : std::nullopt;
}

UptimeClock::time_point ClientSession::uptime() const { return UptimeClock::fromNanos(with_.clock->nowNanos()); }

bool ClientSession::isStillPaired() const {
    if (!isAuthorized())
        return false;
    const PairedDevice device = *admission_->handshake->device();
    return with_.trust->withLock([&](HostTrust::Locked& locked) { return locked.holdsDevice(device); });
}

void ClientSession::report(HostEvent event, std::optional<std::uint64_t> pairingGeneration) {
    if (with_.onEvent)
        with_.onEvent(event, pairingGeneration);
}

void ClientSession::closeNow() {
    if (closed())
        return;
    lifecycle_ = Lifecycle::closed;
    admission_->handshakeTimer.cancel();
    link_->stop();
    admission_->refusalTimer.cancel();
    admission_->replaceTimer.cancel();

    stopStream(StreamStop::ending);
    // A window the phone had fitted goes back.
    runFitCommands(windowControl_->fitting().sessionEnded(), RestoreReport::toAppOnly);

    overview().stop();
    clipboard().stop();
    macControls().stop();
    listening().prepareToStop();
    listening().stop();
    audio_.clear();

    connection_->cancel();
    if (link_->tunnel) {
        // The tunnel outlives the connection briefly so the last frames can still cross it.
        auto timer = std::make_shared<asio::steady_timer>(strand_, kTunnelCloseDelay);
        timer->async_wait([timer, tunnel = link_->tunnel](std::error_code) { tunnel->close(); });
    }
    report(HostEvent{HostEvent::ClientDisconnected{}});
}

// --- Sending ------------------------------------------------------------------------------

void ClientSession::send(const ControlMessage& message, std::function<void()> completion) {
    if (closed())
        return;
    Bytes bytes;
    try {
        bytes = Framing::encode(message.frame());
    } catch (const EncodingError&) {
        return; // a payload that cannot be written is dropped; the completion never runs
    }
    sendFrameBytes(std::move(bytes), [completion = std::move(completion)](std::error_code) {
        if (completion)
            completion();
    });
}

void ClientSession::sendFrameBytes(Bytes bytes, SessionConnection::SendCompletion completion) {
    connection_->send(std::move(bytes), std::move(completion));
}

void ClientSession::sendAudio(AudioPacket packet) {
    if (closed())
        return;
    if (std::optional<AudioPacket> now = audio_.offer(std::move(packet)))
        sendAudioNow(std::move(*now));
}

void ClientSession::sendAudioNow(AudioPacket packet) {
    sendFrameBytes(Framing::encode(packet.frame()),
                   whileAlive(Arrival::onStrand, [](ClientSession& self, std::error_code error) {
                       self.audioSent(error);
                   }));
}

void ClientSession::audioSent(std::error_code error) {
    if (error) {
        closeNow();
        return;
    }
    if (std::optional<AudioPacket> next = audio_.completed()) {
        if (closed())
            return;
        sendAudioNow(std::move(*next));
    }
}

void ClientSession::sendReachability() {
    const std::optional<NegotiatedProtocol> version = negotiated();
    if (!offered_.reachability || !version || !version->supports(ProtocolFeature::Reachability))
        return;
    send(ControlMessage{ControlMessage::Reachability{*offered_.reachability}});
}

void ClientSession::sendRemotePeer() {
    const std::optional<NegotiatedProtocol> version = negotiated();
    if (!version || !version->supports(ProtocolFeature::RemoteAccess))
        return;
    send(ControlMessage{ControlMessage::RemotePeer{offered_.remotePeer}});
}

// --- Bridges ------------------------------------------------------------------------------

BridgeOutput ClientSession::bridgeOutput() {
    BridgeOutput output;
    output.send = whileAlive(Arrival::onStrand, [](ClientSession& self, ControlMessage message) { self.send(message); });
    output.isStillPaired = whileAlive(Arrival::onStrand, [](ClientSession& self) { return self.isStillPaired(); });
    output.refuseUnpaired = whileAlive(Arrival::onStrand, [](ClientSession& self) {
        self.refuse(HostHandshake::Refusal::notPaired());
    });
    output.report = whileAlive(Arrival::onStrand, [](ClientSession& self, HostEvent event) {
        self.report(std::move(event));
    });
    return output;
}

OverviewFeed& ClientSession::overview() {
    if (!bridges_.overview) {
        OverviewFeed::Output output;
        output.sendMessage = whileAlive(Arrival::onStrand, [](ClientSession& self, ControlMessage message) {
            self.send(message);
        });
        output.sendImage = whileAlive(Arrival::onStrand, [](ClientSession& self, OverviewImage image,
                                                            std::function<void()> completion) {
            if (self.closed()) {
                if (completion)
                    completion();
                return;
            }
            self.sendFrameBytes(Framing::encode(image.frame()), [completion](std::error_code) {
                if (completion)
                    completion();
            });
        });
        bridges_.overview = with_.services.overviews->make(strand_, std::move(output));
    }
    return *bridges_.overview;
}

ClipboardBridge& ClientSession::clipboard() {
    if (!bridges_.clipboard) {
        const BridgeOutput base = bridgeOutput();
        ClipboardBridge::Output output;
        output.send = base.send;
        output.isStillPaired = base.isStillPaired;
        output.report = base.report;
        output.paste = whileAlive(Arrival::onStrand, [](ClientSession& self) { return self.paste(); });
        output.sendChunk = [weak = weak_from_this()](ClipboardChunk chunk, std::function<void()> completion) {
            auto self = weak.lock();
            if (!self || self->closed()) {
                if (completion)
                    completion();
                return;
            }
            Frame frame{FrameKind::Clipboard, chunk.frame()};
            self->sendFrameBytes(Framing::encode(frame), [weak, completion](std::error_code error) {
                // After a failed send the transfer is abandoned: its completion never runs.
                auto session = weak.lock();
                if (session && !session->closed() && !error && completion)
                    completion();
            });
        };
        bridges_.clipboard = with_.services.clipboards->make(strand_, with_.services.pasteboard,
                                                             offered_.clipboardSettings, std::move(output));
    }
    return *bridges_.clipboard;
}

HostControlsBridge& ClientSession::macControls() {
    if (!bridges_.macControls)
        bridges_.macControls =
            with_.services.macControls->make(strand_, with_.services.macControlsBackend, bridgeOutput());
    return *bridges_.macControls;
}

ListeningBridge& ClientSession::listening() {
    if (!bridges_.listening) {
        ListeningBridge::Output output;
        output.base = bridgeOutput();
        output.sendAudio = whileAlive(Arrival::onStrand, [](ClientSession& self, AudioPacket packet) {
            self.sendAudio(std::move(packet));
        });
        bridges_.listening =
            with_.services.listenings->make(strand_, with_.services.macControlsBackend, std::move(output));
    }
    return *bridges_.listening;
}

bool ClientSession::paste() {
    if (!stream_ || !stream_->injector)
        return false;
    const KeyCombo combo = KeyCombo::character("v", Modifiers::command);
    const ShortcutRoute route = stream_->injector->deliver(combo);
    report(HostEvent{HostEvent::ShortcutDelivered{combo, route}});
    // An unavailable route pasted nothing: the phone hears `stored`, not `pasted`.
    return route.kind() != ShortcutRoute::Kind::unavailable;
}

} // namespace skarvo
