// DeviceIdentity.cpp
//
// OpenSSL 3 keeps an EC key's public point alongside the private scalar; building a key from
// a stored scalar alone would leave it without one, so the point is derived here first.
#include "SecureLink/Identity/DeviceIdentity.hpp"

#include "SecureLink/Crypto/SystemPairingCrypto.hpp"
#include "SecureLink/Identity/OpenSSLHandles.hpp"
#include "SecureLink/Identity/SelfSignedCertificate.hpp"
#include "SecureLink/Stores/SecureLinkError.hpp"

#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include <array>

namespace skarvo {

namespace {

// Turns a P-256 private key, freshly generated or rebuilt from a stored 32-byte scalar, into a
// self-signed certificate and a pin. Both ways end in the private constructor, which reads the
// public point, encodes it as SubjectPublicKeyInfo, builds and signs the certificate around it,
// and makes the pin of the same bytes. The pin of a peer's certificate goes through the same point
// conversion, so it can be compared with one computed here. Failures throw SecureLinkError, except
// that a certificate whose key is not P-256 simply has no pin.
constexpr const char* kP256GroupName = "prime256v1";

std::shared_ptr<EVP_PKEY> shared(EVP_PKEY* key) { return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free); }

OpenSSLPtr<EC_GROUP> p256Group() {
    OpenSSLPtr<EC_GROUP> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    if (!group)
        throw SecureLinkError::security("P-256 is not available: " + openSSLErrorText());
    return group;
}

// The 65-byte uncompressed point of a P-256 key, whatever form the key keeps it in; nothing
// for a key of another type or curve.
std::optional<Bytes> uncompressedP256Point(const EVP_PKEY* key) {
    // The bit count rules out other key sizes cheaply, but secp256k1 also has 256 bits, so the
    // group name below has to decide.
    if (!key || !EVP_PKEY_is_a(key, "EC") || EVP_PKEY_get_bits(key) != 256)
        return std::nullopt;
    std::array<char, 64> groupName{};
    std::size_t groupNameLength = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, groupName.data(), groupName.size(),
                                       &groupNameLength) != 1 ||
        std::string_view(groupName.data(), groupNameLength) != kP256GroupName) {
        // A key of another kind is an ordinary answer here, so the error is dropped; left queued,
        // it would be the oldest entry and openSSLErrorText would report it for some later,
        // unrelated failure.
        ERR_clear_error();
        return std::nullopt;
    }
    std::array<unsigned char, 133> encoded{};
    std::size_t encodedLength = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, encoded.data(), encoded.size(),
                                        &encodedLength) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    // Decoding and encoding again turns a compressed 33-byte point (02 or 03, then X) into the 65
    // bytes 04, X, Y, and refuses a point that is not on the curve. Without this, one key could
    // give two pins.
    OpenSSLPtr<EC_GROUP> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    OpenSSLPtr<EC_POINT> point(group ? EC_POINT_new(group.get()) : nullptr);
    Bytes uncompressed(SelfSignedCertificate::kUncompressedPointLength);
    if (!point || EC_POINT_oct2point(group.get(), point.get(), encoded.data(), encodedLength, nullptr) != 1 ||
        EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, uncompressed.data(),
                           uncompressed.size(), nullptr) != uncompressed.size()) {
        ERR_clear_error();
        return std::nullopt;
    }
    return uncompressed;
}

[[noreturn]] void failStoredKey(const std::string& reason) {
    throw SecureLinkError::security("stored private key is not a P-256 key: " + reason);
}

// A P-256 key pair from the raw private scalar, with its public point derived.
std::shared_ptr<EVP_PKEY> keyFromScalar(ByteView scalar) {
    // BN_bin2bn takes other lengths too, so a truncated scalar would pass as a smaller number if
    // the size were not checked first.
    if (scalar.size() != DeviceIdentity::kPrivateKeyLength)
        failStoredKey("expected 32 bytes, got " + std::to_string(scalar.size()));
    OpenSSLPtr<EC_GROUP> group = p256Group();
    OpenSSLPtr<BIGNUM> secret(BN_secure_new());
    if (!secret || !BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), secret.get()))
        failStoredKey(openSSLErrorText());
    // Zero and n both give the point at infinity, which is no public key, and n+1 would give the
    // same key as 1. Refusing everything outside the range leaves a key exactly one stored form.
    if (BN_is_zero(secret.get()) || BN_cmp(secret.get(), EC_GROUP_get0_order(group.get())) >= 0)
        failStoredKey("the scalar lies outside 1 to n-1");

    OpenSSLPtr<BN_CTX> bnContext(BN_CTX_secure_new());
    OpenSSLPtr<EC_POINT> publicPoint(EC_POINT_new(group.get()));
    std::array<unsigned char, SelfSignedCertificate::kUncompressedPointLength> point{};
    if (!bnContext || !publicPoint ||
        EC_POINT_mul(group.get(), publicPoint.get(), secret.get(), nullptr, nullptr, bnContext.get()) != 1 ||
        EC_POINT_point2oct(group.get(), publicPoint.get(), POINT_CONVERSION_UNCOMPRESSED, point.data(), point.size(),
                           bnContext.get()) != point.size())
        failStoredKey(openSSLErrorText());

    // The builder keeps pointers to the pushed values until OSSL_PARAM_BLD_to_param copies them,
    // so point and secret must stay alive and unchanged up to that call.
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> builder(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    if (!builder ||
        OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, kP256GroupName, 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1 ||
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, secret.get()) != 1)
        failStoredKey(openSSLErrorText());
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(builder.get()),
                                                                   OSSL_PARAM_free);
    OpenSSLPtr<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEYPAIR, params.get()) != 1)
        throw SecureLinkError::security("could not make a key of the private scalar: " + openSSLErrorText());
    return shared(key);
}

// The DER ECDSA signature of the SHA-256 digest of the data.
Bytes sign(EVP_PKEY* key, ByteView data) {
    OpenSSLPtr<EVP_MD_CTX> context(EVP_MD_CTX_new());
    std::size_t length = 0;
    // The call with a null buffer only asks for the largest possible size. The two integers in a
    // DER ECDSA signature vary in length: P-256 allows up to 72 bytes and a given signature may
    // take 70, so the buffer is cut to the length the second call reports.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, data.data(), data.size()) != 1)
        throw SecureLinkError::security("signing the certificate failed: " + openSSLErrorText());
    Bytes signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, data.data(), data.size()) != 1)
        throw SecureLinkError::security("signing the certificate failed: " + openSSLErrorText());
    signature.resize(length);
    return signature;
}

} // namespace

DeviceIdentity DeviceIdentity::generate(std::string_view commonName) {
    EVP_PKEY* key = EVP_EC_gen(kP256GroupName);
    if (!key)
        throw SecureLinkError::security("generating a P-256 key failed: " + openSSLErrorText());
    return DeviceIdentity(shared(key), commonName);
}

DeviceIdentity::DeviceIdentity(ByteView privateKeyData, std::string_view commonName)
    : DeviceIdentity(keyFromScalar(privateKeyData), commonName) {}

DeviceIdentity::DeviceIdentity(std::shared_ptr<EVP_PKEY> privateKey, std::string_view commonName)
    : privateKey_(std::move(privateKey)) {
    const std::optional<Bytes> point = uncompressedP256Point(privateKey_.get());
    if (!point)
        throw SecureLinkError::security("the private key is not a P-256 key");
    // These 91 bytes go into the certificate and, further down, into the pin, which keeps pin_
    // equal to what the static pin gives for certificate_.
    const Bytes subjectPublicKeyInfo = SelfSignedCertificate::p256SubjectPublicKeyInfo(*point);

    const SystemPairingCrypto crypto;
    const Bytes tbs = SelfSignedCertificate::tbsCertificate(SelfSignedCertificate::randomSerialNumber(crypto),
                                                            SelfSignedCertificate::name(commonName),
                                                            subjectPublicKeyInfo);
    certificateDER_ = SelfSignedCertificate::certificate(tbs, sign(privateKey_.get(), tbs));

    // d2i_X509 moves the pointer it is given past the bytes it read, so it gets a separate cursor.
    const unsigned char* cursor = certificateDER_.data();
    certificate_ = std::shared_ptr<X509>(d2i_X509(nullptr, &cursor, static_cast<long>(certificateDER_.size())),
                                         X509_free);
    if (!certificate_)
        throw SecureLinkError::security("the X.509 parser rejected the certificate: " + openSSLErrorText());
    if (X509_check_private_key(certificate_.get(), privateKey_.get()) != 1)
        throw SecureLinkError::security("the certificate does not match the private key: " + openSSLErrorText());

    pin_ = KeyPin::fromSubjectPublicKeyInfo(subjectPublicKeyInfo, crypto);
}

std::optional<KeyPin> DeviceIdentity::pin(const X509* certificate) {
    if (!certificate)
        return std::nullopt;
    // X509_get0_pubkey lends its pointer, so nothing is freed here, and gives null for a key it
    // cannot decode, which uncompressedP256Point answers with nothing.
    const std::optional<Bytes> point = uncompressedP256Point(X509_get0_pubkey(certificate));
    if (!point)
        return std::nullopt;
    return KeyPin::fromSubjectPublicKeyInfo(SelfSignedCertificate::p256SubjectPublicKeyInfo(*point),
                                            SystemPairingCrypto{});
}

SecretBytes DeviceIdentity::privateKeyData() const {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(privateKey_.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1)
        throw SecureLinkError::security("the private key cannot be read: " + openSSLErrorText());
    OpenSSLPtr<BIGNUM> secret(raw);
    SecretBytes scalar(kPrivateKeyLength);
    // Padding keeps small scalars at full length: the scalar 1 becomes 31 zero bytes and 01.
    // Without it the stored key would be shorter and keyFromScalar would refuse it at the next
    // load.
    if (BN_bn2binpad(secret.get(), scalar.data(), static_cast<int>(scalar.size())) != static_cast<int>(scalar.size()))
        throw SecureLinkError::security("the private key does not fit in 32 bytes");
    return scalar;
}

} // namespace skarvo
