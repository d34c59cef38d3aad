// FixedLengthBytesTests.cpp
//
// PeerID and KeyPin: exact lengths from bytes, text and JSON, one text per value, equality and
// hashing by bytes, and the decoding failure every peer sees for a malformed identifier.
#include "StreamCore/Identity/KeyPin.hpp"
#include "StreamCore/Identity/PeerID.hpp"
#include "StreamCore/Json/JsonCoding.hpp"

#include "StreamCore/Identity/FakePairingCrypto.hpp"

#include "Support/JsonExpectations.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace skarvo {
namespace {

// Gives consecutive values from first, wrapping after 0xFF. With 16 bytes from 0xF0 the last is
// exactly 0xFF.
Bytes counting(std::size_t count, std::uint8_t first = 0) {
    Bytes out(count);
    for (auto& b : out)
        b = first++;
    return out;
}

TEST(FixedLengthBytes, BytesOfAnyOtherLengthGiveNothing) {
    // Takes each valid length with both its neighbours, plus zero. Since 16 and 32 are both in the
    // list, each type is also offered the other's length.
    for (std::size_t length : {0, 15, 16, 17, 31, 32, 33}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(PeerID::fromBytes(counting(length)).has_value(), length == 16);
        EXPECT_EQ(KeyPin::fromBytes(counting(length)).has_value(), length == 32);
    }
    // validated() is the throwing counterpart of fromBytes(). The 16 bytes refused as a KeyPin
    // would make a valid PeerID.
    EXPECT_THROW(PeerID::validated(counting(15)), std::invalid_argument);
    EXPECT_THROW(KeyPin::validated(counting(16)), std::invalid_argument);
}

TEST(FixedLengthBytes, TextIsUnpaddedBase64URLOfTheBytes) {
    EXPECT_EQ(PeerID::validated(Bytes(16, 0)).description(), std::string(22, 'A'));
    EXPECT_EQ(KeyPin::validated(Bytes(32, 0)).description(), std::string(43, 'A'));
    const PeerID id = PeerID::validated(counting(16, 0xF0));
    // These high bytes bring both '-' and '_' into the text, which the all-zero values above
    // cannot do.
    EXPECT_EQ(id.description(), "8PHy8_T19vf4-fr7_P3-_w");
    EXPECT_EQ(PeerID::fromBase64URL(id.description()), id);
}

// Text must pass two tests: canonical Base64URL and the right byte count. 22 characters hold 132
// bits for 128 used, so the last one has four spare bits. Q is 010000 and sets the lowest bit of
// the last byte, which is valid; B is 000001 and sets only a spare bit, which is refused. "AAAA"
// decodes well but to three bytes.
TEST(FixedLengthBytes, TextIsRefusedUnlessCanonicalAndOfTheRightLength) {
    const struct {
        const char* why;
        std::string text;
        bool peerID;
        bool keyPin;
    } cases[] = {
        {"empty", "", false, false},
        {"sixteen zero bytes", std::string(22, 'A'), true, false},
        {"last byte one", std::string(21, 'A') + "Q", true, false},
        {"leftover bits set", std::string(21, 'A') + "B", false, false},
        {"thirty-two zero bytes", std::string(43, 'A'), false, true},
        {"thirty-two bytes, leftover bits set", std::string(42, 'A') + "B", false, false},
        {"padded", std::string(22, 'A') + "==", false, false},
        {"three bytes", "AAAA", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(PeerID::fromBase64URL(c.text).has_value(), c.peerID);
        EXPECT_EQ(KeyPin::fromBase64URL(c.text).has_value(), c.keyPin);
    }
}

TEST(FixedLengthBytes, EqualBytesAreEqualAndHashAlike) {
    const PeerID a = PeerID::validated(counting(16));
    // Built through the other factory on purpose: equality and hash depend on the bytes, not on
    // how the value was made.
    const PeerID b = *PeerID::fromBytes(counting(16));
    const PeerID c = PeerID::validated(counting(16, 1));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(std::hash<PeerID>{}(a), std::hash<PeerID>{}(b));
    // a and b collapse into one entry, which needs the hash and the equality to agree.
    const std::unordered_set<PeerID> ids{a, b, c};
    EXPECT_EQ(ids.size(), 2u);
    const std::unordered_set<KeyPin> pins{KeyPin::validated(counting(32)), KeyPin::validated(counting(32))};
    EXPECT_EQ(pins.size(), 1u);
}

TEST(FixedLengthBytes, ValuesComeFromTheCrypto) {
    const FakePairingCrypto crypto(7);
    // The fake counts up from its seed, so the first 16 random bytes are 7 to 22.
    EXPECT_EQ(PeerID::random(crypto), PeerID::validated(counting(16, 7)));
    // Every draw advances the fake's counter, so two IDs in a row differ although the crypto
    // object is const.
    EXPECT_NE(PeerID::random(crypto), PeerID::random(crypto));
    const Bytes spki = {0x30, 0x59, 0x30, 0x13};
    // The pin is the SHA-256 digest of the encoded key bytes, taken whole; its 32 bytes are just
    // the length a KeyPin requires.
    EXPECT_EQ(KeyPin::fromSubjectPublicKeyInfo(spki, crypto), KeyPin::validated(crypto.sha256(spki)));
    EXPECT_EQ(crypto.lastHashed, spki);
}

// A record holding identifiers, to see the coding path of a failure inside it.
struct FixedBytesHolder {
    PeerID id;
    std::vector<KeyPin> pins;
    bool operator==(const FixedBytesHolder&) const = default;
};
// Found by argument-dependent lookup from the JSON coder, together with fromJson below. The keys
// must match in both, or the round trip fails.
void toJson(JsonOut& out, const FixedBytesHolder& v) {
    out.encode("id", v.id);
    out.encode("pins", v.pins);
}
void fromJson(const JsonIn& in, FixedBytesHolder& v) {
    v.id = in.decode<PeerID>("id");
    v.pins = in.decode<std::vector<KeyPin>>("pins");
}

TEST(FixedLengthBytes, JsonFormIsOneStringAndRoundTrips) {
    const FixedBytesHolder holder{PeerID::validated(counting(16, 0xF0)), {KeyPin::validated(Bytes(32, 0))}};
    const std::string text = encodeJsonText(holder);
    EXPECT_EQ(text, R"({"id":"8PHy8_T19vf4-fr7_P3-_w","pins":["AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"]})");
    EXPECT_EQ(decodeJsonText<FixedBytesHolder>(text), holder);
    // An identifier is also a complete JSON document by itself, a bare string without a wrapping
    // object.
    EXPECT_EQ(decodeJsonText<PeerID>("\"8PHy8_T19vf4-fr7_P3-_w\""), holder.id);
}

// Bad text of any sort reports the expected byte count at its path, while an absent key, a null
// and a number each keep their own category. In "pins.Index 1" the index counts from zero: the
// first pin is valid and the second is the short one.
TEST(FixedLengthBytes, JsonFailuresNameTheLengthAndPath) {
    using C = DecodingError::Category;
    const std::string pin = "\"" + std::string(43, 'A') + "\"";
    const std::string id = "\"" + std::string(22, 'A') + "\"";
    const struct {
        const char* why;
        std::string text;
        C category;
        std::string path;
        std::string description; // empty: not checked
    } cases[] = {
        {"three bytes as a peer ID", R"({"id":"AAAA","pins":[]})", C::DataCorrupted, "id",
         "Expected 16 bytes as base64url"},
        {"three bytes as a key pin", R"({"id":)" + id + R"(,"pins":[)" + pin + R"(,"AAAA"]})", C::DataCorrupted,
         "pins.Index 1", "Expected 32 bytes as base64url"},
        {"a key pin as a peer ID", R"({"id":)" + pin + R"(,"pins":[]})", C::DataCorrupted, "id",
         "Expected 16 bytes as base64url"},
        {"padded standard Base64", R"({"id":"AAAAAAAAAAAAAAAAAAAAAA==","pins":[]})", C::DataCorrupted, "id",
         "Expected 16 bytes as base64url"},
        {"missing", R"({"pins":[]})", C::KeyNotFound, "id", ""},
        {"null", R"({"id":null,"pins":[]})", C::ValueNotFound, "id", ""},
        {"a number", R"({"id":16,"pins":[]})", C::TypeMismatch, "id", "Expected to decode String but found number instead."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        testing::expectDecodingFailure<FixedBytesHolder>(c.text, {c.category, c.path, c.description});
    }
}

} // namespace
} // namespace skarvo
