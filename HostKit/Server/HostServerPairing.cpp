// HostServerPairing.cpp
//
// Construction over the secret store, the TLS admit decision, the pairing window and revocation:
// everything of the server that goes through the trust policy. Two generations live side by
// side: `pairingGeneration_` is the server's own and only guards its expiry timer, while
// `openWindowGeneration_` is the trust policy's number of the window the server shows, which a
// session's pairing outcome names so that only an outcome for that window ends it.
#include "HostKit/Server/HostServer.hpp"

#include "HostKit/Trust/HostTrust.hpp"
#include "SecureLink/Identity/LocalPeer.hpp"
#include "StreamCore/Pairing/PairingInvitation.hpp"


namespace skarvo {

std::shared_ptr<HostServer> HostServer::create(EngineExecutors& executors, HostConfiguration configuration,
                                               std::shared_ptr<SecretStore> secrets, HostServerPlatform platform,
                                               std::shared_ptr<RemoteHostTransport> remoteTransport) {
    LocalPeer local = LocalPeer::loadOrCreate(*secrets, kCertificateCommonName);
    const HostServerPlatform withDefaults = platform.withSystemDefaults();
    auto trust = std::make_shared<HostTrust>(secrets, withDefaults.trustClock);
    RemoteIdentity remote = RemoteIdentity::loadOrCreate(*secrets);
    // Unlike later reads, an unreadable list fails construction: the application must say the
    // store is unreadable rather than show a host without its phones.
    std::vector<PairedDevice> paired =
        trust->withLock([](HostTrust::Locked& locked) { return locked.records().load(); });
    return std::shared_ptr<HostServer>(new HostServer(executors, std::move(configuration), withDefaults,
                                                      std::move(remoteTransport), local.id,
                                                      std::move(local.identity), std::move(remote),
                                                      std::move(trust), std::move(paired)));
}

bool HostServer::admitsPeer(HostTrust& trust, const KeyPin& pin) {
    return trust.withLock([&pin](HostTrust::Locked& locked) { return locked.acceptsPeer(pin); });
}

std::string HostServer::openPairingWindow() {
    const auto opened = trust_->openPairingWindow();
    const PairingInvitation invitation(state_.hostID, state_.hostPin, opened.secret);
    const std::int64_t generation = ++pairingGeneration_;
    openWindowGeneration_ = opened.generation;
    std::string url = invitation.url();
    state_.pairing = PairingWindowInfo{url, platform_.currentDate().adding(kPairingWindowSeconds)};
    pairingTimer_.expires_after(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(kPairingWindowSeconds)));
    pairingTimer_.async_wait([weak = weak_from_this(), generation](std::error_code) {
        if (const std::shared_ptr<HostServer> self = weak.lock())
            self->pairingWindowExpired(generation);
    });
    return url;
}

void HostServer::closePairingWindow() {
    trust_->withLock([](HostTrust::Locked& locked) { locked.closePairingWindow(); });
    ++pairingGeneration_;
    pairingTimer_.cancel();
    openWindowGeneration_.reset();
    state_.pairing.reset();
}

void HostServer::finishPairingWindow(std::optional<std::uint64_t> generation) {
    if (!generation || generation != openWindowGeneration_)
        return;
    ++pairingGeneration_;
    pairingTimer_.cancel();
    openWindowGeneration_.reset();
    state_.pairing.reset();
}

void HostServer::pairingWindowExpired(std::int64_t generation) {
    if (generation != pairingGeneration_ || !state_.pairing)
        return;
    closePairingWindow();
    emit(HostEvent{HostEvent::PairingWindowExpired{}});
}

std::optional<PairedDevice> HostServer::revokeDevice(const PeerID& id) {
    std::optional<PairedDevice> removed;
    try {
        removed = trust_->withLock([&id](HostTrust::Locked& locked) {
            std::optional<PairedDevice> device = locked.records().update(
                [&id](std::vector<PairedDevice>& devices) { return HostTrust::removeDevice(id, devices); });
            if (device) {
                try {
                    locked.remotePeers().update([&device](std::vector<RemotePeerRecord>& records) {
                        HostTrust::removeRemotePeers(*device, records);
                    });
                } catch (const std::exception&) {
                    // Records left behind are never let through: only paired devices' records are.
                }
            }
            return device;
        });
    } catch (...) {
        // The store kept the device, but the user asked it gone: its phone loses its sessions.
        for (const auto& [sessionID, device] : sessionDevices_)
            if (device.id == id)
                if (const auto session = sessions_.find(sessionID); session != sessions_.end())
                    session->second->close();
        throw;
    }
    if (!removed)
        return std::nullopt;
    for (const auto& [sessionID, device] : sessionDevices_) {
        if (device.id != removed->id && device.pin != removed->pin)
            continue;
        if (const auto session = sessions_.find(sessionID); session != sessions_.end())
            session->second->close();
    }
    updateAllowedRemotePeers();
    state_.pairedDevices = readPairedDevices();
    emit(HostEvent{HostEvent::DeviceRevoked{*removed}});
    return removed;
}

} // namespace skarvo
