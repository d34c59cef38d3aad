// HostTrust.cpp
#include "HostKit/Trust/HostTrust.hpp"

#include "SecureLink/Crypto/SystemPairingCrypto.hpp"
#include "HostKit/Platform/ContinuousNanosClock.hpp"
#include "StreamCore/Pairing/PairingInvitation.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>

namespace skarvo {
namespace {

// Every read of a stored list treats one that cannot be loaded (a store error, JSON that does not
// decode) as empty: a damaged list lets nobody in, and the TLS handshake does not fail on it.
template <class Record> std::vector<Record> loadOrEmpty(const RecordList<Record>& list) {
    try {
        return list.load();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

HostTrust::HostTrust(std::shared_ptr<SecretStore> store, std::shared_ptr<const NanosClock> clock,
                     std::shared_ptr<const PairingCrypto> crypto, WallClock wallClock)
    : records_(RecordList<PairedDevice>::pairedDevices(store)),
      remotePeers_(RecordList<RemotePeerRecord>::remotePeers(store)),
      crypto_(crypto ? std::move(crypto) : std::make_shared<SystemPairingCrypto>()),
      clock_(clock ? std::move(clock) : std::make_shared<ContinuousNanosClock>()),
      wallClock_(wallClock ? std::move(wallClock) : WallClock(systemWallClock)) {}

std::mutex& HostTrust::acquire() {
    if (holder_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        // Only the holding thread itself can have stored its own id, so this cannot misfire.
        std::fprintf(stderr, "HostTrust: the trust lock was taken again by the thread that holds it\n");
        std::abort();
    }
    return lock_;
}

std::mutex& HostTrust::acquireWriter() {
    if (holder_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        std::fprintf(stderr, "HostTrust: a stored list was updated under the trust lock\n");
        std::abort();
    }
    return writerLock_;
}

template <class Record>
const std::vector<Record>& HostTrust::current(const RecordList<Record>& list, Copy<Record>& copy) {
    // The stamp is taken before the read: bytes that change after it leave a stamp that no
    // longer matches, so the next use reads again.
    std::optional<std::string> stamp = list.store()->changeStamp(list.key());
    if (!copy.isRead || !stamp || copy.stamp != stamp) {
        copy.records = loadOrEmpty(list);
        copy.stamp = std::move(stamp);
        copy.isRead = true;
    }
    return copy.records;
}

HostTrust::OpenedWindow HostTrust::openPairingWindow() {
    std::lock_guard<std::mutex> guard(acquire());
    const HolderMark mark(holder_);
    SecretBytes secret(crypto_->randomBytes(PairingInvitation::secretByteCount));
    if (windowGeneration_ == std::numeric_limits<std::uint64_t>::max()) {
        std::fprintf(stderr, "HostTrust: the pairing window generation overflows\n");
        std::abort();
    }
    const UptimeClock::time_point now = clock_->now();
    window_.open(Bytes(secret.begin(), secret.end()), now);
    ++windowGeneration_;
    return OpenedWindow{std::move(secret), windowGeneration_, *window_.deadline() - now};
}

void HostTrust::Locked::attemptPairing(ByteView proof, ByteView exporter) {
    trust_.window_.attempt(proof, exporter, now(), *trust_.crypto_);
}

bool HostTrust::Locked::acceptsPeer(const KeyPin& pin) const {
    if (trust_.window_.isOpen(now()))
        return true;
    const std::vector<PairedDevice>& devices = trust_.current(trust_.records_, trust_.devices_);
    return std::any_of(devices.begin(), devices.end(), [&](const PairedDevice& device) { return device.pin == pin; });
}

std::optional<PairedDevice> HostTrust::Locked::deviceForPin(const KeyPin& pin) const {
    const std::vector<PairedDevice>& devices = trust_.current(trust_.records_, trust_.devices_);
    const auto found =
        std::find_if(devices.begin(), devices.end(), [&](const PairedDevice& device) { return device.pin == pin; });
    if (found == devices.end())
        return std::nullopt;
    return *found;
}

std::vector<PairedDevice> HostTrust::Locked::pairedDevices() const {
    return trust_.current(trust_.records_, trust_.devices_);
}

bool HostTrust::Locked::holdsDevice(const PairedDevice& device) const {
    const std::vector<PairedDevice>& devices = trust_.current(trust_.records_, trust_.devices_);
    return std::find(devices.begin(), devices.end(), device) != devices.end();
}

bool HostTrust::storeRemotePeer(const RemoteEndpointID& endpoint, const PairedDevice& device) {
    std::lock_guard<std::mutex> writer(acquireWriter());
    // The trust lock only for the look at the paired list; the store's file lock and flushes
    // come after it is let go, so handshakes never wait for them.
    if (!withLock([&](Locked& locked) { return locked.holdsDevice(device); }))
        return false;
    const RemotePeerRecord record{device.pin, endpoint, std::nullopt, wallClock_()};
    try {
        return remotePeers_.update([&](std::vector<RemotePeerRecord>& records) { return remember(records, record); });
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<RemotePeerRecord> HostTrust::Locked::remotePeerForPin(const KeyPin& pin) const {
    if (!deviceForPin(pin))
        return std::nullopt;
    return recordFor(trust_.current(trust_.remotePeers_, trust_.peerRecords_), pin);
}

std::unordered_set<RemoteEndpointID> HostTrust::Locked::remotePeersOfPairedDevices() const {
    std::unordered_set<KeyPin> pairedPins;
    for (const PairedDevice& device : trust_.current(trust_.records_, trust_.devices_))
        pairedPins.insert(device.pin);
    std::unordered_set<RemoteEndpointID> allowed;
    if (pairedPins.empty())
        return allowed;
    for (const RemotePeerRecord& record : trust_.current(trust_.remotePeers_, trust_.peerRecords_))
        if (pairedPins.contains(record.pin))
            allowed.insert(record.endpointID);
    return allowed;
}

bool HostTrust::insertPairedDevice(const PairedDevice& device, std::vector<PairedDevice>& list) {
    const bool idTaken = std::any_of(list.begin(), list.end(), [&](const PairedDevice& stored) {
        return stored.id == device.id && stored.pin != device.pin;
    });
    if (idTaken)
        return false;
    std::erase_if(list, [&](const PairedDevice& stored) { return stored.pin == device.pin; });
    list.push_back(device);
    return true;
}

std::optional<PairedDevice> HostTrust::removeDevice(const PeerID& id, std::vector<PairedDevice>& list) {
    const auto found = std::find_if(list.begin(), list.end(), [&](const PairedDevice& stored) { return stored.id == id; });
    if (found == list.end())
        return std::nullopt;
    PairedDevice removed = *found;
    list.erase(found);
    return removed;
}

void HostTrust::removeRemotePeers(const PairedDevice& device, std::vector<RemotePeerRecord>& list) {
    std::erase_if(list, [&](const RemotePeerRecord& record) { return record.pin == device.pin; });
}

} // namespace skarvo
