// RemoteRecordsTests.cpp
//
// Relay endpoints, the remote-peer messages and records with their JSON forms, the stored
// list's operations and the tunnel binding rule.
#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Remote/RemoteBinding.hpp"
#include "StreamCore/Remote/RemoteHostTransportEvent.hpp"
#include "StreamCore/Remote/RemotePeer.hpp"
#include "StreamCore/Remote/RemotePeerRecord.hpp"
#include "StreamCore/Remote/StreamProfile.hpp"
#include "StreamCore/Remote/TunnelPath.hpp"

#include "Support/JsonExpectations.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace skarvo {
namespace {

// 00 01 02 ... 1f
const std::string kCountingHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// fromBytes() gives an empty result for a wrong length. Taking the value straight away is allowed
// here because the length is fixed at 32.
RemoteEndpointID endpoint(std::uint8_t fill) { return *RemoteEndpointID::fromBytes(Bytes(32, fill)); }
KeyPin remotePin(std::uint8_t fill) { return *KeyPin::fromBytes(Bytes(32, fill)); }

// Besides the length rule, this fixes the two texts of an identifier: the full one is lower-case
// hex, the short one the first five bytes as ten digits.
TEST(RemoteEndpointID, IsExactlyThirtyTwoBytes) {
    EXPECT_FALSE(RemoteEndpointID::fromBytes(Bytes(31, 1)));
    EXPECT_FALSE(RemoteEndpointID::fromBytes(Bytes(33, 1)));
    EXPECT_FALSE(RemoteEndpointID::fromBytes(Bytes{}));
    // Each byte equals its index, so a reversed or shifted order would show in the hex text.
    Bytes counting(32);
    for (std::size_t i = 0; i < counting.size(); ++i)
        counting[i] = static_cast<std::uint8_t>(i);
    const auto id = RemoteEndpointID::fromBytes(counting);
    ASSERT_TRUE(id);
    EXPECT_EQ(Bytes(id->bytes().begin(), id->bytes().end()), counting);
    EXPECT_EQ(id->description(), kCountingHex);
    EXPECT_EQ(id->shortText(), "0001020304");
    EXPECT_EQ(endpoint(0xab).shortText(), "ababababab");
}

TEST(RemoteEndpointID, ReadsSixtyFourHexDigitsOfEitherCase) {
    std::string upper = "ABCDEF" + std::string(58, '0');
    std::string lower = "abcdef" + std::string(58, '0');
    std::string mixed = "AbCdEf" + std::string(58, '0');
    const auto fromLower = RemoteEndpointID::fromHex(lower);
    ASSERT_TRUE(fromLower);
    EXPECT_EQ(RemoteEndpointID::fromHex(upper), fromLower);
    EXPECT_EQ(RemoteEndpointID::fromHex(mixed), fromLower);
    // The case of the input is not kept. Equal identifiers therefore have one text, whichever way
    // they were typed.
    EXPECT_EQ(RemoteEndpointID::fromHex(upper)->description(), lower);

    struct Case {
        const char* name;
        std::string text;
    };
    // Apart from the two wrong lengths and the empty text, each row is 64 bytes long, so it passes
    // a length check and must be refused for its characters. The accented letter takes two bytes,
    // which with 62 zeros also makes 64.
    const Case refused[] = {
        {"a g", "g" + std::string(63, '0')},
        {"63 digits", std::string(63, '0')},
        {"65 digits", std::string(65, '0')},
        {"empty", ""},
        {"space", std::string(63, '0') + " "},
        {"sign", "+" + std::string(63, '0')},
        {"0x prefix", "0x" + std::string(62, '0')},
        {"non-ASCII of the same byte length", "\xc3\xa9" + std::string(62, '0')},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(RemoteEndpointID::fromHex(c.text));
    }
}

TEST(RemoteEndpointID, TravelsInJsonAsItsHexText) {
    const RemoteEndpointID id = *RemoteEndpointID::fromHex(kCountingHex);
    EXPECT_EQ(encodeJsonText(id), "\"" + kCountingHex + "\"");
    EXPECT_EQ(decodeJsonText<RemoteEndpointID>("\"" + kCountingHex + "\""), id);

    using C = DecodingError::Category;
    struct Case {
        std::string json;
        C category;
        std::string description; // empty: not checked
    };
    // The first row has valid digits but too few of them, the second has the right length but no
    // valid digit. Both give the same description, whereas a number and a null are refused before
    // the text is looked at.
    const Case cases[] = {
        {"\"" + std::string(62, 'a') + "\"", C::DataCorrupted, "Expected 64 hex digits"},
        {"\"" + std::string(64, 'x') + "\"", C::DataCorrupted, "Expected 64 hex digits"},
        {"42", C::TypeMismatch, "Expected to decode String but found number instead."},
        {"null", C::ValueNotFound, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The identifier is decoded as a member of a RemotePeer so that the error has a path to
        // check.
        testing::expectDecodingFailure<RemotePeer>(R"({"endpointID":)" + c.json + "}", {c.category, "endpointID", c.description});
    }
}

TEST(RemoteEndpointID, EqualIdentifiersHashAlike) {
    std::string ones;
    // Gives 64 digits, the hex form of 32 bytes of 0x01, which is endpoint(1).
    for (int i = 0; i < 32; ++i)
        ones += "01";
    // The third element equals the first but was read from hex instead of bytes. The set ends with
    // two entries only if both equality and hash ignore where the value came from.
    const std::unordered_set<RemoteEndpointID> set{endpoint(1), endpoint(2), *RemoteEndpointID::fromHex(ones)};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_TRUE(set.contains(endpoint(2)));
}

TEST(RemoteRawValues, TravelAsTheirTextsAndRefuseOthers) {
    // These loops run through the lists of all values and check that text and value lead back to
    // each other. They take the text from rawValue() itself, so they would not notice if a text
    // changed.
    for (RemoteAccess access : kAllRemoteAccesses) {
        SCOPED_TRACE(std::string(rawValue(access)));
        EXPECT_EQ(encodeJsonText(access), "\"" + std::string(rawValue(access)) + "\"");
        EXPECT_EQ(decodeJsonText<RemoteAccess>(encodeJsonText(access)), access);
        EXPECT_EQ(remoteAccessFromRawValue(rawValue(access)), access);
    }
    for (StreamProfile profile : kAllStreamProfiles) {
        SCOPED_TRACE(std::string(rawValue(profile)));
        EXPECT_EQ(decodeJsonText<StreamProfile>(encodeJsonText(profile)), profile);
        EXPECT_EQ(streamProfileFromRawValue(rawValue(profile)), profile);
    }
    for (TunnelPath::Kind kind : kAllTunnelPathKinds) {
        SCOPED_TRACE(std::string(rawValue(kind)));
        EXPECT_EQ(decodeJsonText<TunnelPath::Kind>(encodeJsonText(kind)), kind);
        EXPECT_EQ(tunnelPathKindFromRawValue(rawValue(kind)), kind);
    }
    // Spelled out by hand because these texts are part of the JSON form: renaming one would break
    // data already written, although the loops above would still pass.
    EXPECT_EQ(encodeJsonText(RemoteAccess::unsupported), R"("unsupported")");
    EXPECT_EQ(encodeJsonText(StreamProfile::relayed), R"("relayed")");
    EXPECT_EQ(encodeJsonText(TunnelPath::Kind::direct), R"("direct")");
    // An unknown text gives an empty result here, while decoding the same kind of text from JSON
    // throws. Matching is exact: capitals, a shortened word such as "relay" and the empty text are
    // all refused.
    EXPECT_FALSE(remoteAccessFromRawValue("On"));
    EXPECT_FALSE(streamProfileFromRawValue("half"));
    EXPECT_FALSE(tunnelPathKindFromRawValue(""));
    EXPECT_THROW(decodeJsonText<RemoteAccess>(R"("enabled")"), DecodingError);
    EXPECT_THROW(decodeJsonText<StreamProfile>(R"("Full")"), DecodingError);
    EXPECT_THROW(decodeJsonText<TunnelPath::Kind>(R"("relay")"), DecodingError);

    EXPECT_EQ((TunnelPath{TunnelPath::Kind::relayed, 40}), (TunnelPath{TunnelPath::Kind::relayed, 40}));
    // A missing second value differs from any number, so two paths of the same kind are not equal
    // when only one of them has it.
    EXPECT_NE((TunnelPath{TunnelPath::Kind::relayed, 40}), (TunnelPath{TunnelPath::Kind::relayed, std::nullopt}));
}

TEST(RemotePeer, WritesAccessOnlyWhenSetAndReadsItLeniently) {
    const RemotePeer withAccess{endpoint(0xab), RemoteAccess::on};
    const RemotePeer without{endpoint(0xab), std::nullopt};
    const std::string hex(64, 'a');
    const std::string abHex = endpoint(0xab).description();
    // Members are written in alphabetical order, so access comes before endpointID. When access is
    // not set the member is left out, not written as null.
    EXPECT_EQ(encodeJsonText(withAccess), R"({"access":"on","endpointID":")" + abHex + R"("})");
    EXPECT_EQ(encodeJsonText(without), R"({"endpointID":")" + abHex + R"("})");

    struct Case {
        const char* name;
        std::string json;
        RemotePeer expected;
    };
    // On reading, an absent access and a null one mean the same. The order of members does not
    // matter, and an unknown one is skipped.
    const Case cases[] = {
        {"only the endpoint", R"({"endpointID":")" + abHex + R"("})", without},
        {"access null", R"({"endpointID":")" + abHex + R"(","access":null})", without},
        {"access first, unknown member", R"({"access":"unsupported","v":2,"endpointID":")" + abHex + R"("})",
         RemotePeer{endpoint(0xab), RemoteAccess::unsupported}},
        {"upper-case endpoint", R"({"endpointID":")" + std::string(64, 'A') + R"("})", RemotePeer{endpoint(0xaa), {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeJsonText<RemotePeer>(c.json), c.expected);
    }
    // The leniency ends with a value that is present but unknown: it is an error and is not
    // treated as missing. The endpoint has no such freedom and must be there.
    testing::expectDecodingFailure<RemotePeer>(R"({"endpointID":")" + hex + R"(","access":"maybe"})", {DecodingError::Category::DataCorrupted, "access"});
    EXPECT_THROW(decodeJsonText<RemotePeer>(R"({"access":"on"})"), DecodingError);
}

TEST(RemotePeerRecord, HasAGoldenJsonForm) {
    // The pin is 32 zero bytes, that is 256 bits, or 43 characters of six bits each, all written
    // as A. The half second in the date can be held exactly in binary, so the text comes back
    // without rounding.
    const RemotePeerRecord record{remotePin(0), endpoint(0x11), std::nullopt, Date{700000000.5}};
    const std::string pinText(43, 'A');
    const std::string golden = R"({"endpointID":")" + std::string(64, '1') + R"(","learnedAt":700000000.5,"pin":")" +
                               pinText + R"("})";
    EXPECT_EQ(encodeJsonText(record), golden);
    EXPECT_EQ(decodeJsonText<RemotePeerRecord>(golden), record);

    RemotePeerRecord withAccess = record;
    withAccess.access = RemoteAccess::off;
    EXPECT_EQ(decodeJsonText<RemotePeerRecord>(encodeJsonText(withAccess)), withAccess);
    // Reading back what was written would also succeed with another spelling, so the text itself
    // is searched as well.
    EXPECT_NE(encodeJsonText(withAccess).find(R"("access":"off")"), std::string::npos);

    using C = DecodingError::Category;
    struct Case {
        const char* name;
        std::string json;
        C category;
        const char* path;
        const char* description; // empty: not checked
    };
    // A valid endpoint member shared by the rows, so that each of them spoils one other member.
    // The row with the bad endpoint writes its own.
    const std::string ep = R"("endpointID":")" + std::string(64, '1') + R"(")";
    // "AAAA" is valid Base64URL but holds only three bytes, so it fails on the size. The padded
    // pin has the right 43 characters and is refused for the equals sign after them.
    const Case cases[] = {
        {"no learnedAt", "{" + ep + R"(,"pin":")" + pinText + R"("})", C::KeyNotFound, "learnedAt", ""},
        {"pin too short", "{" + ep + R"(,"learnedAt":1,"pin":"AAAA"})", C::DataCorrupted, "pin",
         "Expected 32 bytes as base64url"},
        {"pin padded", "{" + ep + R"(,"learnedAt":1,"pin":")" + pinText + R"(="})", C::DataCorrupted, "pin", ""},
        {"learnedAt text", "{" + ep + R"(,"learnedAt":"yesterday","pin":")" + pinText + R"("})", C::TypeMismatch,
         "learnedAt", ""},
        {"bad endpoint", R"({"endpointID":"00","learnedAt":1,"pin":")" + pinText + R"("})", C::DataCorrupted,
         "endpointID", "Expected 64 hex digits"},
        {"bad access", "{" + ep + R"(,"learnedAt":1,"access":"ON","pin":")" + pinText + R"("})", C::DataCorrupted,
         "access", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::expectDecodingFailure<RemotePeerRecord>(c.json, {c.category, c.path, c.description});
    }
}

// Records are found by pin. A stored one is replaced only if the endpoint or the access differs,
// and the return value tells whether the list changed. A newer date alone is no change.
TEST(RemotePeerRecord, RememberReplacesOnlyWhatChanged) {
    const RemotePeerRecord stored{remotePin(1), endpoint(1), std::nullopt, Date{100}};
    const RemotePeerRecord other{remotePin(2), endpoint(2), std::nullopt, Date{100}};
    // Takes the record by value, so the variants below are changed copies and the original stays
    // as it is.
    auto with = [](RemotePeerRecord record, auto change) {
        change(record);
        return record;
    };
    struct Case {
        const char* name;
        std::vector<RemotePeerRecord> list;
        RemotePeerRecord incoming;
        bool changed;
        std::vector<RemotePeerRecord> after;
    };
    const RemotePeerRecord laterSame = with(stored, [](auto& r) { r.learnedAt = Date{200}; });
    // Built from the record with the later date, so a replacement can be told from the stored one
    // by its date too.
    const RemotePeerRecord accessOn = with(laterSame, [](auto& r) { r.access = RemoteAccess::on; });
    const RemotePeerRecord moved = with(laterSame, [](auto& r) { r.endpointID = endpoint(9); });
    // Has the pin of the stored record but another endpoint. Such a pair in one list shows which
    // of the two entries is used.
    const RemotePeerRecord duplicate = with(stored, [](auto& r) { r.endpointID = endpoint(7); });
    // In the last two rows the order decides. With the stored record first, the incoming one
    // matches it apart from the date and nothing happens. With the duplicate first, its endpoint 7
    // differs from 1, so it is replaced, and the second entry with the same pin is neither updated
    // nor removed.
    const Case cases[] = {
        {"new pin is appended", {other}, stored, true, {other, stored}},
        {"into an empty list", {}, stored, true, {stored}},
        {"only the date differs: unchanged, old date kept", {other, stored}, laterSame, false, {other, stored}},
        {"access absent against on: replaced", {stored, other}, accessOn, true, {accessOn, other}},
        {"access on against absent: replaced", {accessOn}, laterSame, true, {laterSame}},
        {"new endpoint: replaced in place", {other, stored}, moved, true, {other, moved}},
        {"only the first of two with the pin counts", {stored, duplicate}, laterSame, false, {stored, duplicate}},
        {"the first of two is replaced, the second kept", {duplicate, stored}, laterSame, true, {laterSame, stored}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remember() changes the list in place, so it works on a copy of the constant table row.
        std::vector<RemotePeerRecord> list = c.list;
        EXPECT_EQ(remember(list, c.incoming), c.changed);
        EXPECT_EQ(list, c.after);
    }

    const std::vector<RemotePeerRecord> list{other, stored, duplicate};
    // Two entries have this pin, and the first one is returned, in line with the entry remember()
    // compares against.
    EXPECT_EQ(recordFor(list, remotePin(1)), stored);
    EXPECT_EQ(recordFor(list, remotePin(2)), other);
    EXPECT_FALSE(recordFor(list, remotePin(3)));
    EXPECT_FALSE(recordFor({}, remotePin(1)));
}

TEST(RemoteBinding, AdmitsOnlyTheStoredEndpoint) {
    // Access is off on purpose: admission compares the endpoint alone, so neither this value nor a
    // missing one keeps the peer out.
    const RemotePeerRecord record{remotePin(1), endpoint(1), RemoteAccess::off, Date{1}};
    EXPECT_TRUE(RemoteBinding::admits(endpoint(1), record));
    EXPECT_FALSE(RemoteBinding::admits(endpoint(2), record));
    // Without a stored record there is nothing to match, so no endpoint is admitted.
    EXPECT_FALSE(RemoteBinding::admits(endpoint(1), std::nullopt));
    RemotePeerRecord noAccess = record;
    noAccess.access.reset();
    EXPECT_TRUE(RemoteBinding::admits(endpoint(1), noAccess));
}

TEST(RemoteHostTransportEvent, ComparesCaseAndPayload) {
    using Event = RemoteHostTransportEvent;
    // The two Online events share a kind and differ in payload, and the last three share their
    // payload and differ in kind. An equality that looked at just one of the two would fail on one
    // of these groups.
    const Event events[] = {
        {Event::Online{"relay-eu"}}, {Event::Online{}},          {Event::Failed{"no route"}},
        {Event::Refused{endpoint(1)}}, {Event::Opened{endpoint(1)}}, {Event::Closed{endpoint(1)}},
    };
    // Matched to the events by position, so a new event needs its kind at the same index.
    const Event::Kind kinds[] = {Event::Kind::online, Event::Kind::online, Event::Kind::failed,
                                 Event::Kind::refused, Event::Kind::opened, Event::Kind::closed};
    for (std::size_t i = 0; i < std::size(events); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].kind(), kinds[i]);
        // Compares each pair in both directions, 36 comparisons for six events, and only an event
        // with itself may be equal.
        for (std::size_t j = 0; j < std::size(events); ++j)
            EXPECT_EQ(events[i] == events[j], i == j) << j;
    }
    // The table has a single Opened event, so the case of one kind with two different endpoints is
    // checked here.
    EXPECT_NE(Event{Event::Opened{endpoint(1)}}, Event{Event::Opened{endpoint(2)}});
}

} // namespace
} // namespace skarvo
