// HostErrorTests.cpp
//
// Host errors, pairing failures and pairing requests in their JSON forms, with the one-case
// rule, the identifier and proof checks, and the failure as a thrown and compared value.
#include "StreamCore/Messages/HostError.hpp"
#include "StreamCore/Messages/PairingRequest.hpp"

#include "Support/JsonExpectations.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace skarvo {
namespace {

using testing::DecodingFailure;
using testing::expectDecodes;
using testing::expectDecodingFailure;
using testing::expectEncodes;
using C = DecodingError::Category;

TEST(HostError, EveryCaseHasItsJsonForm) {
    // The factory for versionMismatch takes the host's version first and the client's second, so
    // swapped arguments would show up as swapped numbers in the JSON.
    const struct {
        HostError error;
        const char* json;
    } cases[] = {
        {HostError::versionMismatch(15, 10), R"({"versionMismatch":{"host":15,"client":10}})"},
        {HostError::notPaired(), R"({"notPaired":{}})"},
        {HostError::pairing(PairingFailure::wrongProof()), R"({"pairing":{"_0":{"wrongProof":{}}}})"},
        {HostError::pairing(PairingFailure::deviceIDTaken()), R"({"pairing":{"_0":{"deviceIDTaken":{}}}})"},
        {HostError::unexpectedMessage(), R"({"unexpectedMessage":{}})"},
        {HostError::windowListFailed(), R"({"windowListFailed":{}})"},
        {HostError::windowGone(), R"({"windowGone":{}})"},
        {HostError::streamFailed(), R"({"streamFailed":{}})"},
        {HostError::replaced(), R"({"replaced":{}})"},
        {HostError::mediaKeysNotPermitted(), R"({"mediaKeysNotPermitted":{}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        expectEncodes(c.error, c.json);
    }
    // Unknown members are ignored both inside a case's body and beside the case itself, even when
    // the case carries no payload.
    expectDecodes(R"({"windowGone":{"why":"closed"},"future":{}})", HostError::windowGone());
    // Members are matched by name, not position: client comes first in the text, yet 15 is still
    // the host's version.
    expectDecodes(R"({"versionMismatch":{"client":16,"extra":0,"host":15}})", HostError::versionMismatch(15, 16));
    // The same tolerance reaches the nested failure, whose own body may hold members this side
    // does not know.
    expectDecodes(R"({"pairing":{"_0":{"expired":{"detail":1}}}})", HostError::pairing(PairingFailure::expired()));
}

TEST(HostError, DecodingFailures) {
    // Shared by every row with no known case or with two, at the top level and inside pairing
    // alike.
    const std::string kInvalid = DecodingError::kInvalidNumberOfKeys;
    const struct {
        const char* why;
        const char* text;
        // A nested failure is reported at the level where it occurs, so two failures inside
        // pairing give the path pairing._0 and not an empty one. An error known only to a newer
        // host fails to decode; it is not mapped to some general case. A version of 15.5 counts as
        // corrupted data, since it is a number but not a whole one.
        DecodingFailure failure;
    } cases[] = {
        {"two cases", R"({"notPaired":{},"replaced":{}})", {C::TypeMismatch, "", kInvalid}},
        {"no case", R"({})", {C::TypeMismatch, "", kInvalid}},
        {"unknown case only", R"({"tooBusy":{}})", {C::TypeMismatch, "", kInvalid}},
        {"payload-free case holding null", R"({"windowGone":null})", {C::ValueNotFound, "windowGone"}},
        {"payload-free case holding true", R"({"windowGone":true})", {C::TypeMismatch, "windowGone"}},
        {"client missing", R"({"versionMismatch":{"host":15}})", {C::KeyNotFound, "versionMismatch.client"}},
        {"host null", R"({"versionMismatch":{"host":null,"client":1}})", {C::ValueNotFound, "versionMismatch.host"}},
        {"host fractional", R"({"versionMismatch":{"host":15.5,"client":1}})", {C::DataCorrupted, "versionMismatch.host"}},
        {"pairing without payload", R"({"pairing":{}})", {C::KeyNotFound, "pairing._0"}},
        {"pairing with two failures", R"({"pairing":{"_0":{"expired":{},"wrongProof":{}}}})",
         {C::TypeMismatch, "pairing._0", kInvalid}},
        {"pairing with an unknown failure", R"({"pairing":{"_0":{"tooLate":{}}}})", {C::TypeMismatch, "pairing._0", kInvalid}},
        {"pairing failure as a string", R"({"pairing":{"_0":"expired"}})", {C::TypeMismatch, "pairing._0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expectDecodingFailure<HostError>(c.text, c.failure);
    }
}

TEST(PairingFailure, IsAComparableHashableThrowableValue) {
    const std::string kInvalid = DecodingError::kInvalidNumberOfKeys;
    expectEncodes(PairingFailure::expired(), R"({"expired":{}})");
    expectEncodes(PairingFailure::windowClosed(), R"({"windowClosed":{}})");
    expectEncodes(PairingFailure::storageFailed(), R"({"storageFailed":{}})");
    // No case, two cases and an unknown case all end in the same failure, because exactly one
    // known case has to be present.
    for (const char* text : {R"({})", R"({"expired":{},"wrongProof":{}})", R"({"late":{}})"}) {
        SCOPED_TRACE(text);
        expectDecodingFailure<PairingFailure>(text, {C::TypeMismatch, "", kInvalid});
    }
    // Even a case without payload must hold an object, and the path then names the case whose
    // value was wrong.
    expectDecodingFailure<PairingFailure>(R"({"expired":[]})", {C::TypeMismatch, "expired"});

    // Neither pair is in alphabetical order, so the ranking does not come from the names.
    EXPECT_LT(PairingFailure::windowClosed(), PairingFailure::expired());
    EXPECT_LT(PairingFailure::storageFailed(), PairingFailure::deviceIDTaken());
    // Needs a hash that agrees with equality: the two expired values must collapse into one, which
    // leaves two entries of the three given.
    const std::unordered_set<PairingFailure> failures{PairingFailure::expired(), PairingFailure::expired(),
                                                      PairingFailure::wrongProof()};
    EXPECT_EQ(failures.size(), 2u);
    // Catching by reference to std::exception keeps the thrown object whole, so the cast below can
    // recover the concrete type and its kind. Catching by value would slice it down to the base.
    try {
        throw PairingFailure::wrongProof();
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("proof"), std::string::npos) << error.what();
        const auto* failure = dynamic_cast<const PairingFailure*>(&error);
        // Fatal, because the next line dereferences the pointer.
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->kind(), PairingFailure::Kind::wrongProof);
    }
    // Equality looks into the payload: the same case with another failure, or with another client
    // version, is a different error.
    EXPECT_NE(HostError::pairing(PairingFailure::expired()), HostError::pairing(PairingFailure::wrongProof()));
    EXPECT_NE(HostError::versionMismatch(15, 10), HostError::versionMismatch(15, 11));
}

class PairingRequestJson : public ::testing::Test {
protected:
    // Sixteen bytes, the length a device ID must have. The values repeat so that the expected text
    // can be worked out by hand.
    const PeerID deviceID = PeerID::validated(Bytes(16, 0xAB));
    const Bytes proof = Bytes(32, 0xFF);
    // Three AB bytes make the four characters q6ur. Fifteen bytes give five such groups and the
    // last byte gives qw, 22 characters in all, with no padding because device IDs use base64url.
    const std::string idText = "q6urq6urq6urq6urq6urqw";
    // The proof uses standard Base64 instead, with / in its alphabet and padding kept: 32 bytes
    // take 43 characters and one =. The final pair of FF bytes is what produces //8=.
    const std::string proofText = "//////////////////////////////////////////8=";
    // Builds a fresh value on each call, so a test can alter its copy without affecting the next
    // comparison.
    PairingRequest request() const { return {14, deviceID, "Ann's phone", proof}; }
};

TEST_F(PairingRequestJson, RoundTripsWithItsGoldenForm) {
    expectEncodes(request(), R"({"protocolVersion":14,"deviceID":")" + idText + R"(","name":"Ann's phone","proof":")" +
                                 proofText + R"("})");
    // The members come in another order with an unknown one among them, and the result must still
    // equal the same request.
    expectDecodes(R"({"proof":")" + proofText + R"(","name":"Ann's phone","extra":[1,2],"deviceID":")" + idText +
                      R"(","protocolVersion":14})",
                  request());
    // The handshake judges the values: an empty proof and an old version still decode.
    expectDecodes(R"({"protocolVersion":3,"deviceID":")" + idText + R"(","name":"","proof":""})",
                  PairingRequest{3, deviceID, "", {}});
}

TEST_F(PairingRequestJson, DecodingFailures) {
    // This fragment and the next hold valid members without braces or outer commas, so each row
    // can break one member and keep the others sound. The failure then has a single possible
    // cause.
    const std::string id = R"("deviceID":")" + idText + R"(")";
    const std::string rest = R"("name":"n","proof":")" + proofText + R"(")";
    // The two encodings are not interchangeable. "_w" is the byte FF in base64url and is refused
    // as a proof, while the correct device ID with == appended is refused as an ID. "AAAA"
    // decodes, but to three bytes instead of sixteen.
    const struct {
        const char* why;
        std::string text;
        DecodingFailure failure;
    } cases[] = {
        {"proof missing", R"({"protocolVersion":14,)" + id + R"(,"name":"n"})", {C::KeyNotFound, "proof"}},
        {"proof not Base64", R"({"protocolVersion":14,)" + id + R"(,"name":"n","proof":"not base64!"})",
         {C::DataCorrupted, "proof"}},
        {"proof in base64url", R"({"protocolVersion":14,)" + id + R"(,"name":"n","proof":"_w"})",
         {C::DataCorrupted, "proof"}},
        {"proof null", R"({"protocolVersion":14,)" + id + R"(,"name":"n","proof":null})", {C::ValueNotFound, "proof"}},
        {"device ID of three bytes", R"({"protocolVersion":14,"deviceID":"AAAA",)" + rest + "}",
         {C::DataCorrupted, "deviceID", "Expected 16 bytes as base64url"}},
        {"device ID in standard Base64", R"({"protocolVersion":14,"deviceID":"q6urq6urq6urq6urq6urqw==",)" + rest + "}",
         {C::DataCorrupted, "deviceID", "Expected 16 bytes as base64url"}},
        {"device ID missing", R"({"protocolVersion":14,)" + rest + "}", {C::KeyNotFound, "deviceID"}},
        {"device ID a number", R"({"protocolVersion":14,"deviceID":1,)" + rest + "}", {C::TypeMismatch, "deviceID"}},
        {"version missing", "{" + id + "," + rest + "}", {C::KeyNotFound, "protocolVersion"}},
        {"version a string", R"({"protocolVersion":"14",)" + id + "," + rest + "}", {C::TypeMismatch, "protocolVersion"}},
        {"name null", R"({"protocolVersion":14,)" + id + R"(,"name":null,"proof":""})", {C::ValueNotFound, "name"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expectDecodingFailure<PairingRequest>(c.text, c.failure);
    }
}

TEST_F(PairingRequestJson, EqualityComparesEveryField) {
    // Names compare by canonical equivalence: e followed by the combining mark CC 88 equals the
    // single character C3 AB, although the bytes and lengths differ.
    PairingRequest decomposed = request();
    decomposed.name = "Zoe\xCC\x88";
    PairingRequest composed = request();
    composed.name = "Zo\xC3\xAB";
    EXPECT_EQ(decomposed, composed);
    PairingRequest otherProof = request();
    // Flips the lowest bit of the last byte, FF to FE, so a comparison that stopped early or
    // looked at the length alone would be caught.
    otherProof.proof.back() ^= 1;
    EXPECT_NE(otherProof, request());
    PairingRequest otherID = request();
    otherID.deviceID = PeerID::validated(Bytes(16, 0));
    EXPECT_NE(otherID, request());
    PairingRequest otherVersion = request();
    // Moves the version from 14 to 15 and leaves the rest untouched, so the inequality can come
    // from this field alone.
    otherVersion.protocolVersion = 15;
    EXPECT_NE(otherVersion, request());
}

} // namespace
} // namespace skarvo
