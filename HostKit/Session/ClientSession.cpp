// ClientSession.cpp
//
// The session's lifecycle: start, readiness, the handshake timeout, the one ordered teardown,
// the server's entry points, and every way frames are sent.
#include "HostKit/Session/ClientSession.hpp"

#include "HostKit/Platform/HostLog.hpp"
#include "HostKit/Session/OversizeAnswer.hpp"
#include "HostKit/Trust/HostTrust.hpp"
#include "HostKit/Trust/RefusalNotice.hpp"
#include "StreamCore/Json/DecodingError.hpp"
#include "StreamCore/Wire/Framing.hpp"
#include "StreamCore/Wire/WireError.hpp"

#include <asio/post.hpp>

#include <utility>

namespace skarvo {

// Builds a session in two steps, then moves it through made, started and closed. The entry points
// only post, so lifecycle changes happen on the strand without a lock. A connection goes from
// start() through connectionStateChanged() and connectionReady() to receiveNext(), and its endings
// meet in closeNow(), which acts once. Control messages pass through send(), which frames them,
// and sendFrameBytes(), which hands the bytes to the connection. The anchor and the parts have to
// wait for create(), because weak_from_this() is empty until a shared pointer owns the session,
// and the anchor comes first because makeParts() uses it.
std::shared_ptr<ClientSession> ClientSession::create(Parameters parameters) {
    std::shared_ptr<ClientSession> session(new ClientSession(std::move(parameters)));
    session->anchor_.emplace(session->strand_, session->weak_from_this(), session->with_.tasks);
    session->makeParts(); // their timers and callbacks hold the session weakly
    return session;
}

// Members initialise in declaration order, so with_ must stay declared before stores_:
// parameters.tasks is already moved from by then, and the queue takes its executor from
// with_.tasks. The parts are still null when this returns.
ClientSession::ClientSession(Parameters parameters)
    : strand_(std::move(parameters.strand)), connection_(std::move(parameters.connection)),
      with_{std::move(parameters.tunnelLookup), std::move(parameters.trust), std::move(parameters.configuration),
            std::move(parameters.onEvent),      parameters.services,          std::move(parameters.tasks),
            std::move(parameters.clock)},
      stores_(with_.tasks),
      offered_{parameters.clipboardSettings, std::move(parameters.reachability), std::move(parameters.remotePeer)} {}

ClientSession::~ClientSession() {
    // The engine may be taking the strand's context down with this session: work that the
    // capture, the fitter or the task pool still hold must neither post to it nor keep it.
    if (anchor_)
        anchor_->close();
}

// --- Server entry points ------------------------------------------------------------------

void ClientSession::start() {
    // The posted work holds a strong reference, so the session lives at least until it has run.
    asio::post(strand_, [self = shared_from_this()] {
        // A second start, or one that runs after a close, does nothing.
        if (self->lifecycle_ != Lifecycle::made)
            return;
        self->lifecycle_ = Lifecycle::started;
        self->connection_->start(self->whileAlive(Arrival::onStrand, [](ClientSession& session,
                                                                         SessionConnection::State state) {
            session.connectionStateChanged(state);
        }));
        // Covers the time until the connection is ready, 3000 ms; connectionReady() then arms the
        // same timer with 5000 ms for the handshake.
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
        // Two paths lead to closeNow(): the farewell's completion, or the timer after 1000 ms when
        // that completion is late or never runs. Whichever comes second finds the session closed.
        self->sendFarewell(HostError::replaced(),
                           self->whileAlive(Arrival::onStrand, [](ClientSession& session) { session.closeNow(); }));
        self->admission_->replaceTimer.once(
            kRefusalGrace, self->whileAlive(Arrival::onStrand, [](ClientSession& session) { session.closeNow(); }));
    });
}

void ClientSession::evict() {
    asio::post(strand_, [self = shared_from_this()] {
        // An authorised phone keeps its session; one still connecting or in its handshake is
        // closed.
        if (!self->isAuthorized())
            self->closeNow();
    });
}

void ClientSession::applyClipboardSettings(const ClipboardSettings& settings) {
    // Unlike start() and close(), a settings update holds the session only weakly and does not
    // prolong its life.
    asio::post(strand_, whileAlive(Arrival::onStrand, [settings](ClientSession& self) {
                   if (self.closed())
                       return;
                   if (!self.isAuthorized()) {
                       // Kept for later: clipboard() passes these settings to the bridge when it
                       // makes it.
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
                   // Stored before sending and kept even if sendReachability() sends nothing, as
                   // when no version is negotiated yet. An equal value has already returned above,
                   // so repeats cost no message.
                   self.offered_.reachability = reachability;
                   self.sendReachability();
               }));
}

void ClientSession::updateRemotePeer(const RemotePeer& remotePeer) {
    asio::post(strand_, whileAlive(Arrival::onStrand, [remotePeer](ClientSession& self) {
                   if (self.closed() || self.offered_.remotePeer == remotePeer)
                       return;
                   // Must be stored even when nothing is sent, because learnRemotePeer() reads its
                   // access setting to decide whether to keep the phone's endpoint.
                   self.offered_.remotePeer = remotePeer;
                   self.sendRemotePeer();
               }));
}

// --- Lifecycle ----------------------------------------------------------------------------

void ClientSession::connectionStateChanged(SessionConnection::State state) {
    switch (state) {
    case SessionConnection::State::ready: connectionReady(); return;
    case SessionConnection::State::failed:
    // closeNow() cancels the connection itself, so a cancelled state arriving from that finds the
    // session already closed.
    case SessionConnection::State::cancelled: closeNow(); return;
    }
}

void ClientSession::connectionReady() {
    if (closed())
        return;
    // Without a pin there is no key to know the phone by, so nothing is read from it. closeNow()
    // then reports ClientDisconnected although ClientConnected was never reported.
    std::optional<KeyPin> pin = connection_->peerPin();
    if (!pin) {
        closeNow();
        return;
    }
    admission_->peerPin = std::move(pin);
    armHandshakeTimeout(kHandshakeTimeout);
    // Reported before the first receive, so the server hears of the connection before any event
    // caused by the phone's frames.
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

// Authorised means that the handshake exists and holds a device. It reads admission_, so it may be
// called only after makeParts().
bool ClientSession::isAuthorized() const { return admission_->handshake && admission_->handshake->device(); }

std::optional<NegotiatedProtocol> ClientSession::negotiated() const {
    return admission_->handshake ? admission_->handshake->negotiated() : std::nullopt;
}

UptimeClock::time_point ClientSession::uptime() const { return with_.clock->now(); }

bool ClientSession::isStillPaired() const {
    if (!isAuthorized())
        return false;
    const PairedDevice device = *admission_->handshake->device();
    // Asks the trust afresh on each call, so a device removed during the session is noticed
    // although the handshake still holds it.
    return with_.trust->withLock([&](HostTrust::Locked& locked) { return locked.holdsDevice(device); });
}

void ClientSession::report(HostEvent event, std::optional<std::uint64_t> pairingGeneration) {
    if (with_.onEvent)
        with_.onEvent(event, pairingGeneration);
}

void ClientSession::closeNow() {
    if (closed())
        return;
    // Set before any part is stopped: whatever a part tries to send while stopping is dropped by
    // send(), and a nested closeNow() returns at once.
    lifecycle_ = Lifecycle::closed;
    admission_->handshakeTimer.cancel();
    link_->stop();
    admission_->refusalTimer.cancel();
    admission_->replaceTimer.cancel();
    admission_->firstStateTimer.cancel();

    stream_->cutInput(); // nothing more is typed for a phone that has gone
    stream_->stop(StreamStop::ending);
    // A window the phone had fitted goes back.
    windowControl_->run(windowControl_->fitting().sessionEnded(), RestoreReport::toAppOnly, stream_->fitTarget());

    // These accessors make a bridge that was never used, so the services must still be able to
    // build one during teardown.
    overview().stop();
    clipboard().stop();
    hostControls().stop();
    listening_->stop();

    connection_->cancel();
    if (link_->tunnel) {
        // The tunnel outlives the connection briefly so the last frames can still cross it.
        auto timer = std::make_shared<asio::steady_timer>(strand_, kTunnelCloseDelay);
        // The handler owns the timer and the tunnel but not the session, so the wait outlasts it.
        // Without the captured timer, the timer would be destroyed on return and the wait
        // cancelled at once.
        timer->async_wait([timer, tunnel = link_->tunnel](std::error_code) { tunnel->close(); });
    }
    report(HostEvent{HostEvent::ClientDisconnected{}});
    // Nothing that comes back from another thread is of use any more: it is dropped there.
    anchor_->close();
}

// --- Sending ------------------------------------------------------------------------------

void ClientSession::send(const ControlMessage& message, std::function<void()> completion) {
    // The completion is dropped along with the message, so callers cannot count on it for cleanup.
    if (closed())
        return;
    Bytes bytes;
    try {
        bytes = Framing::encode(message.frame());
    } catch (const EncodingError&) {
        return; // a payload that cannot be written is dropped; the completion never runs
    } catch (const WireError& error) {
        // Too large for any phone to read: the connection stays, the request hears its failure.
        HostLog::write(LogLevel::error, "session",
                       std::string("not sent: ") + std::string(toString(message.kind())) + ", " + error.what());
        // The substitute answer takes over the completion and goes through send() like any
        // message. If there is no substitute, the completion never runs.
        if (const std::optional<ControlMessage> answer = oversizeAnswer(message))
            send(*answer, std::move(completion));
        return;
    }
    // The error is ignored: the completion says the connection is done with the frame, not that
    // the phone received it.
    sendFrameBytes(std::move(bytes), [completion = std::move(completion)](std::error_code) {
        if (completion)
            completion();
    });
}

// Expects bytes that are already framed and does not test closed(); callers that care test it
// first, as send() does.
void ClientSession::sendFrameBytes(Bytes bytes, SessionConnection::SendCompletion completion) {
    connection_->send(std::move(bytes), std::move(completion));
}

void ClientSession::sendReachability() {
    const std::optional<NegotiatedProtocol> version = negotiated();
    // The value is optional, so an unset one is not sent, nor is anything sent before negotiation
    // or to a phone whose version lacks the feature.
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

} // namespace skarvo
