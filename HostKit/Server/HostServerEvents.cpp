// HostServerEvents.cpp
//
// The event sink: each session event, hopped to the main executor in the order the session sent
// it, updates the registry and HostState and is then handed to the application. Only the active
// session (the one whose phone is `state.client`) moves the stream, statistics and listening
// state; events of other sessions still reach the application.
#include "HostKit/Server/HostServer.hpp"

#include "HostKit/Trust/HostTrust.hpp"


namespace skarvo {

void HostServer::handle(const HostEvent& event, std::int64_t sessionID,
                        std::optional<std::uint64_t> pairingGeneration) {
    const bool isActive = activeSessionID_ == sessionID;
    bool passOn = true;
    switch (event.kind()) {
    case HostEvent::Kind::clientAuthorized: {
        const auto& authorized = *event.as<HostEvent::ClientAuthorized>();
        clientAuthorized(sessionID, authorized.device, passOn);
        break;
    }
    case HostEvent::Kind::clientRefused:
        if (event.as<HostEvent::ClientRefused>()->refusal.kind() == HostHandshakeRefusal::Kind::notPaired)
            state_.pairedDevices = readPairedDevices();
        break;
    case HostEvent::Kind::devicePaired:
        devicePaired(sessionID, event.as<HostEvent::DevicePaired>()->device, pairingGeneration);
        break;
    case HostEvent::Kind::pairingFailed:
        if (pairingGeneration && pairingGeneration == openWindowGeneration_)
            finishPairingWindow(pairingGeneration);
        break;
    case HostEvent::Kind::streamStarted:
        if (isActive) {
            state_.stream = event.as<HostEvent::StreamStarted>()->info;
            state_.stats.reset();
            state_.isStreamedWindowOnScreen.reset();
        }
        break;
    case HostEvent::Kind::streamFollowedTab:
        if (isActive) {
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
            if (listening.isOn)
                state_.listening = listening;
            else
                state_.listening.reset();
        }
        break;
    case HostEvent::Kind::streamStopped:
        if (isActive) {
            state_.stream.reset();
            state_.stats.reset();
            state_.isStreamedWindowOnScreen.reset();
        }
        break;
    case HostEvent::Kind::remotePeerLearned:
        updateAllowedRemotePeers();
        break;
    case HostEvent::Kind::remotePathChanged:
        // A bridged session's path report that arrives after remote access was switched off
        // (its session is closing) must not make the status claim a connection again.
        if (isActive && bridgedSessions_.contains(sessionID) && state_.remote.kind() != RemoteStatus::Kind::off)
            setRemoteStatus(RemoteStatus::connected(event.as<HostEvent::RemotePathChanged>()->path.kind));
        break;
    case HostEvent::Kind::clientDisconnected:
        clientDisconnected(sessionID);
        break;
    case HostEvent::Kind::listening:
    case HostEvent::Kind::advertisementChanged:
    case HostEvent::Kind::listenerFailed:
    case HostEvent::Kind::deviceRevoked:
    case HostEvent::Kind::malformedData:
    case HostEvent::Kind::captureStopped:
    case HostEvent::Kind::shortcutDelivered:
    case HostEvent::Kind::clipboardReceived:
    case HostEvent::Kind::clipboardSent:
    case HostEvent::Kind::clipboardWithheld:
    case HostEvent::Kind::macControlApplied:
    case HostEvent::Kind::windowFitChanged:
    case HostEvent::Kind::reachabilityChanged:
    case HostEvent::Kind::remoteChanged:
    case HostEvent::Kind::remoteRefused:
    case HostEvent::Kind::streamProfileChanged:
    case HostEvent::Kind::clientConnected:
    case HostEvent::Kind::pairingWindowExpired:
    case HostEvent::Kind::clientTimedOut:
        break;
    }
    if (passOn)
        emit(event);
}

void HostServer::clientAuthorized(std::int64_t sessionID, const PairedDevice& device, bool& passOn) {
    const bool stillPaired = trust_->withLock([&](HostTrust::Locked& locked) { return locked.holdsDevice(device); });
    const auto session = sessions_.find(sessionID);
    if (!stillPaired) {
        // Revoked between its handshake and now: the application never hears of it.
        if (session != sessions_.end())
            session->second->close();
        passOn = false;
        return;
    }
    if (activeSessionID_ && *activeSessionID_ != sessionID) {
        if (const auto active = sessions_.find(*activeSessionID_); active != sessions_.end()) {
            const auto activeDevice = sessionDevices_.find(*activeSessionID_);
            if (activeDevice != sessionDevices_.end() && activeDevice->second.pin == device.pin)
                active->second->close(); // the same phone again: its old session just goes
            else
                active->second->replace();
        }
    }
    evictedSessions_.erase(sessionID);
    if (const auto address = sessionAddresses_.find(sessionID); address != sessionAddresses_.end())
        if (const std::optional<HandshakeThrottle::Key> key = HandshakeThrottle::key(address->second))
            throttle_.forget(*key);
    activeSessionID_ = sessionID;
    sessionDevices_[sessionID] = device;
    state_.client = device;
    state_.listening.reset();
    state_.stream.reset();
    state_.stats.reset();
    state_.isStreamedWindowOnScreen.reset();
}

void HostServer::devicePaired(std::int64_t sessionID, const PairedDevice& device,
                              std::optional<std::uint64_t> generation) {
    finishPairingWindow(generation);
    state_.pairedDevices = readPairedDevices();
    for (const auto& [id, other] : sessionDevices_) {
        if (id == sessionID || other.pin != device.pin)
            continue;
        if (const auto session = sessions_.find(id); session != sessions_.end())
            session->second->close();
    }
}

void HostServer::clientDisconnected(std::int64_t sessionID) {
    if (!sessionDevices_.contains(sessionID)) {
        // Any session that ends before authorisation counts against its address.
        if (const auto address = sessionAddresses_.find(sessionID); address != sessionAddresses_.end())
            if (const std::optional<HandshakeThrottle::Key> key = HandshakeThrottle::key(address->second))
                throttle_.recordFailure(*key, platform_.uptimeSeconds());
    }
    sessions_.erase(sessionID);
    sessionDevices_.erase(sessionID);
    sessionAddresses_.erase(sessionID);
    const bool wasBridged = bridgedSessions_.erase(sessionID) > 0;
    if (wasBridged && activeSessionID_ == sessionID && state_.remote.kind() == RemoteStatus::Kind::connected)
        setRemoteStatus(RemoteStatus::ready(remoteRelay_));
    evictedSessions_.erase(sessionID);
    if (activeSessionID_ == sessionID)
        clearActiveSession();
}

void HostServer::clearActiveSession() {
    activeSessionID_.reset();
    state_.client.reset();
    state_.listening.reset();
    state_.stream.reset();
    state_.stats.reset();
    state_.isStreamedWindowOnScreen.reset();
}

void HostServer::setClipboardSettings(const ClipboardSettings& settings) {
    if (state_.clipboard == settings)
        return;
    state_.clipboard = settings;
    forEachSession([&settings](HostServerSession& session) { session.applyClipboardSettings(settings); });
}

std::vector<PairedDevice> HostServer::readPairedDevices() const {
    // An unreadable list counts as empty: it shows, and admits, no device.
    return trust_->withLock([](HostTrust::Locked& locked) { return locked.pairedDevices(); });
}

void HostServer::updateAllowedRemotePeers() {
    if (!remoteTransport_)
        return;
    const RemoteHostTransport::AllowedPeers allowed =
        trust_->withLock([](HostTrust::Locked& locked) { return locked.remotePeersOfPairedDevices(); });
    remoteTransport_->updateAllowedPeers(allowed);
}

} // namespace skarvo
