// ListenModelTests.cpp
//
// The listening values: their JSON forms and decoding failures, the playable format, and how
// the phone cleans a reported state.
#include "StreamCore/Audio/AudioFormat.hpp"
#include "StreamCore/Audio/ListenLimits.hpp"
#include "StreamCore/Audio/ListenRequest.hpp"
#include "StreamCore/Audio/ListenState.hpp"

#include "StreamCore/Messages/ControlMessage.hpp"
#include "Support/JsonExpectations.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

using testing::DecodingFailure;
using testing::expectDecodes;
using testing::expectDecodingFailure;
using testing::expectEncodes;
using C = DecodingError::Category;

// Checks the values exchanged about listening, from their JSON text to the state the phone finally
// uses. The standard format built here and the full state from listening() serve as the common
// starting point, and most cases alter one detail of them. Encoding and decoding are compared with
// literal JSON, failures with a category and a dotted path. The later tests work on the values
// themselves: which format can be played, what makes two values equal, and what sanitized() keeps.
AudioFormat standardFormat(Bytes cookie = {}) {
    return AudioFormat{AudioCodec::opus, 48000, 2, 480, std::move(cookie)};
}

// A state with every member set except failure. Its cookie bytes 1, 2, 3 appear in the JSON as the
// base64 text AQID.
ListenState listening() {
    return ListenState{true, ListenSource::app("Music"), standardFormat({1, 2, 3}), true, std::nullopt};
}

// Members without a value are left out and not written as null, the codec travels as a number, and
// a source is an object whose single key names the case.
TEST(ListenModel, EncodesGoldenJson) {
    expectEncodes(ListenRequest{true, false}, R"({"isOn":true,"mutesMac":false})");
    expectEncodes(standardFormat({1, 2, 3}),
                  R"({"codec":1,"sampleRate":48000,"channels":2,"framesPerPacket":480,"cookie":"AQID"})");
    expectEncodes(ListenSource::app("Music"), R"({"app":{"name":"Music"}})");
    expectEncodes(ListenSource::wholeMac(), R"({"wholeMac":{}})");
    expectEncodes(ListenFailure::encoderFailed, R"("encoderFailed")");
    expectEncodes(ListenState::off(), R"({"isOn":false,"isMacMuted":false})");
    expectEncodes(ListenState::failed(ListenFailure::captureFailed),
                  R"({"isOn":false,"isMacMuted":false,"failure":"captureFailed"})");
    expectEncodes(listening(), R"({"isOn":true,"isMacMuted":true,"source":{"app":{"name":"Music"}},
        "format":{"codec":1,"sampleRate":48000,"channels":2,"framesPerPacket":480,"cookie":"AQID"}})");
}

TEST(ListenModel, DecodesMembersInAnyOrderIgnoringUnknownOnesAndNulls) {
    expectDecodes(R"({"isMacMuted":false,"isOn":false})", ListenState::off());
    expectDecodes(R"({"mutesMac":true,"isOn":true,"volume":3})", ListenRequest{true, true});
    // Unknown members stand at three depths here: extra in the state, pid in the app and x in the
    // format. The null failure counts as absent.
    expectDecodes(R"({"format":{"cookie":"AQID","framesPerPacket":480,"channels":2,"sampleRate":48000,"codec":1,"x":0},
                      "extra":[1],"isMacMuted":true,"source":{"app":{"name":"Music","pid":4}},"failure":null,"isOn":true})",
                  listening());
    expectDecodes(R"({"isOn":false,"isMacMuted":false,"source":null,"format":null})", ListenState::off());
    // Members that are not cases of the source are ignored; the one case decides.
    expectDecodes(R"({"speaker":{},"wholeMac":{}})", ListenSource::wholeMac());
}

TEST(ListenModel, DecodingFailsWithCategoryAndPath) {
    // The tail of a format object, without its codec and closing brace, so that a case can put its
    // own codec in front and close the braces itself.
    const std::string format = R"("sampleRate":48000,"channels":2,"framesPerPacket":480,"cookie":"")";
    struct Case {
        const char* name;
        std::string text;
        // The category and path are given in each case; the third value, the message, only where
        // the text matters too.
        DecodingFailure failure;
    };
    // For a required member, absence is KeyNotFound, null is ValueNotFound and a wrong JSON type
    // is TypeMismatch. A value of the right type that cannot be used, such as codec 2 or the
    // cookie "A", is DataCorrupted. A source must name exactly one known case, so both none and
    // two are refused. The path leads to the member at fault, as in source.app.name.
    const Case stateCases[] = {
        {"empty object", "{}", {C::KeyNotFound, "isOn", R"(No value associated with key "isOn".)"}},
        {"no isMacMuted", R"({"isOn":true})", {C::KeyNotFound, "isMacMuted"}},
        {"isOn as a number", R"({"isOn":1,"isMacMuted":false})", {C::TypeMismatch, "isOn"}},
        {"isOn null", R"({"isOn":null,"isMacMuted":false})", {C::ValueNotFound, "isOn"}},
        {"codec 2", R"({"isOn":true,"isMacMuted":false,"format":{"codec":2,)" + format + "}}",
         {C::DataCorrupted, "format.codec"}},
        {"codec as text", R"({"isOn":true,"isMacMuted":false,"format":{"codec":"opus",)" + format + "}}",
         {C::TypeMismatch, "format.codec"}},
        {"format without cookie",
         R"({"isOn":true,"isMacMuted":false,"format":{"codec":1,"sampleRate":48000,"channels":2,"framesPerPacket":480}})",
         {C::KeyNotFound, "format.cookie"}},
        {"cookie not base64", R"({"isOn":true,"isMacMuted":false,"format":{"codec":1,"sampleRate":48000,"channels":2,"framesPerPacket":480,"cookie":"A"}})",
         {C::DataCorrupted, "format.cookie"}},
        {"unknown failure", R"({"isOn":false,"isMacMuted":false,"failure":"stopped"})", {C::DataCorrupted, "failure"}},
        {"source without a case", R"({"isOn":true,"isMacMuted":false,"source":{}})",
         {C::TypeMismatch, "source", DecodingError::kInvalidNumberOfKeys}},
        {"source with two cases", R"({"isOn":true,"isMacMuted":false,"source":{"app":{"name":"a"},"wholeMac":{}}})",
         {C::TypeMismatch, "source", DecodingError::kInvalidNumberOfKeys}},
        {"app without name", R"({"isOn":true,"isMacMuted":false,"source":{"app":{}}})",
         {C::KeyNotFound, "source.app.name"}},
        {"case body null", R"({"isOn":true,"isMacMuted":false,"source":{"wholeMac":null}})",
         {C::ValueNotFound, "source.wholeMac"}},
    };
    for (const Case& c : stateCases) {
        SCOPED_TRACE(c.name);
        expectDecodingFailure<ListenState>(c.text, c.failure);
    }
    // The request follows the same rules: both of its members are required, and text is not
    // accepted for a boolean.
    expectDecodingFailure<ListenRequest>(R"({"isOn":true})", {C::KeyNotFound, "mutesMac"});
    expectDecodingFailure<ListenRequest>(R"({"isOn":"yes","mutesMac":false})", {C::TypeMismatch, "isOn"});
}

// Inside a control message the value sits under the key _0, below the name of the message.
TEST(ListenModel, TravelsUnlabelledInsideTheControlMessage) {
    expectEncodes(ControlMessage{ControlMessage::Listen{ListenRequest{true, false}}},
                  R"({"listen":{"_0":{"isOn":true,"mutesMac":false}}})");
    expectEncodes(ControlMessage{ControlMessage::ListenState{ListenState::off()}},
                  R"({"listenState":{"_0":{"isOn":false,"isMacMuted":false}}})");
    // The path starts at the outer message and includes _0, so an error deep in the format can
    // still be traced from the top.
    expectDecodingFailure<ControlMessage>(
        R"({"listenState":{"_0":{"isOn":true,"isMacMuted":false,"format":{"codec":3,"sampleRate":1,"channels":1,"framesPerPacket":1,"cookie":""}}}})",
        {C::DataCorrupted, "listenState._0.format.codec"});
}

TEST(ListenModel, OnlyTheStandardFormatIsPlayable) {
    struct Case {
        const char* name;
        AudioFormat format;
        bool playable;
    };
    // Each refused format differs from the standard one in a single field, so a failure points to
    // the check concerned. The cookie may hold up to 512 bytes, that length included.
    const Case cases[] = {
        {"standard, empty cookie", standardFormat(), true},
        {"cookie of 512 bytes", standardFormat(Bytes(512, 1)), true},
        {"cookie of 513 bytes", standardFormat(Bytes(513, 1)), false},
        {"44100 Hz", AudioFormat{AudioCodec::opus, 44100, 2, 480, {}}, false},
        {"mono", AudioFormat{AudioCodec::opus, 48000, 1, 480, {}}, false},
        {"20 ms packets", AudioFormat{AudioCodec::opus, 48000, 2, 960, {}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.format.isPlayable(), c.playable);
    }
    // 480 frames at 48000 per second last 0.01 s.
    EXPECT_DOUBLE_EQ(standardFormat().packetSeconds(), 0.01);
    // The length is also worked out for a format that is not playable: 960 / 48000 is 0.02 s. The
    // extra parentheses are needed because the macro would otherwise split its arguments at the
    // commas inside the braces.
    EXPECT_DOUBLE_EQ((AudioFormat{AudioCodec::opus, 48000, 2, 960, {}}).packetSeconds(), 0.02);
    EXPECT_EQ(AudioFormat::kSampleRate, 48000);
    EXPECT_EQ(AudioFormat::kBitRate, 128000);
}

TEST(ListenModel, FormatsDifferInTheirCookieBytes) {
    EXPECT_EQ(standardFormat({1, 2}), standardFormat({1, 2}));
    EXPECT_NE(standardFormat({1, 2}), standardFormat({1, 3}));
    EXPECT_NE(ListenSource::app("A"), ListenSource::app("B"));
    // An app with an empty name is still an app source, so the name alone must not be used to tell
    // the two cases apart.
    EXPECT_NE(ListenSource::app(""), ListenSource::wholeMac());
}

TEST(ListenModel, SanitizedKeepsOnlyWhatThePhoneCanUse) {
    const AudioFormat rate44k{AudioCodec::opus, 44100, 2, 480, {}};
    // 62 letters and the first é make exactly 64 bytes, so the cut must fall between the two é
    // characters.
    const std::string longName = std::string(62, 'n') + "\xC3\xA9\xC3\xA9"; // 66 bytes; the second é ends past 64
    struct Case {
        const char* name;
        ListenState state;
        ListenState expected;
    };
    // An on state needs a playable format; without one it becomes a failed state with
    // encoderFailed, and its source and mute flag are gone. A missing source is accepted, and a
    // failure beside a working on state is removed. An off state keeps nothing but its failure. In
    // app names, the outer space and tab, the line break and the direction mark U+202E are taken
    // out, so " Mu\nsic" with its trailing characters becomes "Music".
    const Case cases[] = {
        {"playable state stays", listening(), listening()},
        {"whole Mac stays", {true, ListenSource::wholeMac(), standardFormat(), false, std::nullopt},
         {true, ListenSource::wholeMac(), standardFormat(), false, std::nullopt}},
        {"on without a source stays", {true, std::nullopt, standardFormat(), false, std::nullopt},
         {true, std::nullopt, standardFormat(), false, std::nullopt}},
        {"a failure on an on state is dropped",
         {true, ListenSource::app("Music"), standardFormat(), true, ListenFailure::captureFailed},
         {true, ListenSource::app("Music"), standardFormat(), true, std::nullopt}},
        {"on with 44100 Hz", {true, ListenSource::app("Music"), rate44k, true, std::nullopt},
         ListenState::failed(ListenFailure::encoderFailed)},
        {"on without a format", {true, ListenSource::app("Music"), std::nullopt, false, std::nullopt},
         ListenState::failed(ListenFailure::encoderFailed)},
        {"on with an oversized cookie", {true, std::nullopt, standardFormat(Bytes(513, 0)), false, std::nullopt},
         ListenState::failed(ListenFailure::encoderFailed)},
        {"off keeps only its failure",
         {false, ListenSource::app("Music"), standardFormat(), true, ListenFailure::captureFailed},
         ListenState::failed(ListenFailure::captureFailed)},
        {"off without failure is off", {false, ListenSource::wholeMac(), standardFormat(), true, std::nullopt},
         ListenState::off()},
        {"app name cut at a character boundary", {true, ListenSource::app(longName), standardFormat(), false, std::nullopt},
         {true, ListenSource::app(std::string(62, 'n') + "\xC3\xA9"), standardFormat(), false, std::nullopt}},
        {"app name cleaned", {true, ListenSource::app(" Mu\nsic\xE2\x80\xAE\t"), standardFormat(), false, std::nullopt},
         {true, ListenSource::app("Music"), standardFormat(), false, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sanitized state is added as JSON so that a failed comparison shows its members in
        // readable form.
        EXPECT_EQ(c.state.sanitized(), c.expected) << encodeJsonText(c.state.sanitized());
    }
}

} // namespace
} // namespace skarvo
