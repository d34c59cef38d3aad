// HostControlMessagesTests.cpp
//
// The sound and media-key messages as the phone writes them, and the level arithmetic both
// sides apply.
#include "StreamCore/Controls/HostAudioState.hpp"
#include "StreamCore/Controls/HostControl.hpp"
#include "StreamCore/Controls/HostControlLimits.hpp"
#include "StreamCore/Controls/MediaKey.hpp"

#include "Support/JsonExpectations.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace skarvo {
namespace {

using Category = DecodingError::Category;
// JSON has no way to write NaN or infinity, so the tests hand these two in as C++ values, never
// through a golden text.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Each case is checked in both directions, so an encoder and a decoder that share the same mistake
// still fail against the fixed text.
TEST(HostControl, GoldenJsonRoundTrips) {
    struct Case {
        const char* name;
        HostControl control;
        const char* golden;
    };
    const Case cases[] = {
        {"set volume", HostControl::setVolume(0.25), R"({"setVolume":{"_0":0.25}})"},
        {"step up", HostControl::stepVolume(true), R"({"stepVolume":{"up":true}})"},
        {"step down", HostControl::stepVolume(false), R"({"stepVolume":{"up":false}})"},
        {"unmute", HostControl::setMuted(false), R"({"setMuted":{"_0":false}})"},
        {"mute", HostControl::setMuted(true), R"({"setMuted":{"_0":true}})"},
        {"next track", HostControl::media(MediaKey::next), R"({"media":{"_0":"next"}})"},
        {"play or pause", HostControl::media(MediaKey::playPause), R"({"media":{"_0":"playPause"}})"},
        {"previous track", HostControl::media(MediaKey::previous), R"({"media":{"_0":"previous"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are parsed JSON values, so the spacing of the golden text plays no part in
        // the comparison.
        EXPECT_EQ(encodeJsonValue(c.control), parseJson(c.golden));
        EXPECT_EQ(decodeJsonText<HostControl>(c.golden), c.control);
    }
    // Levels are not range-checked here; whoever applies them clamps.
    EXPECT_EQ(decodeJsonText<HostControl>(R"({"setVolume":{"_0":7}})"), HostControl::setVolume(7));
    // A level below zero survives decoding as well, so code that takes a level from a decoded
    // control must bring it into 0 to 1 itself.
    EXPECT_EQ(decodeJsonText<HostControl>(R"({"setVolume":{"_0":-1}})"), HostControl::setVolume(-1));
    // Unknown members are skipped at both depths: "later" beside the control and "by" inside it.
    // One known case must still be there, as the "no case" row of the next test shows.
    EXPECT_EQ(decodeJsonText<HostControl>(R"({"later":{},"stepVolume":{"by":2,"up":true}})"),
              HostControl::stepVolume(true));
    // Equality compares the doubles themselves, so a control with a NaN level differs even from
    // itself.
    EXPECT_NE(HostControl::setVolume(kNaN), HostControl::setVolume(kNaN)) << "a NaN level equals nothing";
    // Both carry true, so equality has to look at the kind of control and not just at its payload.
    EXPECT_NE(HostControl::setMuted(true), HostControl::stepVolume(true));
}

// The path names the member at which decoding stopped, from the outside in. An empty path means
// the outermost object itself was wrong.
TEST(HostControl, MalformedControlsFailWithPaths) {
    struct Case {
        const char* name;
        const char* text;
        Category category;
        const char* path;
    };
    // The category tells the failures apart: an absent member is KeyNotFound, a null is
    // ValueNotFound, a value of the wrong JSON type is TypeMismatch, and a string that names no
    // media key is DataCorrupted. Zero or two known cases in one object are both a TypeMismatch at
    // the root.
    const Case cases[] = {
        {"unknown media key", R"({"media":{"_0":"stop"}})", Category::DataCorrupted, "media._0"},
        {"two cases", R"({"setVolume":{"_0":0.5},"setMuted":{"_0":true}})", Category::TypeMismatch, ""},
        {"no case", R"({"volumeUp":{}})", Category::TypeMismatch, ""},
        {"missing level", R"({"setVolume":{}})", Category::KeyNotFound, "setVolume._0"},
        {"step without direction", R"({"stepVolume":{"_0":true}})", Category::KeyNotFound, "stepVolume.up"},
        {"level as text", R"({"setVolume":{"_0":"0.5"}})", Category::TypeMismatch, "setVolume._0"},
        {"mute as number", R"({"setMuted":{"_0":1}})", Category::TypeMismatch, "setMuted._0"},
        {"null media key", R"({"media":{"_0":null}})", Category::ValueNotFound, "media._0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::expectDecodingFailure<HostControl>(c.text, {c.category, c.path});
    }
    // Raw values are matched with their case: "Next" is no key, though "next" is.
    EXPECT_EQ(mediaKeyFromRawValue("Next"), std::nullopt);
    EXPECT_EQ(mediaKeyFromRawValue("previous"), MediaKey::previous);
    // A new media key breaks this count; the golden cases above have one row per key and need one
    // more then.
    EXPECT_EQ(kAllMediaKeys.size(), 3u);
}

TEST(HostAudioState, JsonNeedsAllFiveMembersInAnyOrder) {
    const HostAudioState state{"Desk Speakers", 0.5, true, true, false};
    EXPECT_EQ(encodeJsonValue(state),
              parseJson(R"({"outputName":"Desk Speakers","level":0.5,"isMuted":true,"isAdjustable":true,"canMute":false})"));
    // The members come in another order here, and the unknown "volume" is skipped without touching
    // the level of 0.5.
    EXPECT_EQ(decodeJsonText<HostAudioState>(
                  R"({"canMute":false,"isAdjustable":true,"volume":9,"isMuted":true,"level":0.5,"outputName":"Desk Speakers"})"),
              state);
    // Every pass starts from a complete state and erases one member, so the failure can come from
    // nothing else. The member lies at the top level, so its bare name is the whole path.
    for (const char* missing : {"outputName", "level", "isMuted", "isAdjustable", "canMute"}) {
        SCOPED_TRACE(missing);
        Json json = encodeJsonValue(state);
        json.erase(missing);
        testing::expectDecodingFailureOf([&] { decodeJsonValue<HostAudioState>(json); }, {Category::KeyNotFound, missing});
    }
    EXPECT_EQ(HostAudioState::unavailable, (HostAudioState{"", 0, false, false, false}));
}

TEST(HostAudioState, StepsSnapToSixteenthsWithinRange) {
    struct Case {
        double level;
        bool up;
        double expected;
    };
    // The range applies to the result, not to the starting level: -0.4 * 16 = -6.4 rounds to -6,
    // one up is -5, and that is raised to 0. Clamping first would have given 0.0625.
    const Case cases[] = {
        {0.5, true, 0.5625},   {0.52, true, 0.5625}, {0.52, false, 0.4375}, {1.0, true, 1.0},
        {1.0, false, 0.9375},  {0.02, false, 0.0},   {0.03, false, 0.0},    {0.0, true, 0.0625},
        {0.0, false, 0.0},     {0.96875, true, 1.0}, // 15.5 rounds away from zero to 16
        {1.7, true, 1.0},      {-0.4, true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + (c.up ? " up" : " down"));
        // The unavailable state has isAdjustable false, so this also shows that the arithmetic
        // does not ask whether the level can be changed.
        HostAudioState state = HostAudioState::unavailable;
        state.level = c.level;
        // Exact comparison of doubles works because every sixteenth has an exact binary form.
        EXPECT_EQ(state.levelAfterStep(c.up), c.expected);
    }
}

TEST(HostAudioState, SanitizedCleansTheNameAndClampsTheLevel) {
    struct Case {
        const char* name;
        HostAudioState given;
        HostAudioState expected;
    };
    const std::string hundredLetters(100, 'a');
    // The name limit counts bytes, not characters. In the last row 63 letters and a two-byte
    // character make 65 bytes; a cut at 64 would split that character, so it goes entirely and 63
    // bytes stay. An infinite level becomes 0 and not 1, and the three flags pass through
    // unchanged.
    const Case cases[] = {
        {"clean state unchanged", {"Speakers", 0.5, true, true, true}, {"Speakers", 0.5, true, true, true}},
        {"NaN level", {"Speakers", kNaN, false, true, false}, {"Speakers", 0, false, true, false}},
        {"infinite level", {"Speakers", kInfinity, false, false, true}, {"Speakers", 0, false, false, true}},
        {"level above full", {"Speakers", 1.5, false, true, true}, {"Speakers", 1, false, true, true}},
        {"negative level", {"Speakers", -0.2, false, true, true}, {"Speakers", 0, false, true, true}},
        {"long name cut to 64 bytes", {hundredLetters, 0.5, false, true, true},
         {std::string(64, 'a'), 0.5, false, true, true}},
        {"line break inside removed", {"Desk\nSpeakers", 0.5, false, true, true}, {"DeskSpeakers", 0.5, false, true, true}},
        {"bidirectional override removed", {"\xE2\x80\xAEsrekaepS", 0.5, false, true, true},
         {"srekaepS", 0.5, false, true, true}},
        {"surrounding spaces trimmed", {"  USB Audio \t", 0.5, false, true, true}, {"USB Audio", 0.5, false, true, true}},
        {"cut on a whole character", {std::string(63, 'a') + "\xC3\xA9", 0.5, false, true, true},
         {std::string(63, 'a'), 0.5, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.given.sanitized(), c.expected);
    }
}

// Unlike sanitized, which turns a non-finite level into 0, this answers with no level at all, so a
// caller can drop the request instead of silencing the sound.
TEST(HostControlLimits, LevelsAreClampedAndNonFiniteOnesRefused) {
    struct Case {
        double value;
        std::optional<double> expected;
    };
    const Case cases[] = {{kNaN, std::nullopt}, {kInfinity, std::nullopt}, {-kInfinity, std::nullopt},
                          {-0.3, 0.0},          {0.0, 0.0},                  {0.4, 0.4},
                          {1.0, 1.0},           {1.7, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(HostControlLimits::level(c.value), c.expected);
    }
    // This is the pace that the rate limit tests build as RateLimit(30, 10): ten at once, then one
    // more every 1/30 s.
    EXPECT_EQ(HostControlLimits::perSecond, 30.0);
    EXPECT_EQ(HostControlLimits::burst, 10.0);
}

} // namespace
} // namespace skarvo
