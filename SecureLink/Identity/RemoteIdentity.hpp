// RemoteIdentity.hpp
//
// The host's second key, for remote access: an Ed25519 key whose public half names the host's
// relay endpoint. Kept in the secret store under "remote-key" and, like the TLS key, never
// replaced when the stored bytes are damaged: the load fails instead.
#pragma once

#include "SecureLink/Stores/SecretStore.hpp"
#include "StreamCore/Common/SecretBytes.hpp"
#include "StreamCore/Remote/RemoteEndpointID.hpp"

namespace skarvo {

struct RemoteIdentity {
    static constexpr const char* kRemoteKeyKey = "remote-key";

    // The raw 32-byte Ed25519 private key. Secret: never log it.
    SecretBytes secretKey;
    // The raw 32-byte public key.
    RemoteEndpointID endpointID;

    // The identity of a raw Ed25519 private key. Throws SecureLinkError (security)
    // "stored remote key is not an Ed25519 key: …" for bytes that are not one.
    explicit RemoteIdentity(ByteView secretKey);

    // Reads "remote-key", or creates a new random key and stores it once its identity was
    // built. Throws SecureLinkError.
    static RemoteIdentity loadOrCreate(SecretStore& store);
};

} // namespace skarvo
