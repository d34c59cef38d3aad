// TestCredentials.hpp
//
// Keys and certificates made the ordinary OpenSSL way, standing in for peers whose keys are
// not P-256 or whose certificates were not built by this code.
#pragma once

#include "SecureLink/Identity/OpenSSLHandles.hpp"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

namespace skarvo::testing {

// Generates key pairs and self-signed certificates through OpenSSL, for tests that need a peer
// with a chosen kind of key. makeTestCredential makes a fresh key, has makeTestCertificate sign a
// certificate with it, and returns both under shared ownership. A failed key generation or signing
// throws std::runtime_error, so a caller gets a complete pair or nothing.
enum class TestKeyKind { P256, P384, RSA2048, Ed25519 };

struct TestCredential {
    std::shared_ptr<EVP_PKEY> key;
    std::shared_ptr<X509> certificate;
};

inline std::shared_ptr<EVP_PKEY> makeTestKey(TestKeyKind kind) {
    EVP_PKEY* key = nullptr;
    switch (kind) {
    case TestKeyKind::P256:
        key = EVP_EC_gen("P-256");
        break;
    case TestKeyKind::P384:
        key = EVP_EC_gen("P-384");
        break;
    case TestKeyKind::RSA2048:
        key = EVP_RSA_gen(2048);
        break;
    case TestKeyKind::Ed25519:
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
        break;
    }
    // A kind outside the switch leaves key null and ends in this same exception.
    if (!key)
        throw std::runtime_error("test key generation failed");
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

// A self-signed certificate for the key, one year from now, with the given common name.
inline std::shared_ptr<X509> makeTestCertificate(EVP_PKEY* key, const char* commonName) {
    std::shared_ptr<X509> certificate(X509_new(), X509_free);
    // X.509 counts versions from zero, so 2 means version 3.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 365L * 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // The issuer is copied from the subject, so the common name must already be in place.
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate.get()));
    // Ed25519 does its own hashing, and OpenSSL refuses to sign with it when a digest is given.
    const EVP_MD* digest = EVP_PKEY_is_a(key, "ED25519") ? nullptr : EVP_sha256();
    // The signature covers every field set above, so signing comes last.
    if (X509_sign(certificate.get(), key, digest) <= 0)
        throw std::runtime_error("test certificate signing failed");
    return certificate;
}

inline TestCredential makeTestCredential(TestKeyKind kind, const char* commonName = "peer") {
    std::shared_ptr<EVP_PKEY> key = makeTestKey(kind);
    std::shared_ptr<X509> certificate = makeTestCertificate(key.get(), commonName);
    return {std::move(key), std::move(certificate)};
}

} // namespace skarvo::testing
