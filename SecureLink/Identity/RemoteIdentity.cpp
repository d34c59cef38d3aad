// RemoteIdentity.cpp
#include "SecureLink/Identity/RemoteIdentity.hpp"

#include "SecureLink/Identity/OpenSSLHandles.hpp"
#include "SecureLink/Stores/SecureLinkError.hpp"

namespace skarvo {

namespace {

// Holds an Ed25519 key pair as raw bytes, checked and completed by OpenSSL. A stored key and a
// newly generated one both pass through the constructor, which derives the public half from the 32
// secret bytes and makes the endpoint ID of it. loadOrCreate writes to the store only when the
// item is absent and the new identity is complete.
constexpr std::size_t kEd25519KeyLength = 32;

Bytes rawPublicKey(EVP_PKEY* key) {
    std::size_t length = 0;
    if (EVP_PKEY_get_raw_public_key(key, nullptr, &length) != 1)
        throw SecureLinkError::security("Ed25519 public key cannot be read: " + openSSLErrorText());
    Bytes out(length);
    if (EVP_PKEY_get_raw_public_key(key, out.data(), &length) != 1)
        throw SecureLinkError::security("Ed25519 public key cannot be read: " + openSSLErrorText());
    out.resize(length);
    return out;
}

SecretBytes rawPrivateKey(EVP_PKEY* key) {
    SecretBytes out(kEd25519KeyLength);
    std::size_t length = out.size();
    if (EVP_PKEY_get_raw_private_key(key, out.data(), &length) != 1 || length != kEd25519KeyLength)
        throw SecureLinkError::security("Ed25519 private key cannot be read: " + openSSLErrorText());
    return out;
}

} // namespace

RemoteIdentity::RemoteIdentity(ByteView secret) {
    if (secret.size() != kEd25519KeyLength)
        throw SecureLinkError::security("stored remote key is not an Ed25519 key: expected 32 bytes, got " +
                                        std::to_string(secret.size()));
    // An Ed25519 private key is a seed that gets hashed, so any 32 bytes make a key and no range
    // check is needed as for a P-256 scalar; OpenSSL derives the public key itself.
    OpenSSLPtr<EVP_PKEY> key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secret.data(), secret.size()));
    if (!key)
        throw SecureLinkError::security("stored remote key is not an Ed25519 key: " + openSSLErrorText());
    const Bytes publicKey = rawPublicKey(key.get());
    const std::optional<RemoteEndpointID> endpoint = RemoteEndpointID::fromBytes(publicKey);
    if (!endpoint)
        throw SecureLinkError::security("Ed25519 public key is not " + std::to_string(RemoteEndpointID::byteCount) +
                                        " bytes");
    secretKey = rawPrivateKey(key.get());
    endpointID = *endpoint;
}

RemoteIdentity RemoteIdentity::loadOrCreate(SecretStore& store) {
    if (std::optional<Bytes> stored = store.data(kRemoteKeyKey))
        return RemoteIdentity(SecretBytes(std::move(*stored)));
    OpenSSLPtr<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key)
        throw SecureLinkError::security("generating an Ed25519 key failed: " + openSSLErrorText());
    // The new key goes through the same checks as a stored one, so what is written here can be
    // loaded again.
    RemoteIdentity identity(rawPrivateKey(key.get()));
    store.setData(identity.secretKey, kRemoteKeyKey);
    return identity;
}

} // namespace skarvo
