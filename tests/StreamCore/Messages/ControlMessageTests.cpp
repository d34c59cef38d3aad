// ControlMessageTests.cpp
//
// The control message's JSON form in both directions for every kind, the failures a peer's
// malformed or newer messages meet, and the equality the handshakes and sessions rely on.
#include "StreamCore/Messages/ControlMessage.hpp"

#include "StreamCore/Handshake/ControlMessageSamples.hpp"
#include "StreamCore/Json/JsonCoding.hpp"
#include "Support/JsonExpectations.hpp"
#include "StreamCore/Messages/Spike.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace skarvo {
namespace {

using testing::controlMessageSamples;
using testing::DecodingFailure;
using testing::expectDecodingFailure;
using C = DecodingError::Category;
using Kind = ControlMessage::Kind;

// The same JSON value written with every object's members in reverse order and an unknown
// member first in each, as a newer or differently built peer may write it.
std::string shuffledWithUnknownMembers(const Json& value) {
    // The text is assembled by hand so that the member order is fixed here rather than by the Json
    // type's own ordering. For example, {"a":1,"b":2} becomes
    // {"zUnknownMember":{"x":[1,null]},"b":2,"a":1}.
    if (value.is_object()) {
        // Starting with the unknown member means the object is never empty, so each real member
        // below can be preceded by a comma without a first-member check. An empty body such as
        // that of listWindows gains a member too.
        std::string text = R"({"zUnknownMember":{"x":[1,null]})";
        std::vector<std::string> keys;
        for (const auto& [key, member] : value.items())
            keys.push_back(key);
        // Dumping the key through Json quotes and escapes it. The recursion applies the same
        // reversal and the same unknown member to objects at any depth.
        for (auto key = keys.rbegin(); key != keys.rend(); ++key)
            text += "," + Json(*key).dump() + ":" + shuffledWithUnknownMembers(value.at(*key));
        return text + "}";
    }
    // Elements keep their order, because position in an array is part of the value. Objects inside
    // the array are still shuffled.
    if (value.is_array()) {
        std::string text = "[";
        for (std::size_t i = 0; i < value.size(); ++i)
            text += (i ? "," : "") + shuffledWithUnknownMembers(value[i]);
        return text + "]";
    }
    // Numbers, strings, booleans and null hold no members to reorder, so they are written as they
    // are and end the recursion.
    return value.dump();
}

// Ties four things to one index: sample i, allCases[i], the enumerator's numeric value and the
// JSON name. Inserting or moving a kind means changing the samples and the enumeration together,
// or the indexes drift apart from that point on.
TEST(ControlMessage, EveryKindHasItsNameAndPositionInOrder) {
    const auto samples = controlMessageSamples();
    // Must stop the test on a mismatch, since the loop runs to samples.size() and uses the same
    // index into allCases.
    ASSERT_EQ(samples.size(), ControlMessage::kindCount);
    // The literal pins the number of kinds independently of kindCount, so adding one needs a
    // deliberate change here and in the distinct-name check below.
    ASSERT_EQ(ControlMessage::allCases.size(), 43u);
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(samples[i].json);
        const Kind kind = samples[i].message.kind();
        EXPECT_EQ(kind, ControlMessage::allCases[i]);
        EXPECT_EQ(static_cast<std::size_t>(kind), i);
        // The JSON member is the kind's name.
        const Json golden = parseJson(samples[i].json);
        // One member is the whole shape of a message, and the check has to be fatal because
        // begin() on an empty object has no key to read.
        ASSERT_EQ(golden.size(), 1u);
        EXPECT_EQ(golden.begin().key(), toString(kind));
        // The set stores views and copies no characters, so the names that toString yields must
        // outlive the loop.
        names.insert(toString(kind));
    }
    // A set drops duplicates, so two kinds sharing a name would leave 42 entries or fewer.
    EXPECT_EQ(names.size(), 43u) << "names are distinct";
    EXPECT_EQ(toString(Kind::hello), "hello");
    EXPECT_EQ(toString(Kind::appListRequest), "appListRequest");
    EXPECT_EQ(toString(Kind::streamProfile), "streamProfile");
}

TEST(ControlMessage, EveryKindEncodesToItsGoldenTextAndDecodesBack) {
    for (const auto& sample : controlMessageSamples()) {
        SCOPED_TRACE(sample.json);
        const std::string text = encodeJsonText(sample.message);
        // Comparing parsed values leaves whitespace and member order out of the golden check. The
        // next expectation pins the exact text instead, by requiring that parsing and dumping it
        // again changes nothing.
        EXPECT_EQ(parseJson(text), parseJson(sample.json)) << text;
        EXPECT_EQ(text, dumpJson(parseJson(text))) << "compact output";
        // Both texts are decoded: the golden one stands for what a peer sends, the encoded one
        // shows that this side can read its own output.
        testing::expectDecodes(sample.json, sample.message);
        testing::expectDecodes(text, sample.message);
    }
}

TEST(ControlMessage, ReadersAcceptMembersInAnyOrderBesideUnknownOnes) {
    for (const auto& sample : controlMessageSamples()) {
        // The top level is shuffled as well, so the reader meets an unknown member before the
        // kind's own and must still find exactly one kind it knows.
        const std::string shuffled = shuffledWithUnknownMembers(parseJson(sample.json));
        SCOPED_TRACE(shuffled);
        testing::expectDecodes(shuffled, sample.message);
    }
}

// Three body shapes exist: an empty object, labelled members such as ping's id and clientNanos,
// and a lone "_0" that wraps a single value, as in {"startStream":{"_0":{...}}}.
TEST(ControlMessage, BodiesAreEmptyObjectsOrHoldOnlyUnderscoreZeroForSingleValues) {
    const std::set<Kind> payloadFree{Kind::listWindows, Kind::stopStream, Kind::requestKeyframe, Kind::appListRequest};
    // A kind missing from both sets is held to the "_0" shape, so a new kind with an empty or
    // labelled body has to be added to one of them.
    const std::set<Kind> labelled{Kind::hello, Kind::welcome, Kind::ping, Kind::pong, Kind::activateWindow,
                                  Kind::launchApp, Kind::clipboardRequest};
    for (const auto& sample : controlMessageSamples()) {
        SCOPED_TRACE(sample.json);
        const Json encoded = parseJson(encodeJsonText(sample.message));
        // The reference points into the encoded value, which therefore has to stay a named local
        // for the rest of the iteration.
        const Json& body = encoded.begin().value();
        ASSERT_TRUE(body.is_object());
        const Kind kind = sample.message.kind();
        if (payloadFree.contains(kind)) {
            EXPECT_TRUE(body.empty());
        } else if (!labelled.contains(kind)) {
            EXPECT_EQ(body.size(), 1u);
            EXPECT_TRUE(body.contains("_0"));
        } else {
            // Rules out the wrapper alone. The labels themselves are pinned by the golden texts.
            EXPECT_FALSE(body.contains("_0"));
        }
    }
}

TEST(ControlMessage, FrameCarriesTheTextAndDecodesBack) {
    for (const auto& sample : controlMessageSamples()) {
        SCOPED_TRACE(sample.json);
        // The payload is exactly the JSON bytes, with no header or terminator inside it, which is
        // why decode can take it directly. The frame's kind is what marks it as a control message.
        const Frame frame = sample.message.frame();
        EXPECT_EQ(frame.kind, FrameKind::Control);
        EXPECT_EQ(frame.payload, encodeJsonBytes(sample.message));
        EXPECT_EQ(ControlMessage::decode(frame.payload), sample.message);
    }
}

// inputKindOf follows the first member at each level, "input", then "_0", then the event's name,
// and stops there. It is a shortcut, not a validation: a kind comes back even when the remainder
// of the text would not parse.
TEST(ControlMessage, AnInputEventsKindIsReadFromTheFirstMembersAlone) {
    for (const auto& sample : controlMessageSamples()) {
        SCOPED_TRACE(sample.json);
        // get_if yields null for the other kinds, and for those inputKindOf has to return nullopt
        // instead of a guess.
        const auto* input = std::get_if<ControlMessage::Input>(&sample.message.value);
        EXPECT_EQ(ControlMessage::inputKindOf(encodeJsonBytes(sample.message)),
                  input ? std::optional(input->event.kind()) : std::nullopt);
    }
    // The text event holds a multi-byte character, a quote and a newline, so its payload needs
    // care in JSON while the name in front of it stays readable.
    for (const InputEvent& event : {InputEvent::mouseUp(0.5, 0.5, MouseButton::left), InputEvent::key(4, false, {}),
                                    InputEvent::text("\xE4\xB8\x80\"\n"), InputEvent::shortcut(KeyCombo::character("z", Modifiers::command))}) {
        SCOPED_TRACE(static_cast<int>(event.kind()));
        EXPECT_EQ(ControlMessage::inputKindOf(encodeJsonBytes(ControlMessage{ControlMessage::Input{event}})), event.kind());
    }
    using InputKind = InputEvent::Kind;
    struct Case {
        const char* name;
        std::string text;
        std::optional<InputKind> expected;
    };
    const Case cases[] = {
        {"the rest is never read", R"({"input":{"_0":{"text":{"_0":)" + std::string(100, '['), InputKind::text},
        {"escaped names", R"({"\u0069nput":{"\u005f0":{"mouse\u0055p":{}}}})", InputKind::mouseUp},
        {"white space between", " \n{ \"input\" :\t{\"_0\" : {\"key\":{}}}}", InputKind::key},
        {"an unknown member first", R"({"input":{"x":1,"_0":{"text":{"_0":"a"}}}})", std::nullopt},
        {"an unknown event", R"({"input":{"_0":{"texts":{"_0":"a"}}}})", std::nullopt},
        {"another kind of message", R"({"ping":{"_0":{"text":{}}}})", std::nullopt},
        {"a value that is no object", R"({"input":{"_0":"text"}})", std::nullopt},
        {"an empty object", "{}", std::nullopt},
        {"an array", R"(["input"])", std::nullopt},
        {"not JSON", "input", std::nullopt},
        {"nothing", "", std::nullopt},
        {"cut inside a name", R"({"input":{"_0":{"te)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ControlMessage::inputKindOf(Bytes(c.text.begin(), c.text.end())), c.expected);
    }
}

TEST(ControlMessage, LenientReadsOfKnownKinds) {
    struct Case {
        const char* name;
        const char* text;
        ControlMessage expected;
    };
    // Unknown kinds are skipped whatever they hold, null included, as long as one known kind
    // remains. The numeric rows sit on the upper limits: 4294967295 is 2^32-1 and
    // 18446744073709551615 is 2^64-1. The failure table in the next test goes one past each of
    // them.
    const Case cases[] = {
        {"payload-free kind with members inside", R"({"listWindows":{"x":1}})", {ControlMessage::ListWindows{}}},
        {"unknown kind beside a known one", R"({"futureKind":{"a":1},"ping":{"id":1,"clientNanos":2}})",
         {ControlMessage::Ping{1, 2}}},
        {"unknown kind holding null beside a known one", R"({"ping":{"id":1,"clientNanos":2},"futureKind":null})",
         {ControlMessage::Ping{1, 2}}},
        {"largest window ID", R"({"activateWindow":{"windowID":4294967295}})",
         {ControlMessage::ActivateWindow{4294967295u}}},
        {"largest uint64", R"({"ping":{"id":4294967295,"clientNanos":18446744073709551615}})",
         {ControlMessage::Ping{4294967295u, std::numeric_limits<std::uint64_t>::max()}}},
        {"empty list of icons", R"({"appIconRequest":{"_0":[]}})", {ControlMessage::AppIconRequest{}}},
        {"whitespace around the text", " \n{\"stopStream\" : { } }\n", {ControlMessage::StopStream{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::expectDecodes(c.text, c.expected);
    }
}

TEST(ControlMessage, MalformedMessagesFailWithCategoryPathAndDescription) {
    // The same description serves no known kind and more than one, because unknown names are not
    // counted: {"futureKind":{}} fails just as {} does.
    const std::string invalidKeys = DecodingError::kInvalidNumberOfKeys;
    // A well-formed device ID is spliced into the proof row, so the bad proof is the one thing
    // left in that text to fail on.
    const std::string peer = testing::samplePeerID().description();
    struct Case {
        const char* name;
        std::string text;
        // Holds the category, then the coding path joined with dots, then a description where the
        // row gives one. An empty path is the top level, and an array element appears as "Index
        // 0".
        DecodingFailure failure;
    };
    // The categories split by cause: KeyNotFound for an absent member, ValueNotFound for null,
    // TypeMismatch for the wrong JSON type, and DataCorrupted for a right type with an
    // unacceptable value. So codec 3 is corrupted but codec "hevc" is a mismatch. Limits are
    // tested one past the end: 4294967296 for uint32, 65536 for uint16, 9223372036854775808 for
    // int64. "AAAA" is valid Base64 but gives three bytes, too few for a device ID.
    const Case cases[] = {
        {"empty object", "{}", {C::TypeMismatch, "", invalidKeys}},
        {"two kinds", R"({"ping":{"id":1,"clientNanos":2},"pong":{"id":1,"clientNanos":2,"hostNanos":3}})",
         {C::TypeMismatch, "", invalidKeys}},
        {"only an unknown kind", R"({"futureKind":{}})", {C::TypeMismatch, "", invalidKeys}},
        {"kind names are case-sensitive", R"({"Ping":{"id":1,"clientNanos":2}})", {C::TypeMismatch, "", invalidKeys}},
        {"top level is an array", R"([{"listWindows":{}}])", {C::TypeMismatch, ""}},
        {"top level is a string", R"("listWindows")", {C::TypeMismatch, ""}},
        {"top level is null", "null", {C::ValueNotFound, ""}},
        {"not JSON", R"({"ping":)", {C::DataCorrupted, ""}},
        {"payload-free kind holding null", R"({"listWindows":null})", {C::ValueNotFound, "listWindows"}},
        {"payload-free kind holding an array", R"({"stopStream":[]})", {C::TypeMismatch, "stopStream"}},
        {"payload-free kind holding a bool", R"({"appListRequest":true})", {C::TypeMismatch, "appListRequest"}},
        {"labelled value missing", R"({"hello":{"protocolVersion":15}})",
         {C::KeyNotFound, "hello.name", R"(No value associated with key "name".)"}},
        {"labelled value null", R"({"hello":{"protocolVersion":15,"name":null}})", {C::ValueNotFound, "hello.name"}},
        {"text of the wrong type", R"({"launchApp":{"bundleID":7}})", {C::TypeMismatch, "launchApp.bundleID"}},
        {"bool of the wrong type", R"({"clipboardRequest":{"includeConcealed":"yes"}})",
         {C::TypeMismatch, "clipboardRequest.includeConcealed"}},
        {"window ID above uint32", R"({"activateWindow":{"windowID":4294967296}})",
         {C::DataCorrupted, "activateWindow.windowID", "Parsed JSON number <4294967296> does not fit in UInt32."}},
        {"negative window ID", R"({"activateWindow":{"windowID":-1}})", {C::DataCorrupted, "activateWindow.windowID"}},
        {"fractional ping id", R"({"ping":{"id":1.5,"clientNanos":2}})", {C::DataCorrupted, "ping.id"}},
        {"nanos above uint64", R"({"ping":{"id":1,"clientNanos":18446744073709551616}})",
         {C::DataCorrupted, "ping.clientNanos"}},
        {"version above int64", R"({"hello":{"protocolVersion":9223372036854775808,"name":"a"}})",
         {C::DataCorrupted, "hello.protocolVersion"}},
        {"single value missing", R"({"startStream":{}})", {C::KeyNotFound, "startStream._0"}},
        {"single value null", R"({"streamEnded":{"_0":null}})", {C::ValueNotFound, "streamEnded._0"}},
        {"unknown codec number", R"({"startStream":{"_0":{"windowID":1,"fps":30,"bitrateKbps":1000,"codec":3}}})",
         {C::DataCorrupted, "startStream._0.codec"}},
        {"codec as text", R"({"startStream":{"_0":{"windowID":1,"fps":30,"bitrateKbps":1000,"codec":"hevc"}}})",
         {C::TypeMismatch, "startStream._0.codec"}},
        {"unknown raw string", R"({"windowCommand":{"_0":"explode"}})", {C::DataCorrupted, "windowCommand._0"}},
        {"raw strings are case-sensitive", R"({"streamEnded":{"_0":"WindowClosed"}})",
         {C::DataCorrupted, "streamEnded._0"}},
        {"key usage above uint16", R"({"input":{"_0":{"key":{"usage":65536,"down":true,"modifiers":0}}}})",
         {C::DataCorrupted, "input._0.key.usage"}},
        {"input without a case", R"({"input":{"_0":{}}})", {C::TypeMismatch, "input._0", invalidKeys}},
        {"error without a case", R"({"error":{"_0":{"someFutureError":{}}}})", {C::TypeMismatch, "error._0", invalidKeys}},
        {"window list element incomplete", R"({"windowList":{"_0":[{"id":1,"title":"a","appName":"b","width":1}]}})",
         {C::KeyNotFound, "windowList._0.Index 0.height"}},
        {"window list not an array", R"({"windowList":{"_0":{}}})", {C::TypeMismatch, "windowList._0"}},
        {"proof not Base64",
         R"({"pairRequest":{"_0":{"protocolVersion":15,"deviceID":")" + peer + R"(","name":"a","proof":"abc"}}})",
         {C::DataCorrupted, "pairRequest._0.proof"}},
        {"device ID too short", R"({"pairRequest":{"_0":{"protocolVersion":15,"deviceID":"AAAA","name":"a","proof":""}}})",
         {C::DataCorrupted, "pairRequest._0.deviceID"}},
        {"endpoint of 62 digits",
         R"({"remotePeer":{"_0":{"endpointID":"00112233445566778899aabbccddeeff00112233445566778899aabbccddee"}}})",
         {C::DataCorrupted, "remotePeer._0.endpointID", "Expected 64 hex digits"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The target type is spelled out because nothing in the JSON text lets the compiler deduce
        // it.
        expectDecodingFailure<ControlMessage>(c.text, c.failure);
    }
}

// A double holds 53 significant bits, so passing 2^64-1 through one would give
// 18446744073709551616. The digits survive only if the value stays an integer in both directions.
TEST(ControlMessage, LargestUInt64RoundTripsWithTheSameDigits) {
    const std::string text = R"({"ping":{"id":4294967295,"clientNanos":18446744073709551615}})";
    const ControlMessage message = decodeJsonText<ControlMessage>(text);
    const auto& ping = std::get<ControlMessage::Ping>(message.value);
    EXPECT_EQ(ping.clientNanos, std::numeric_limits<std::uint64_t>::max());
    const std::string encoded = encodeJsonText(message);
    // The leading colon anchors the digits to the start of a value, so a quoted number or the tail
    // of a longer one would not match. It also relies on the compact form, which has no space
    // after the colon.
    EXPECT_NE(encoded.find(":18446744073709551615"), std::string::npos) << encoded;
    EXPECT_NE(encoded.find(":4294967295"), std::string::npos) << encoded;
}

// JSON has no notation for NaN or infinity, so encoding must throw instead of writing something
// the peer would misread.
TEST(ControlMessage, NonFiniteDoublesFailToEncodeWithTheirPath) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        ControlMessage message;
        std::string path;
    };
    // Each row puts one non-finite value among finite ones, so the reported path can point to a
    // single member. HostControl and HostAudio are written as macControl and macAudio, and the
    // path uses those JSON names rather than the C++ ones.
    const Case cases[] = {
        {"pointer x NaN", {ControlMessage::Input{InputEvent::mouseMove(nan, 0.5)}}, "input._0.mouseMove.x"},
        {"scroll dy infinite", {ControlMessage::Input{InputEvent::scroll(0.5, 0.5, 0, -inf)}}, "input._0.scroll.dy"},
        {"volume infinite", {ControlMessage::HostControl{HostControl::setVolume(inf)}}, "macControl._0.setVolume._0"},
        {"audio level NaN", {ControlMessage::HostAudio{HostAudioState{"Speakers", nan, false, true, true}}},
         "macAudio._0.level"},
        {"fit width infinite", {ControlMessage::FitWindow{WindowFitRequest::fit(FitArea{inf, 844, 3, FitDevice::phone})}},
         "fitWindow._0.fit._0.width"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            encodeJsonText(c.message);
            // Reached when encoding did not throw, which would otherwise let the row pass
            // unnoticed.
            ADD_FAILURE() << "encoded";
        } catch (const EncodingError& error) {
            EXPECT_EQ(joinCodingPath(error.codingPath()), c.path);
        }
        // frame() encodes the message as well, so code that builds frames has to expect the same
        // exception.
        EXPECT_THROW(c.message.frame(), EncodingError);
    }
}

TEST(ControlMessage, EqualityComparesKindAndPayload) {
    const double nan = std::nan("");
    const ControlMessage nanMove{ControlMessage::Input{InputEvent::mouseMove(nan, 0.5)}};
    // Comparing an object with itself rules out an identity shortcut: the doubles really are
    // compared, and NaN differs from itself. A search by equality can therefore never find such a
    // message.
    EXPECT_NE(nanMove, nanMove) << "a NaN payload equals nothing, itself included";
    EXPECT_NE(nanMove, (ControlMessage{ControlMessage::Input{InputEvent::mouseMove(nan, 0.5)}}));
    EXPECT_NE((ControlMessage{ControlMessage::HostControl{HostControl::setVolume(nan)}}),
              (ControlMessage{ControlMessage::HostControl{HostControl::setVolume(nan)}}));

    // Texts are equal when canonically equivalent: "é" composed and decomposed.
    EXPECT_EQ((ControlMessage{ControlMessage::Hello{15, "Caf\xC3\xA9"}}),
              (ControlMessage{ControlMessage::Hello{15, "Cafe\xCC\x81"}}));
    // Here é is either the bytes C3 A9 or a plain e followed by the combining accent CC 81.
    // Identifiers follow this rule as names do, and the next check extends it to strings inside a
    // list.
    EXPECT_EQ((ControlMessage{ControlMessage::LaunchApp{"org.caf\xC3\xA9"}}),
              (ControlMessage{ControlMessage::LaunchApp{"org.cafe\xCC\x81"}}));
    EXPECT_EQ((ControlMessage{ControlMessage::AppIconRequest{{"a", "caf\xC3\xA9"}}}),
              (ControlMessage{ControlMessage::AppIconRequest{{"a", "cafe\xCC\x81"}}}));
    EXPECT_NE((ControlMessage{ControlMessage::AppIconRequest{{"a", "b"}}}),
              (ControlMessage{ControlMessage::AppIconRequest{{"a"}}}));
    // Canonical equivalence does not fold case, so "Mac" and "mac" stay different.
    EXPECT_NE((ControlMessage{ControlMessage::Welcome{15, "Mac"}}), (ControlMessage{ControlMessage::Welcome{15, "mac"}}));

    // The same payload under another kind is another message.
    EXPECT_NE((ControlMessage{ControlMessage::Hello{15, "Mac"}}), (ControlMessage{ControlMessage::Welcome{15, "Mac"}}));
    // Both payloads are default-built, so this again leaves the kind to tell the messages apart.
    EXPECT_NE((ControlMessage{ControlMessage::ShortcutCheck{}}), (ControlMessage{ControlMessage::ShortcutsUnavailable{}}));
    EXPECT_NE((ControlMessage{ControlMessage::Ping{1, 2}}), (ControlMessage{ControlMessage::Ping{1, 3}}));
}

TEST(Spike, AdvertisedNamesAreTheProtocols) {
    // In DNS service discovery the type is a label plus the transport, each with a leading
    // underscore. Peers find each other by this exact string, so changing it hides a host from
    // those browsing for the old one.
    EXPECT_EQ(Spike::bonjourType, "_skarvo._tcp");
    EXPECT_EQ(Spike::hostIDTXTKey, "id");
}

} // namespace
} // namespace skarvo
