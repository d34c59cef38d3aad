// LocalPeer.cpp
#include "SecureLink/Identity/LocalPeer.hpp"

#include "SecureLink/Crypto/SystemPairingCrypto.hpp"
#include "SecureLink/Stores/SecureLinkError.hpp"

namespace skarvo {

namespace {

// Reads this device's peer ID and private key from the secret store, making and storing whichever
// is absent. The ID is settled first, so it remains stored if the key then fails. Stored bytes
// that do not decode throw before anything is written over them.
PeerID loadOrCreatePeerID(SecretStore& store) {
    if (const std::optional<Bytes> stored = store.data(LocalPeer::kPeerIDKey)) {
        std::optional<PeerID> id = PeerID::fromBytes(*stored);
        if (!id)
            throw SecureLinkError::security("stored peer ID is malformed");
        return *id;
    }
    const PeerID id = PeerID::random(SystemPairingCrypto{});
    store.setData(id.bytes(), LocalPeer::kPeerIDKey);
    return id;
}

// Only the scalar is stored, so each load signs a new certificate with a new random serial number
// while the pin stays the same.
DeviceIdentity loadOrCreateIdentity(SecretStore& store, std::string_view commonName) {
    if (std::optional<Bytes> stored = store.data(LocalPeer::kIdentityKeyKey))
        return DeviceIdentity(SecretBytes(std::move(*stored)), commonName);
    DeviceIdentity identity = DeviceIdentity::generate(commonName);
    store.setData(identity.privateKeyData(), LocalPeer::kIdentityKeyKey);
    return identity;
}

} // namespace

LocalPeer LocalPeer::loadOrCreate(SecretStore& store, std::string_view commonName) {
    PeerID id = loadOrCreatePeerID(store);
    return LocalPeer{id, loadOrCreateIdentity(store, commonName)};
}

} // namespace skarvo
