// HostServerEvents.cpp
//
// The event sink: each session event, hopped to the main executor in the order the session sent
// it, updates the registry and HostState and is then handed to the application. Only the active
// session (the one whose phone is `state.client`) moves the stream, statistics and listening
// state; events of other sessions still reach the application.
#include "HostKit/Server/HostServer.hpp"

#include "HostKit/Server/HostServerParts.hpp"
#include "HostKit/Server/SessionLog.hpp"
#include "HostKit/Trust/HostTrust.hpp"
#include "HostKit/Trust/RefusalNotice.hpp"

namespace skarvo {
namespace {

// Keeps the registry, HostState and the throttle in step with what sessions report. handle() sorts
// an event by kind, lets the matching step change state, then emits it unless that step withholds
// it. Authorisation makes a session the active one, and from then on its stream events count;
// disconnection takes its entry out and, if it was active, clears what was shown. Because events
// are queued, a session may already be gone or displaced when its event is handled, so the steps
// look the entry up by id and accept finding none.
RefusalCause refusalCause(HostHandshakeRefusal::Kind refusal) {
    switch (refusal) {
    case HostHandshakeRefusal::Kind::versionMismatch:
        return RefusalCause::versionMismatch;
    case HostHandshakeRefusal::Kind::pairing:
        return RefusalCause::pairingFailed;
    case HostHandshakeRefusal::Kind::unexpected:
        return RefusalCause::unexpectedMessage;
    case HostHandshakeRefusal::Kind::notPaired:
        return RefusalCause::notPaired;
    }
    return RefusalCause::notPaired;
}

} // namespace

// The pairing generation is the one the session sent along with the event; it is passed on unread,
// possibly empty, to the steps that end the pairing window.
void HostServer::handle(const HostEvent& event, std::int64_t sessionID,
                        std::optional<std::uint64_t> pairingGeneration) {
    // With no active session the optional is empty and equals no id, so stream events then change
    // nothing.
    const bool isActive = sessions_.activeID() == sessionID;
    Delivery delivery = Delivery::passOn;
    switch (event.kind()) {
    case HostEvent::Kind::clientAuthorized:
        delivery = clientAuthorized(sessionID, event.as<HostEvent::ClientAuthorized>()->device);
        break;
    case HostEvent::Kind::clientRefused: {
        const HostHandshakeRefusal::Kind refusal = event.as<HostEvent::ClientRefused>()->refusal.kind();
        noteRefusal(sessionID, refusalCause(refusal));
        if (refusal == HostHandshakeRefusal::Kind::notPaired)
            state_.pairedDevices = readPairedDevices();
        break;
    }
    case HostEvent::Kind::malformedData:
        noteRefusal(sessionID, RefusalCause::malformedFrame);
        break;
    case HostEvent::Kind::clientTimedOut:
        noteRefusal(sessionID, RefusalCause::linkTimedOut);
        break;
    case HostEvent::Kind::devicePaired:
        devicePaired(sessionID, event.as<HostEvent::DevicePaired>()->device, pairingGeneration);
        break;
    case HostEvent::Kind::pairingFailed:
        endShownPairingWindow(pairingGeneration);
        break;
    case HostEvent::Kind::streamStarted:
        if (isActive) {
            state_.stream = event.as<HostEvent::StreamStarted>()->info;
            // Needs the assignment above it, since the log line dereferences `state_.stream`.
            sessionLog::streamStarted(state_.client, *state_.stream);
            // Statistics and window visibility described the previous stream; empty means nothing
            // has been reported for this one yet.
            state_.stats.reset();
            state_.isStreamedWindowOnScreen.reset();
        }
        break;
    case HostEvent::Kind::streamFollowedTab:
        if (isActive) {
            // Replaces the stream as a start does but writes no start line, so a stream that
            // follows several tabs still logs one start and one end.
            state_.stream = event.as<HostEvent::StreamFollowedTab>()->info;
            state_.stats.reset();
            state_.isStreamedWindowOnScreen.reset();
        }
        break;
    case HostEvent::Kind::windowVisibilityChanged:
        if (isActive)
            state_.isStreamedWindowOnScreen = event.as<HostEvent::WindowVisibilityChanged>()->isOnScreen;
        break;
    case HostEvent::Kind::stats:
        if (isActive)
            state_.stats = event.as<HostEvent::Stats>()->stats;
        break;
    case HostEvent::Kind::listeningChanged:
        if (isActive) {
            const ListenState& listening = event.as<HostEvent::ListeningChanged>()->state;
            // Listening that is off is stored as no value, so `state_.listening` is set by this
            // event only while it is on.
            if (listening.isOn)
                state_.listening = listening;
            else
                state_.listening.reset();
        }
        break;
    case HostEvent::Kind::streamStopped:
        if (isActive) {
            // A stop with no stream shown writes no end line. The line needs `state_.client`,
            // which stays set here.
            if (state_.stream)
                sessionLog::streamEnded(state_.client);
            state_.stream.reset();
            state_.stats.reset();
            state_.isStreamedWindowOnScreen.reset();
        }
        break;
    case HostEvent::Kind::remotePeerLearned:
        updateAllowedRemotePeers();
        break;
    case HostEvent::Kind::remotePathChanged: {
        // A bridged session's path report that arrives after remote access was switched off
        // (its session is closing) must not make the status claim a connection again.
        const SessionRegistry::Entry* entry = sessions_.find(sessionID);
        const bool isBridged = entry && entry->route == ConnectionRoute::bridge;
        if (isActive && isBridged && state_.remote.kind() != RemoteStatus::Kind::off)
            setRemoteStatus(RemoteStatus::connected(event.as<HostEvent::RemotePathChanged>()->path.kind));
        break;
    }
    case HostEvent::Kind::clientConnected:
        // Entries begin with this false; it records that the session got past TLS, which matters
        // when accept() has to choose one to evict.
        if (SessionRegistry::Entry* entry = sessions_.find(sessionID))
            entry->hasFinishedTLS = true;
        break;
    case HostEvent::Kind::clientDisconnected:
        clientDisconnected(sessionID);
        break;
    // These kinds change nothing here and go straight to emit(). Listing them instead of using a
    // default lets a compiler warn when a new kind is left out.
    case HostEvent::Kind::listening:
    case HostEvent::Kind::advertisementChanged:
    case HostEvent::Kind::listenerFailed:
    case HostEvent::Kind::deviceRevoked:
    case HostEvent::Kind::captureStopped:
    case HostEvent::Kind::shortcutDelivered:
    case HostEvent::Kind::clipboardReceived:
    case HostEvent::Kind::clipboardSent:
    case HostEvent::Kind::clipboardWithheld:
    case HostEvent::Kind::hostControlApplied:
    case HostEvent::Kind::windowFitChanged:
    case HostEvent::Kind::reachabilityChanged:
    case HostEvent::Kind::remoteChanged:
    case HostEvent::Kind::remoteRefused:
    case HostEvent::Kind::streamProfileChanged:
    case HostEvent::Kind::pairingWindowExpired:
        break;
    }
    if (delivery == Delivery::passOn)
        emit(event);
}

// Displaces the previous active session without waiting for it to end. If 7 is active and 9 is
// authorised, 7 is asked to close and 9 becomes active; when 7's disconnection arrives later, it
// is no longer active, so only its entry goes and the state shown for 9 stays.
HostServer::Delivery HostServer::clientAuthorized(std::int64_t sessionID, const PairedDevice& device) {
    const bool stillPaired = trust_->withLock([&](HostTrust::Locked& locked) { return locked.holdsDevice(device); });
    SessionRegistry::Entry* entry = sessions_.find(sessionID);
    if (!stillPaired) {
        // Revoked between its handshake and now: the application never hears of it.
        if (entry) {
            logRefusal(entry->address, RefusalCause::deviceRevoked);
            // `device` stays empty on this entry, so clientDisconnected() treats the session as
            // one that ended before authorisation.
            entry->session->close();
        }
        return Delivery::withhold;
    }
    if (const std::optional<std::int64_t> activeID = sessions_.activeID(); activeID && *activeID != sessionID) {
        if (const SessionRegistry::Entry* active = sessions_.find(*activeID)) {
            // The pin decides whether it is the same phone, so a changed address does not matter.
            if (active->device && active->device->pin == device.pin) {
                active->session->close(); // the same phone again: its old session just goes
            } else {
                logRefusal(active->address, RefusalCause::sessionReplaced);
                active->session->replace();
            }
        }
    }
    if (entry) {
        // Withdraws an eviction mark set while the handshake was still finishing.
        entry->eviction = Eviction::none;
        entry->device = device;
        if (const std::optional<HandshakeThrottle::Key> key = HandshakeThrottle::key(entry->address))
            throttle_.forget(*key);
    }
    sessions_.setActive(sessionID);
    // Must come before the client is set, because it resets `state_.client` too.
    clearSessionState();
    state_.client = device;
    sessionLog::connected(device, entry ? ByteView(entry->address) : ByteView());
    return Delivery::passOn;
}

void HostServer::devicePaired(std::int64_t sessionID, const PairedDevice& device,
                              std::optional<std::uint64_t> generation) {
    endShownPairingWindow(generation);
    sessionLog::paired(device);
    state_.pairedDevices = readPairedDevices();
    sessions_.forEach([&](std::int64_t id, SessionRegistry::Entry& other) {
        // Sessions still in their handshake have no device yet and are left alone, as is the
        // session that paired.
        if (id != sessionID && other.device && other.device->pin == device.pin)
            other.session->close();
    });
}

void HostServer::clientDisconnected(std::int64_t sessionID) {
    // Read before remove() takes the entry out of the registry.
    const bool wasActive = sessions_.activeID() == sessionID;
    const std::optional<SessionRegistry::Entry> entry = sessions_.remove(sessionID);
    // A second disconnection for the same id stops here, so a session is counted against its
    // address at most once.
    if (!entry)
        return;
    if (entry->device)
        sessionLog::disconnected(*entry->device);
    if (!entry->device) {
        // Any session that ends before authorisation counts against its address, unless the
        // server closed it to make room for others.
        if (const std::optional<HandshakeThrottle::Key> key = HandshakeThrottle::key(entry->address)) {
            // A third handshake from an address with two pending evicts one as `ownAddress`, which
            // counts as a failure; one evicted because four were pending in total is `forRoom` and
            // recorded as an eviction.
            if (entry->eviction == Eviction::forRoom)
                throttle_.recordEviction(*key, uptimeNow());
            else
                throttle_.recordFailure(*key, uptimeNow());
        }
    }
    if (!wasActive)
        return;
    // Only `connected` falls back to `ready`, so a status already switched to `off` stays off.
    if (entry->route == ConnectionRoute::bridge && state_.remote.kind() == RemoteStatus::Kind::connected)
        setRemoteStatus(RemoteStatus::ready(remote_ ? remote_->relay : std::nullopt));
    clearSessionState();
}

void HostServer::noteRefusal(std::int64_t sessionID, RefusalCause cause) const {
    if (const SessionRegistry::Entry* entry = sessions_.find(sessionID))
        logRefusal(entry->address, cause);
}

// The phone shown as the client and everything its session streams.
void HostServer::clearSessionState() {
    state_.client.reset();
    state_.listening.reset();
    state_.stream.reset();
    state_.stats.reset();
    state_.isStreamedWindowOnScreen.reset();
}

void HostServer::setClipboardSettings(const ClipboardSettings& settings) {
    if (state_.clipboard == settings)
        return;
    // Stored first for sessions admitted later, which receive it through accept(); those already
    // registered are told below.
    state_.clipboard = settings;
    sessions_.forEach(
        [&settings](std::int64_t, SessionRegistry::Entry& entry) { entry.session->applyClipboardSettings(settings); });
}

std::vector<PairedDevice> HostServer::readPairedDevices() const {
    // An unreadable list counts as empty: it shows, and admits, no device.
    return trust_->withLock([](HostTrust::Locked& locked) { return locked.pairedDevices(); });
}

void HostServer::updateAllowedRemotePeers() {
    if (!remoteTransport_)
        return;
    // The list is copied out under the trust's lock, and the transport is called only after the
    // lock is released.
    const RemoteHostTransport::AllowedPeers allowed =
        trust_->withLock([](HostTrust::Locked& locked) { return locked.remotePeersOfPairedDevices(); });
    remoteTransport_->updateAllowedPeers(allowed);
}

} // namespace skarvo
