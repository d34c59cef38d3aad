// ClientSession.cpp
//
// The session's lifecycle: start, readiness, the handshake timeout, the one ordered teardown,
// the server's entry points, every way frames are sent, and the bridges made at first use.
#include "HostKit/Session/ClientSession.hpp"

#include "HostKit/Trust/HostTrust.hpp"
#include "StreamCore/Json/DecodingError.hpp"
#include "StreamCore/Wire/Framing.hpp"

#include <asio/post.hpp>

#include <utility>

namespace skarvo {

std::shared_ptr<ClientSession> ClientSession::create(Parameters parameters) {
    std::shared_ptr<ClientSession> session(new ClientSession(std::move(parameters)));
    const std::weak_ptr<void> owner = session;
    session->handshakeTimer_ = std::make_unique<StrandTimer>(session->strand_, owner);
    session->refusalTimer_ = std::make_unique<StrandTimer>(session->strand_, owner);
    session->replaceTimer_ = std::make_unique<StrandTimer>(session->strand_, owner);
    session->trustTimer_ = std::make_unique<StrandTimer>(session->strand_, owner);
    session->livenessTimer_ = std::make_unique<StrandTimer>(session->strand_, owner);
    session->pathTimer_ = std::make_unique<StrandTimer>(session->strand_, owner);
    session->windowCheckTimer_ = std::make_unique<StrandTimer>(session->strand_, owner);
    session->statsTimer_ = std::make_unique<StrandTimer>(session->strand_, owner);
    session->bitrateTimer_ = std::make_unique<StrandTimer>(session->strand_, owner);
    return session;
}

ClientSession::ClientSession(Parameters parameters)
    : strand_(std::move(parameters.strand)), connection_(std::move(parameters.connection)),
      remoteTunnel_(std::move(parameters.tunnelLookup)), trust_(std::move(parameters.trust)),
      configuration_(std::move(parameters.configuration)), onEvent_(std::move(parameters.onEvent)),
      services_(std::move(parameters.services)), tasks_(std::move(parameters.tasks)),
      clock_(std::move(parameters.clock)), clipboardSettings_(parameters.clipboardSettings),
      reachability_(std::move(parameters.reachability)), remotePeer_(std::move(parameters.remotePeer)) {}

ClientSession::~ClientSession() = default;

// --- Server entry points ------------------------------------------------------------------

void ClientSession::start() {
    asio::post(strand_, [self = shared_from_this()] {
        if (self->started_ || self->closed_)
            return;
        self->started_ = true;
        self->connection_->start([weak = std::weak_ptr(self)](SessionConnection::State state) {
            if (auto session = weak.lock())
                session->connectionStateChanged(state);
        });
        self->armHandshakeTimeout(kConnectingTimeout);
    });
}

void ClientSession::close() {
    asio::post(strand_, [self = shared_from_this()] { self->closeNow(); });
}

void ClientSession::replace() {
    asio::post(strand_, [self = shared_from_this()] {
        if (self->closed_)
            return;
        const std::weak_ptr<ClientSession> weak = self;
        self->send(ControlMessage{ControlMessage::Error{HostError::replaced()}}, [weak] {
            if (auto session = weak.lock())
                session->closeNow();
        });
        self->replaceTimer_->start(kRefusalGrace, std::nullopt, [weak] {
            if (auto session = weak.lock())
                session->closeNow();
        });
    });
}

void ClientSession::evict() {
    asio::post(strand_, [self = shared_from_this()] { self->closeUnlessAuthorized(); });
}

void ClientSession::applyClipboardSettings(const ClipboardSettings& settings) {
    asio::post(strand_, [weak = weak_from_this(), settings] {
        auto self = weak.lock();
        if (!self || self->closed_)
            return;
        if (!self->isAuthorized()) {
            self->clipboardSettings_ = settings;
            return;
        }
        self->clipboard().apply(settings);
    });
}

void ClientSession::updateReachability(const MacReachability& reachability) {
    asio::post(strand_, [weak = weak_from_this(), reachability] {
        auto self = weak.lock();
        if (!self || self->closed_ || self->reachability_ == reachability)
            return;
        self->reachability_ = reachability;
        self->sendReachability();
    });
}

void ClientSession::updateRemotePeer(const RemotePeer& remotePeer) {
    asio::post(strand_, [weak = weak_from_this(), remotePeer] {
        auto self = weak.lock();
        if (!self || self->closed_ || self->remotePeer_ == remotePeer)
            return;
        self->remotePeer_ = remotePeer;
        self->sendRemotePeer();
    });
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
    if (closed_)
        return;
    std::optional<KeyPin> pin = connection_->peerPin();
    std::optional<Bytes> exporter = connection_->exporter();
    if (!pin || !exporter) {
        closeNow();
        return;
    }
    peerPin_ = std::move(pin);
    exporter_ = std::move(exporter);
    armHandshakeTimeout(kHandshakeTimeout);
    report(HostEvent{HostEvent::ClientConnected{}});
    receiveNext();
}

void ClientSession::armHandshakeTimeout(std::chrono::milliseconds timeout) {
    const std::weak_ptr<ClientSession> weak = weak_from_this();
    handshakeTimer_->start(timeout, std::nullopt, [weak] {
        // The phone sees the connection end; the server sees clientDisconnected.
        if (auto session = weak.lock())
            session->closeUnlessAuthorized();
    });
}

void ClientSession::closeUnlessAuthorized() {
    if (!isAuthorized())
        closeNow();
}

bool ClientSession::isAuthorized() const { return handshake_ && handshake_->device(); }

std::optional<NegotiatedProtocol> ClientSession::negotiated() const {
    return handshake_ ? handshake_->negotiated() : std::nullopt;
}

bool ClientSession::isStillPaired() const {
    if (!isAuthorized())
        return false;
    const PairedDevice device = *handshake_->device();
    return trust_->withLock([&](HostTrust::Locked& locked) { return locked.holdsDevice(device); });
}

void ClientSession::report(HostEvent event, std::optional<std::uint64_t> pairingGeneration) {
    if (onEvent_)
        onEvent_(event, pairingGeneration);
}

void ClientSession::closeNow() {
    if (closed_)
        return;
    closed_ = true;
    handshakeTimer_->cancel();
    trustTimer_->cancel();
    livenessTimer_->cancel();
    pathTimer_->cancel();
    refusalTimer_->cancel();
    replaceTimer_->cancel();

    stopStream(false);
    runFitCommands(fitting_.sessionEnded(), false); // a window the phone had fitted goes back

    overview().stop();
    clipboard().stop();
    macControls().stop();
    listening().prepareToStop();
    listening().stop();
    waitingAudio_.clear();

    connection_->cancel();
    if (tunnel_) {
        // The tunnel outlives the connection briefly so the last frames can still cross it.
        auto timer = std::make_shared<asio::steady_timer>(strand_, kTunnelCloseDelay);
        timer->async_wait([timer, tunnel = tunnel_](std::error_code) { tunnel->close(); });
    }
    report(HostEvent{HostEvent::ClientDisconnected{}});
}

// --- Sending ------------------------------------------------------------------------------

void ClientSession::send(const ControlMessage& message, std::function<void()> completion) {
    if (closed_)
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
    if (closed_)
        return;
    if (queuedAudio_ >= kMaxAudioInFlight) {
        // Sound must not lag behind a slow link: the newest packets wait, the oldest give way.
        if (waitingAudio_.size() >= kMaxAudioWaiting)
            waitingAudio_.pop_front();
        waitingAudio_.push_back(std::move(packet));
        return;
    }
    ++queuedAudio_;
    sendFrameBytes(Framing::encode(packet.frame()), [weak = weak_from_this()](std::error_code error) {
        if (auto self = weak.lock())
            self->audioSent(error);
    });
}

void ClientSession::audioSent(std::error_code error) {
    --queuedAudio_;
    if (error) {
        closeNow();
        return;
    }
    if (waitingAudio_.empty())
        return;
    AudioPacket next = std::move(waitingAudio_.front());
    waitingAudio_.pop_front();
    sendAudio(std::move(next));
}

void ClientSession::sendReachability() {
    const std::optional<NegotiatedProtocol> version = negotiated();
    if (!reachability_ || !version || !version->supports(ProtocolFeature::Reachability))
        return;
    send(ControlMessage{ControlMessage::Reachability{*reachability_}});
}

void ClientSession::sendRemotePeer() {
    const std::optional<NegotiatedProtocol> version = negotiated();
    if (!version || !version->supports(ProtocolFeature::RemoteAccess))
        return;
    send(ControlMessage{ControlMessage::RemotePeer{remotePeer_}});
}

// --- Bridges ------------------------------------------------------------------------------

BridgeOutput ClientSession::bridgeOutput() {
    const std::weak_ptr<ClientSession> weak = weak_from_this();
    BridgeOutput output;
    output.send = [weak](ControlMessage message) {
        if (auto self = weak.lock())
            self->send(message);
    };
    output.isStillPaired = [weak] {
        auto self = weak.lock();
        return self && self->isStillPaired();
    };
    output.refuseUnpaired = [weak] {
        if (auto self = weak.lock())
            self->refuse(HostHandshake::Refusal::notPaired());
    };
    output.report = [weak](HostEvent event) {
        if (auto self = weak.lock())
            self->report(std::move(event));
    };
    return output;
}

OverviewFeed& ClientSession::overview() {
    if (!overview_) {
        const std::weak_ptr<ClientSession> weak = weak_from_this();
        OverviewFeed::Output output;
        output.sendMessage = [weak](ControlMessage message) {
            if (auto self = weak.lock())
                self->send(message);
        };
        output.sendImage = [weak](OverviewImage image, std::function<void()> completion) {
            auto self = weak.lock();
            if (!self)
                return;
            if (self->closed_) {
                if (completion)
                    completion();
                return;
            }
            self->sendFrameBytes(Framing::encode(image.frame()), [completion](std::error_code) {
                if (completion)
                    completion();
            });
        };
        overview_ = services_.overviews->make(strand_, std::move(output));
    }
    return *overview_;
}

ClipboardBridge& ClientSession::clipboard() {
    if (!clipboard_) {
        const std::weak_ptr<ClientSession> weak = weak_from_this();
        const BridgeOutput base = bridgeOutput();
        ClipboardBridge::Output output;
        output.send = base.send;
        output.isStillPaired = base.isStillPaired;
        output.report = base.report;
        output.paste = [weak] {
            auto self = weak.lock();
            return self && self->paste();
        };
        output.sendChunk = [weak](ClipboardChunk chunk, std::function<void()> completion) {
            auto self = weak.lock();
            if (!self || self->closed_) {
                if (completion)
                    completion();
                return;
            }
            Frame frame{FrameKind::Clipboard, chunk.frame()};
            self->sendFrameBytes(Framing::encode(frame), [weak, completion](std::error_code error) {
                // After a failed send the transfer is abandoned: its completion never runs.
                auto session = weak.lock();
                if (session && !session->closed_ && !error && completion)
                    completion();
            });
        };
        clipboard_ = services_.clipboards->make(strand_, services_.pasteboard, clipboardSettings_, std::move(output));
    }
    return *clipboard_;
}

MacControlsBridge& ClientSession::macControls() {
    if (!macControls_)
        macControls_ = services_.macControls->make(strand_, services_.macControlsBackend, bridgeOutput());
    return *macControls_;
}

ListeningBridge& ClientSession::listening() {
    if (!listening_) {
        ListeningBridge::Output output;
        output.base = bridgeOutput();
        output.sendAudio = [weak = weak_from_this()](AudioPacket packet) {
            if (auto self = weak.lock())
                self->sendAudio(std::move(packet));
        };
        listening_ = services_.listenings->make(strand_, services_.macControlsBackend, std::move(output));
    }
    return *listening_;
}

bool ClientSession::paste() {
    if (!injector_)
        return false;
    const KeyCombo combo = KeyCombo::character("v", Modifiers::command);
    const ShortcutRoute route = injector_->deliver(combo);
    report(HostEvent{HostEvent::ShortcutDelivered{combo, route}});
    return true;
}

} // namespace skarvo
