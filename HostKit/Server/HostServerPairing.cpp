// HostServerPairing.cpp
//
// Construction over the secret store, the TLS admit decision, the pairing window and revocation:
// everything of the server that goes through the trust policy. The trust policy owns the window
// and numbers each one it opens; every window is opened here, so the one the server shows is the
// policy's latest. A session's pairing outcome names the window it was checked against, and only
// an outcome for the shown window ends it. The server's part is the one timer that ends the
// shown window and the `state.pairing` the application shows.
#include "HostKit/Server/HostServer.hpp"

#include "HostKit/Server/HostServerParts.hpp"
#include "HostKit/Trust/HostTrust.hpp"
#include "SecureLink/Identity/LocalPeer.hpp"
#include "StreamCore/Pairing/PairingInvitation.hpp"


namespace skarvo {

std::shared_ptr<HostServer> HostServer::create(EngineExecutors& executors, HostConfiguration configuration,
                                               std::shared_ptr<SecretStore> secrets, HostServerPlatform platform,
                                               std::shared_ptr<RemoteHostTransport> remoteTransport) {
    LocalPeer local = LocalPeer::loadOrCreate(*secrets, kCertificateCommonName);
    const HostServerPlatform withDefaults = platform.withSystemDefaults(executors.mainExecutor());
    auto trust = std::make_shared<HostTrust>(secrets, withDefaults.trustClock, nullptr, withDefaults.wallClock);
    RemoteIdentity remote = RemoteIdentity::loadOrCreate(*secrets);
    // Unlike later reads, an unreadable list fails construction: the application must say the
    // store is unreadable rather than show a host without its phones.
    std::vector<PairedDevice> paired =
        trust->withLock([](HostTrust::Locked& locked) { return locked.records().load(); });
    return std::shared_ptr<HostServer>(new HostServer(executors, std::move(configuration), withDefaults,
                                                      std::move(remoteTransport), local.id,
                                                      Identities{std::move(local.identity), std::move(remote)},
                                                      std::move(trust), std::move(paired)));
}

bool HostServer::admitsPeer(HostTrust& trust, const KeyPin& pin) {
    return trust.withLock([&pin](HostTrust::Locked& locked) { return locked.acceptsPeer(pin); });
}

std::string HostServer::openPairingWindow() {
    const HostTrust::OpenedWindow opened = trust_->openPairingWindow();
    const PairingInvitation invitation(state_.hostID, state_.hostPin, opened.secret);
    std::string url = invitation.url();
    // The window's one deadline is the trust's: the date shown and the expiry both count to it.
    state_.pairing =
        PairingWindowInfo{url, platform_.wallClock().adding(std::chrono::duration<double>(opened.closesIn).count())};
    pairingExpiry_->start(opened.closesIn, [this] {
        closePairingWindow();
        emit(HostEvent{HostEvent::PairingWindowExpired{}});
    });
    return url;
}

void HostServer::closePairingWindow() {
    trust_->withLock([](HostTrust::Locked& locked) { locked.closePairingWindow(); });
    pairingExpiry_->cancel();
    state_.pairing.reset();
}

void HostServer::endShownPairingWindow(std::optional<std::uint64_t> generation) {
    if (!generation || !state_.pairing)
        return;
    const std::uint64_t shown = trust_->withLock([](HostTrust::Locked& locked) { return locked.windowGeneration(); });
    if (*generation != shown)
        return; // an outcome for a window the user has already replaced
    pairingExpiry_->cancel();
    state_.pairing.reset();
}

std::optional<PairedDevice> HostServer::revokeDevice(const PeerID& id) {
    std::optional<PairedDevice> removed;
    try {
        removed = trust_->updatePairedDevices(
            [&id](std::vector<PairedDevice>& devices) { return HostTrust::removeDevice(id, devices); });
        if (removed) {
            try {
                trust_->updateRemotePeers([&removed](std::vector<RemotePeerRecord>& records) {
                    HostTrust::removeRemotePeers(*removed, records);
                });
            } catch (const std::exception&) {
                // Records left behind are never let through: only paired devices' records are.
            }
        }
    } catch (...) {
        // The store kept the device, but the user asked it gone: its phone loses its sessions.
        sessions_.forEach([&id](std::int64_t, SessionRegistry::Entry& entry) {
            if (entry.device && entry.device->id == id)
                entry.session->close();
        });
        throw;
    }
    if (!removed)
        return std::nullopt;
    sessions_.forEach([&removed](std::int64_t, SessionRegistry::Entry& entry) {
        if (entry.device && (entry.device->id == removed->id || entry.device->pin == removed->pin)) {
            logRefusal(entry.address, RefusalCause::deviceRevoked);
            entry.session->close();
        }
    });
    updateAllowedRemotePeers();
    state_.pairedDevices = readPairedDevices();
    emit(HostEvent{HostEvent::DeviceRevoked{*removed}});
    return removed;
}

} // namespace skarvo
