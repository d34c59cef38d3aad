// SystemPairingCrypto.cpp
#include "SecureLink/Crypto/SystemPairingCrypto.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>
#include <string>

namespace skarvo {

namespace {

constexpr std::size_t kDigestSize = 32;

// A pointer OpenSSL may read zero bytes from: EVP_MAC_init takes a null key to mean "keep the
// previous key", so an empty key must still be passed as a real address.
const unsigned char* nonNull(ByteView bytes) {
    static const unsigned char empty = 0;
    return bytes.empty() ? &empty : bytes.data();
}

[[noreturn]] void openSSLFailed(const char* what) {
    throw std::runtime_error(std::string("OpenSSL ") + what + " failed");
}

struct MacContextDeleter {
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};

// Fetched once: an EVP_MAC is immutable and reference-counted, safe to share between threads.
EVP_MAC* hmacAlgorithm() {
    static EVP_MAC* const algorithm = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
    if (!algorithm)
        openSSLFailed("HMAC fetch");
    return algorithm;
}

} // namespace

Bytes SystemPairingCrypto::sha256(ByteView data) const {
    Bytes digest(kDigestSize);
    unsigned int length = 0;
    if (EVP_Digest(nonNull(data), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != kDigestSize)
        openSSLFailed("SHA-256");
    return digest;
}

Bytes SystemPairingCrypto::hmacSHA256(ByteView key, ByteView message) const {
    std::unique_ptr<EVP_MAC_CTX, MacContextDeleter> context(EVP_MAC_CTX_new(hmacAlgorithm()));
    if (!context)
        openSSLFailed("HMAC context");
    char digestName[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_MAC_init(context.get(), nonNull(key), key.size(), params) != 1 ||
        EVP_MAC_update(context.get(), nonNull(message), message.size()) != 1)
        openSSLFailed("HMAC-SHA-256");
    Bytes code(kDigestSize);
    std::size_t length = 0;
    if (EVP_MAC_final(context.get(), code.data(), &length, code.size()) != 1 || length != kDigestSize)
        openSSLFailed("HMAC-SHA-256");
    return code;
}

Bytes SystemPairingCrypto::randomBytes(std::size_t count) const {
    Bytes out(count);
    for (std::size_t done = 0; done < count;) {
        const std::size_t chunk = std::min<std::size_t>(count - done, INT_MAX);
        if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1)
            openSSLFailed("random source");
        done += chunk;
    }
    return out;
}

bool SystemPairingCrypto::constantTimeEqual(ByteView lhs, ByteView rhs) const {
    // Lengths are not secret (a proof always has 32 bytes); only the contents are compared in
    // constant time.
    if (lhs.size() != rhs.size())
        return false;
    if (lhs.empty())
        return true;
    return CRYPTO_memcmp(lhs.data(), rhs.data(), lhs.size()) == 0;
}

} // namespace skarvo
