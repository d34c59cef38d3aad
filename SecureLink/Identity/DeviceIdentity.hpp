// DeviceIdentity.hpp
//
// The device's TLS identity: a P-256 private key, the self-signed certificate that carries
// its public key, and the key pin (SHA-256 of the 91-byte SubjectPublicKeyInfo) by which peers
// know the device. Peers decide by the pin alone, so pin(of:) computes it from the key inside
// any certificate, never from the certificate's own bytes: every certificate of one P-256 key
// has the same pin, and a key of any other kind has none.
//
// Immutable after construction; copies share the OpenSSL objects, which are only read.
#pragma once

#include "StreamCore/Common/SecretBytes.hpp"
#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Identity/KeyPin.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <string_view>

namespace skarvo {

class DeviceIdentity {
public:
    static constexpr std::size_t kPrivateKeyLength = 32;

    // A new random P-256 key and its identity. Throws SecureLinkError (security).
    static DeviceIdentity generate(std::string_view commonName);

    // The identity of a stored raw 32-byte P-256 private scalar. Throws SecureLinkError
    // (security) "stored private key is not a P-256 key: …" for bytes that are not one.
    DeviceIdentity(ByteView privateKeyData, std::string_view commonName);

    // The pin of the P-256 key a certificate carries; nothing for any other key.
    static std::optional<KeyPin> pin(const X509* certificate);

    const KeyPin& pin() const { return pin_; }
    // The certificate and key, as a TLS context takes them.
    X509* certificate() const { return certificate_.get(); }
    EVP_PKEY* privateKey() const { return privateKey_.get(); }
    const Bytes& certificateDER() const { return certificateDER_; }
    // The raw 32-byte private scalar, the form kept in a secret store. Secret: never log it.
    SecretBytes privateKeyData() const;

private:
    DeviceIdentity(std::shared_ptr<EVP_PKEY> privateKey, std::string_view commonName);

    KeyPin pin_;
    std::shared_ptr<EVP_PKEY> privateKey_;
    std::shared_ptr<X509> certificate_;
    Bytes certificateDER_;
};

} // namespace skarvo
