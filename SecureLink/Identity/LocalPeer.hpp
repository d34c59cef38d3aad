// LocalPeer.hpp
//
// This device as its peers know it: its peer ID and its TLS identity, loaded from a secret
// store or created and stored on first use. A malformed stored item is never replaced: the
// load fails and the item stays as it was, so a damaged store is noticed instead of silently
// turning this device into a stranger to every paired peer.
#pragma once

#include "SecureLink/Identity/DeviceIdentity.hpp"
#include "SecureLink/Stores/SecretStore.hpp"
#include "StreamCore/Identity/PeerID.hpp"

#include <string_view>

namespace skarvo {

struct LocalPeer {
    static constexpr const char* kPeerIDKey = "peer-id";
    static constexpr const char* kIdentityKeyKey = "identity-key";

    PeerID id;
    DeviceIdentity identity;

    // Reads "peer-id" (creating and storing 16 random bytes when absent) and "identity-key"
    // (generating a key when absent, stored only once its identity was built). Throws
    // SecureLinkError; a peer ID already written stays written.
    static LocalPeer loadOrCreate(SecretStore& store, std::string_view commonName);
};

} // namespace skarvo
