// DeviceIdentityTests.cpp
//
// The device's key, certificate and pin: the certificate is read by an independent parser
// (the openssl command), its signature verifies with its own key, and the pin is the SHA-256
// of the key's SubjectPublicKeyInfo for any certificate of that key and for no other key.
#include "SecureLink/Identity/DeviceIdentity.hpp"

#include "SecureLink/Crypto/SystemPairingCrypto.hpp"
#include "SecureLink/Identity/SelfSignedCertificate.hpp"
#include "SecureLink/Identity/TestCredentials.hpp"
#include "SecureLink/Stores/SecureLinkError.hpp"
#include "SecureLink/SecureLinkTestSupport.hpp"
#include "SecureLink/Stores/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace skarvo {
namespace {

using testing::TestKeyKind;

// Builds identities through DeviceIdentity and checks them against encodings obtained another way:
// OpenSSL calls, the openssl command's text output, or bytes written out by hand. Most tests start
// from a freshly generated key, while the stored-scalar tests pass 32 raw bytes, or a wrong number
// of them, to the constructor. The helpers turn hex literals into bytes, let OpenSSL encode a
// public key, run a shell command and capture the message of a refusal. Each test makes its own
// identities, so the tests share no state and can run in any order.
Bytes hexBytes(std::string_view hex) {
    Bytes out;
    // The bound i + 1 < size leaves out an unpaired last digit, so "0a3" would give the single
    // byte 0a.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// i2d_PUBKEY allocates the buffer itself because der starts as null, so the caller must release it
// with OPENSSL_free. A negative result means failure; clamping it to zero keeps the range valid
// and gives empty bytes.
Bytes derSubjectPublicKeyInfo(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    Bytes out(der, der + std::max(length, 0));
    OPENSSL_free(der);
    return out;
}

// Runs a command and gives what it printed on standard output, and its exit status.
std::pair<std::string, int> run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {"", -1};
    char buffer[4096];
    // fread gives 0 at end of output or on a read error, and either ends the loop. Passing n to
    // append matters because the buffer is not null-terminated.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    // pclose waits for the command and gives its wait status, not the bare exit code, so callers
    // should compare it only with 0. On Linux, for example, an exit code of 1 arrives here as 256.
    return {output, pclose(pipe)};
}

std::string securityFailure(const std::function<void()>& call) {
    return testing::failureMessage(SecureLinkError::Kind::Security, call);
}

TEST(DeviceIdentity, CertificateParsesAsVersionThreeWithTheFixedFields) {
    const DeviceIdentity identity = DeviceIdentity::generate("host");
    testing::TemporaryDirectory temporary;
    const auto path = temporary / "host.der";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before openssl opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(identity.certificateDER().data()),
               static_cast<std::streamsize>(identity.certificateDER().size()));

    // Standard error is folded into the text so that a failed parse shows openssl's own message in
    // the assertion. The single quotes keep a path with spaces in one argument.
    const auto [text, status] = run("openssl x509 -inform DER -noout -text -in '" + path.string() + "' 2>&1");
    ASSERT_EQ(status, 0) << text;
    // These strings follow openssl's print format exactly, including the two spaces in "Jan  1"
    // and the space before the colon in "Not After :". Issuer and subject are equal because the
    // certificate is self-signed.
    for (const char* expected : {"Version: 3 (0x2)", "Signature Algorithm: ecdsa-with-SHA256", "Issuer: CN = host",
                                 "Subject: CN = host", "Not Before: Jan  1 00:00:00 2025 GMT",
                                 "Not After : Dec 31 23:59:59 2049 GMT", "Public Key Algorithm: id-ecPublicKey",
                                 "NIST CURVE: P-256"}) {
        SCOPED_TRACE(expected);
        EXPECT_NE(text.find(expected), std::string::npos) << text;
    }
    EXPECT_EQ(text.find("X509v3 extensions"), std::string::npos) << text;
}

TEST(DeviceIdentity, CertificateIsSignedByItsOwnKey) {
    const DeviceIdentity identity = DeviceIdentity::generate("host");
    X509* certificate = identity.certificate();
    // X509_verify checks only the signature against the given key, not dates or names. It gives 1
    // for a match, 0 for a mismatch and a negative number on error, so the result must be compared
    // with 1 and not used as a boolean.
    EXPECT_EQ(X509_verify(certificate, X509_get0_pubkey(certificate)), 1);
    EXPECT_EQ(X509_check_private_key(certificate, identity.privateKey()), 1);

    // Another key's signature does not verify: the check above is not vacuous.
    const DeviceIdentity other = DeviceIdentity::generate("host");
    EXPECT_NE(X509_verify(certificate, X509_get0_pubkey(other.certificate())), 1);
    // A failed verification can leave entries in the thread's OpenSSL error queue, which a later
    // test might otherwise pick up as its own.
    ERR_clear_error();
}

TEST(DeviceIdentity, CertificateBytesFollowTheFixedLayout) {
    const DeviceIdentity identity = DeviceIdentity::generate("host");
    const Bytes& der = identity.certificateDER();
    // 30 82 xx xx, then the 195-byte TBSCertificate; its serial sits after A0 03 02 01 02 02 10.
    ASSERT_GT(der.size(), 4u + 195u);
    EXPECT_EQ(der[0], 0x30);
    EXPECT_EQ(der[1], 0x82);
    // The outer length counts what follows the four header bytes. With der[2] = 01 and der[3] =
    // 1A, for example, it is 282 and the whole certificate has 286 bytes.
    EXPECT_EQ(static_cast<std::size_t>(der[2] << 8 | der[3]), der.size() - 4);
    // The serial starts at offset 14: 4 bytes of outer header, 3 of TBSCertificate header (30 81
    // C0) and the 7 bytes named above. It ends before offset 30.
    const Bytes serial(der.begin() + 4 + 3 + 7, der.begin() + 4 + 3 + 7 + 16);
    // A first byte from 0x40 to 0x7F has the sign bit clear, so the DER integer is positive, and
    // is never zero, so the serial always takes its full 16 bytes and the later offsets stay
    // fixed.
    EXPECT_GE(serial[0], 0x40);
    EXPECT_LE(serial[0], 0x7F);

    const Bytes spki = derSubjectPublicKeyInfo(identity.privateKey());
    const Bytes expectedTBS =
        SelfSignedCertificate::tbsCertificate(serial, SelfSignedCertificate::name("host"), spki);
    // The 195 bytes hold for the name "host" only: a longer name appears twice, as issuer and
    // subject, and moves everything after it.
    EXPECT_EQ(Bytes(der.begin() + 4, der.begin() + 4 + 195), expectedTBS);

    // signatureAlgorithm, then BIT STRING { 00, SEQUENCE { r, s } } to the end.
    const std::size_t afterTBS = 4 + 195;
    EXPECT_EQ(Bytes(der.begin() + afterTBS, der.begin() + afterTBS + 12),
              hexBytes("300a06082a8648ce3d040302"));
    const std::size_t bitString = afterTBS + 12;
    EXPECT_EQ(der[bitString], 0x03);
    // One length byte is enough here: a P-256 signature takes at most 72 bytes in DER, plus the 00
    // byte, which makes 73 and stays below 128. The length varies between runs because r and s are
    // encoded without needless leading zeros.
    EXPECT_EQ(der[bitString + 1], der.size() - bitString - 2);
    // This byte counts the unused bits at the end of the BIT STRING; a signature fills whole
    // bytes, so it is zero.
    EXPECT_EQ(der[bitString + 2], 0x00);
    EXPECT_EQ(der[bitString + 3], 0x30);
}

TEST(DeviceIdentity, TwoCertificatesOfOneKeyDifferOnlyInSerialAndSignature) {
    const DeviceIdentity first = DeviceIdentity::generate("host");
    // Rebuilds the identity from the exported private key, as a restart would. The pin must match
    // although the certificate bytes do not, so a pin must not be taken over the whole
    // certificate.
    const DeviceIdentity again(first.privateKeyData(), "host");
    EXPECT_EQ(again.pin(), first.pin());
    EXPECT_NE(again.certificateDER(), first.certificateDER());
    EXPECT_EQ(again.privateKeyData(), first.privateKeyData());
}

TEST(DeviceIdentity, PinIsTheSHA256OfTheSubjectPublicKeyInfo) {
    const DeviceIdentity identity = DeviceIdentity::generate("host");
    const Bytes spki = derSubjectPublicKeyInfo(identity.privateKey());
    // 91 is a 26-byte header followed by the 65-byte uncompressed point.
    ASSERT_EQ(spki.size(), 91u);
    EXPECT_EQ(identity.pin(), KeyPin::validated(SystemPairingCrypto{}.sha256(spki)));
    EXPECT_EQ(DeviceIdentity::pin(identity.certificate()), identity.pin());
}

TEST(DeviceIdentity, DerivesThePublicKeyOfAStoredScalar) {
    // The scalar 1 has the curve's generator as its public key.
    Bytes one(32, 0);
    // The scalar is big-endian, so the value 1 sits in the last byte.
    one[31] = 1;
    const DeviceIdentity identity(one, "host");
    // An uncompressed point is the byte 04, then x and y at 32 bytes each, 65 in all.
    const Bytes generator = hexBytes("04"
                                     "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
                                     "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
    EXPECT_EQ(derSubjectPublicKeyInfo(identity.privateKey()), SelfSignedCertificate::p256SubjectPublicKeyInfo(generator));
    // The export keeps the 31 leading zeros. A minimal-length export would give one byte, which
    // the constructor would then refuse when loading it again.
    EXPECT_EQ(identity.privateKeyData(), one);
    EXPECT_EQ(X509_verify(identity.certificate(), X509_get0_pubkey(identity.certificate())), 1);
}

TEST(DeviceIdentity, RefusesStoredBytesThatAreNoP256Scalar) {
    // Valid scalars run from 1 to the order minus 1, so the order itself is the smallest value
    // that is too large.
    const Bytes order = hexBytes("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
    struct Case {
        const char* name;
        Bytes scalar;
    };
    const Case cases[] = {
        {"31 bytes", Bytes(31, 1)}, {"33 bytes", Bytes(33, 1)}, {"empty", Bytes{}},
        {"zero", Bytes(32, 0)},     {"the group order", order}, {"all ones", Bytes(32, 0xFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = securityFailure([&] { DeviceIdentity(c.scalar, "host"); });
        // rfind with position 0 matches only at the start of the message, which pins the prefix
        // and leaves the detail after the colon free to vary.
        EXPECT_EQ(message.rfind("stored private key is not a P-256 key: ", 0), 0u) << message;
    }
}

TEST(DeviceIdentity, PinOfAPeerCertificateComesFromItsKeyAlone) {
    // A certificate made elsewhere for a P-256 key has the pin of that key.
    const auto p256 = testing::makeTestCredential(TestKeyKind::P256);
    EXPECT_EQ(DeviceIdentity::pin(p256.certificate.get()),
              KeyPin::validated(SystemPairingCrypto{}.sha256(derSubjectPublicKeyInfo(p256.key.get()))));

    // P-384 is an elliptic-curve key too, so the curve has to be checked and not just the key
    // type. An unsuitable key gives no pin rather than an exception.
    for (TestKeyKind kind : {TestKeyKind::RSA2048, TestKeyKind::P384, TestKeyKind::Ed25519}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const auto credential = testing::makeTestCredential(kind);
        EXPECT_EQ(DeviceIdentity::pin(credential.certificate.get()), std::nullopt);
    }
    EXPECT_EQ(DeviceIdentity::pin(nullptr), std::nullopt);
}

} // namespace
} // namespace skarvo
