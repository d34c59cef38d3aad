// SystemPairingCryptoTests.cpp
//
// The OpenSSL-backed crypto against the published SHA-256 (FIPS 180-2) and HMAC-SHA-256
// (RFC 4231) vectors, and the pairing proof built on it.
#include "SecureLink/Crypto/SystemPairingCrypto.hpp"
#include "StreamCore/Identity/PairingProof.hpp"

#include <gtest/gtest.h>

#include <string>

namespace skarvo {
namespace {

// Known answers are fed through SystemPairingCrypto and compared as lower-case hex, first for the
// hash and the keyed hash, then for random bytes and the constant-time comparison. PairingProof is
// checked on top of the same object, so a failure in the HMAC test explains one in the proof
// tests. The helpers here turn text or a repeated byte into the byte strings that the tables use.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
// Round brackets choose the count-and-value constructor; with braces the two numbers would be
// taken as the elements themselves.
Bytes repeated(std::uint8_t byte, std::size_t count) { return Bytes(count, byte); }

// The lengths exercise the padding. The 56-byte text leaves no room in its 64-byte block for the
// end marker and the 8-byte length, so a second block is needed. A million bytes are exactly 15625
// blocks, so the padding fills one of its own.
TEST(SystemPairingCrypto, Sha256MatchesPublishedVectors) {
    const struct {
        const char* name;
        Bytes input;
        const char* digest;
    } cases[] = {
        {"empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", text("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million a", repeated('a', 1'000'000), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    const SystemPairingCrypto crypto;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hexString(crypto.sha256(c.input)), c.digest);
    }
}

TEST(SystemPairingCrypto, HmacSha256MatchesRfc4231) {
    Bytes key4;
    // Gives the 25 bytes 0x01 to 0x19.
    for (std::uint8_t b = 1; b <= 25; ++b)
        key4.push_back(b);
    const struct {
        const char* name;
        Bytes key;
        Bytes message;
        const char* code;
    } cases[] = {
        {"case 1", repeated(0x0b, 20), text("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"case 2: key shorter than the digest", text("Jefe"), text("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"case 3", repeated(0xaa, 20), repeated(0xdd, 50),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"case 4", key4, repeated(0xcd, 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"case 6: key longer than a block", repeated(0xaa, 131),
         text("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"case 7: key and data longer than a block", repeated(0xaa, 131),
         text("This is a test using a larger than block-size key and a larger than block-size data. The key needs to "
              "be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        {"empty key and message", {}, {}, "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    const SystemPairingCrypto crypto;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hexString(crypto.hmacSHA256(c.key, c.message)), c.code);
    }
}

TEST(SystemPairingCrypto, EmptyKeyIsNotMistakenForTheKeptKey) {
    // Successive calls share nothing: an empty key after a non-empty one is still the empty key.
    const SystemPairingCrypto crypto;
    // The result is dropped; the call is there to leave a key behind if anything could be kept.
    // OpenSSL's HMAC_Init_ex takes a null key pointer as "keep the last key", and an empty buffer
    // may well hand over a null pointer.
    crypto.hmacSHA256(text("Jefe"), text("x"));
    EXPECT_EQ(hexString(crypto.hmacSHA256({}, {})),
              "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(SystemPairingCrypto, RandomBytesHaveTheAskedLengthAndVary) {
    const SystemPairingCrypto crypto;
    // A request for nothing is valid and gives an empty result rather than an error.
    EXPECT_TRUE(crypto.randomBytes(0).empty());
    EXPECT_EQ(crypto.randomBytes(16).size(), 16u);
    // Two 32-byte draws coincide with probability 2^-256.
    EXPECT_NE(crypto.randomBytes(32), crypto.randomBytes(32));
}

TEST(SystemPairingCrypto, ConstantTimeEqualComparesLengthAndEveryByte) {
    Bytes full(32, 0x5a);
    Bytes lastDiffers = full;
    // Flips the lowest bit of the last byte, 0x5a to 0x5b, so a comparison that stops early would
    // miss it.
    lastDiffers.back() ^= 0x01;
    Bytes firstDiffers = full;
    firstDiffers.front() ^= 0x80;
    // All 31 bytes agree with the full string, so the length is the only thing that tells them
    // apart.
    const Bytes prefix(full.begin(), full.end() - 1);
    const struct {
        const char* name;
        Bytes lhs;
        Bytes rhs;
        bool equal;
    } cases[] = {
        {"both empty", {}, {}, true},
        {"equal", full, full, true},
        {"prefix of 31 bytes", prefix, full, false},
        {"empty against non-empty", {}, full, false},
        {"last byte differs", full, lastDiffers, false},
        {"first byte differs", firstDiffers, full, false},
    };
    const SystemPairingCrypto crypto;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(crypto.constantTimeEqual(c.lhs, c.rhs), c.equal);
        // The swapped order catches a comparison that runs over the length of one side only: it
        // could accept the prefix one way round and refuse it the other.
        EXPECT_EQ(crypto.constantTimeEqual(c.rhs, c.lhs), c.equal);
    }
}

TEST(PairingProof, IsHmacKeyedWithTheSecretOverTheExporter) {
    const SystemPairingCrypto crypto;
    // The RFC 4231 case 2 vector pins which argument is the key.
    EXPECT_EQ(hexString(PairingProof::make(text("Jefe"), text("what do ya want for nothing?"), crypto)),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // Both ends must use the same label and length to export the same bytes, so changing either
    // value breaks pairing with a peer that still has the old one.
    EXPECT_EQ(PairingProof::exporterLabel, "EXPORTER-skarvo-pairing-v1");
    EXPECT_EQ(PairingProof::exporterByteCount, 32u);
}

TEST(PairingProof, OneFlippedBitOfSecretOrExporterChangesTheProof) {
    const SystemPairingCrypto crypto;
    const Bytes secret = repeated(0x11, 16);
    const Bytes exporter = repeated(0x22, PairingProof::exporterByteCount);
    const Bytes proof = PairingProof::make(secret, exporter, crypto);
    ASSERT_EQ(proof.size(), 32u);
    // The same inputs must give the same proof again, or the inequalities below would prove
    // nothing.
    EXPECT_EQ(PairingProof::make(secret, exporter, crypto), proof);
    // Bit positions must stay below 128, the size of the 16-byte secret. Bit 77 is bit 5 of byte
    // 9, so the mask is 0x20 and the secret's 0x11 becomes 0x31; 127 is the top bit of its last
    // byte.
    for (std::size_t bit : {std::size_t{0}, std::size_t{77}, std::size_t{127}}) {
        SCOPED_TRACE(bit);
        Bytes otherSecret = secret;
        otherSecret[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        Bytes otherExporter = exporter;
        otherExporter[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_NE(PairingProof::make(otherSecret, exporter, crypto), proof);
        EXPECT_NE(PairingProof::make(secret, otherExporter, crypto), proof);
    }
}

} // namespace
} // namespace skarvo
