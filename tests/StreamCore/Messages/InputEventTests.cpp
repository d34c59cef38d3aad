// InputEventTests.cpp
//
// Input events, modifiers and mouse buttons: every case's JSON form, the byte ranges, the
// one-case rule, non-finite doubles, and the modifier set's operations.
#include "StreamCore/Messages/InputEvent.hpp"

#include "Support/JsonExpectations.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace skarvo {
namespace {

using testing::DecodingFailure;
using testing::expectDecodes;
using testing::expectDecodingFailure;
using testing::expectEncodes;
using C = DecodingError::Category;

// An event is an object whose one member is named after the case; the body holds the fields by
// name, and the single payload of text and shortcut sits under "_0". The drag to (-0.5, 2) is
// written as it stands, because clamping belongs to sanitized() and not to the coding.
TEST(InputEvent, EveryCaseHasItsJsonForm) {
    const struct {
        InputEvent event;
        const char* json;
    } cases[] = {
        {InputEvent::mouseMove(0.25, 1), R"({"mouseMove":{"x":0.25,"y":1.0}})"},
        {InputEvent::mouseDown(0.5, 0.125, MouseButton::right, 2),
         R"({"mouseDown":{"x":0.5,"y":0.125,"button":1,"clickCount":2}})"},
        {InputEvent::mouseDrag(-0.5, 2, MouseButton::left), R"({"mouseDrag":{"x":-0.5,"y":2.0,"button":0}})"},
        {InputEvent::mouseUp(0, 0, MouseButton::left), R"({"mouseUp":{"x":0.0,"y":0.0,"button":0}})"},
        {InputEvent::scroll(0.5, 0.5, -3.5, 120), R"({"scroll":{"x":0.5,"y":0.5,"dx":-3.5,"dy":120.0}})"},
        {InputEvent::key(4, true, {Modifiers::shift, Modifiers::command}),
         R"({"key":{"usage":4,"down":true,"modifiers":9}})"},
        {InputEvent::key(65535, false, Modifiers(0xFF)), R"({"key":{"usage":65535,"down":false,"modifiers":255}})"},
        {InputEvent::text("h\xC3\xA9llo\n"), R"({"text":{"_0":"héllo\n"}})"},
        {InputEvent::text(""), R"({"text":{"_0":""}})"},
        {InputEvent::shortcut(KeyCombo::character("z", {Modifiers::shift, Modifiers::command})),
         R"({"shortcut":{"_0":{"key":{"character":{"_0":"z"}},"modifiers":9}}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // This checks both directions: the text must match the golden JSON as a parsed value, and
        // decoding it must give the event back.
        expectEncodes(c.event, c.json);
    }
}

TEST(InputEvent, ReadersTakeAnyMemberOrderAndIgnoreUnknownMembers) {
    expectDecodes(R"({"key":{"modifiers":9,"down":true,"usage":4}})",
                  InputEvent::key(4, true, {Modifiers::shift, Modifiers::command}));
    // The unknown "pinch" does not count as a case, so mouseDown is still the only one and the
    // object is valid. Unknown members inside the body, such as "pressure", are skipped as well.
    expectDecodes(R"({"pinch":{"scale":2},"mouseDown":{"clickCount":3,"pressure":1,"button":0,"y":1,"x":0}})",
                  InputEvent::mouseDown(0, 1, MouseButton::left, 3));
    expectDecodes(R"({"text":{"_0":"","_1":"ignored"}})", InputEvent::text(""));
    // Integral numbers written as floats are accepted where integers are expected.
    expectDecodes(R"({"key":{"usage":4.0,"down":false,"modifiers":0}})", InputEvent::key(4, false, {}));
}

// The category tells what was wrong: KeyNotFound for an absent member, ValueNotFound for null,
// TypeMismatch for the wrong JSON type, and DataCorrupted for a number that is out of range or
// names no button. The path runs from the case name down to the member.
TEST(InputEvent, DecodingFailures) {
    // The same description covers no known case and more than one. An object with only an unknown
    // case therefore fails just like an empty one, at the top level, because no case was chosen to
    // put in the path.
    const std::string kInvalid = DecodingError::kInvalidNumberOfKeys;
    // When several members are missing, the one reported depends on the reading order: with both
    // button and clickCount absent the error names button, so reordering the reads would change
    // the path.
    const struct {
        const char* why;
        const char* text;
        DecodingFailure failure;
    } cases[] = {
        {"two cases", R"({"mouseMove":{"x":0,"y":0},"mouseUp":{"x":0,"y":0,"button":0}})", {C::TypeMismatch, "", kInvalid}},
        {"only an unknown case", R"({"pinch":{"scale":2}})", {C::TypeMismatch, "", kInvalid}},
        {"empty object", R"({})", {C::TypeMismatch, "", kInvalid}},
        {"not an object", R"("mouseMove")", {C::TypeMismatch, ""}},
        {"case body null", R"({"mouseMove":null})", {C::ValueNotFound, "mouseMove"}},
        {"case body an array", R"({"mouseMove":[0,0]})", {C::TypeMismatch, "mouseMove"}},
        {"click count missing", R"({"mouseDown":{"x":0,"y":0,"button":0}})", {C::KeyNotFound, "mouseDown.clickCount"}},
        {"first missing member is reported", R"({"mouseDown":{"x":0,"y":0}})", {C::KeyNotFound, "mouseDown.button"}},
        {"button 2", R"({"mouseUp":{"x":0,"y":0,"button":2}})",
         {C::DataCorrupted, "mouseUp.button", "Cannot initialize MouseButton from invalid UInt8 value 2"}},
        {"button as a string", R"({"mouseUp":{"x":0,"y":0,"button":"left"}})", {C::TypeMismatch, "mouseUp.button"}},
        {"modifiers 256", R"({"key":{"usage":4,"down":true,"modifiers":256}})", {C::DataCorrupted, "key.modifiers"}},
        {"usage 65536", R"({"key":{"usage":65536,"down":true,"modifiers":0}})", {C::DataCorrupted, "key.usage"}},
        {"usage negative", R"({"key":{"usage":-1,"down":true,"modifiers":0}})", {C::DataCorrupted, "key.usage"}},
        {"down as a number", R"({"key":{"usage":4,"down":1,"modifiers":0}})", {C::TypeMismatch, "key.down"}},
        {"coordinate null", R"({"scroll":{"x":null,"y":0,"dx":0,"dy":0}})", {C::ValueNotFound, "scroll.x"}},
        {"coordinate as a string", R"({"scroll":{"x":0,"y":0,"dx":"1","dy":0}})", {C::TypeMismatch, "scroll.dx"}},
        {"text not a string", R"({"text":{"_0":5}})", {C::TypeMismatch, "text._0"}},
        {"text payload missing", R"({"text":{}})", {C::KeyNotFound, "text._0"}},
        {"shortcut with a bad combo", R"({"shortcut":{"_0":{"key":{"named":{"_0":"escape"}},"modifiers":-2}}})",
         {C::DataCorrupted, "shortcut._0.modifiers"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expectDecodingFailure<InputEvent>(c.text, c.failure);
    }
}

// JSON has no form for NaN or infinity, so encoding must throw rather than write a substitute.
// Both signs of infinity and NaN are tried.
TEST(InputEvent, NonFiniteDoublesFailToEncodeAndNeverCompareEqual) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        const char* path;
        InputEvent event;
    } cases[] = {
        {"mouseMove.x", InputEvent::mouseMove(nan, 0)},
        {"mouseDown.y", InputEvent::mouseDown(0, infinity, MouseButton::left, 1)},
        {"scroll.dy", InputEvent::scroll(0, 0, 0, -infinity)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            encodeJsonText(c.event);
            // Reached only if encoding did not throw; without it a silent success would pass the
            // test.
            ADD_FAILURE() << "encoded";
        } catch (const EncodingError& error) {
            // The encoding path has the same shape as the decoding one, the case name and then the
            // member.
            EXPECT_EQ(joinCodingPath(error.codingPath()), c.path);
        }
    }
    const InputEvent withNaN = InputEvent::mouseMove(nan, nan);
    // The same object is on both sides, so equality must compare the doubles and may not take a
    // shortcut for identical objects.
    EXPECT_NE(withNaN, withNaN);
    EXPECT_NE(InputEvent::mouseMove(0.5, 0.5), InputEvent::mouseDrag(0.5, 0.5, MouseButton::left));
    // An e followed by a combining acute accent equals the single precomposed letter: texts
    // compare by canonical equivalence, although their bytes differ.
    EXPECT_EQ(InputEvent::text("e\xCC\x81"), InputEvent::text("\xC3\xA9"));
}

TEST(Modifiers, SetOperationsKeepUnnamedBits) {
    EXPECT_EQ((Modifiers{Modifiers::shift, Modifiers::command}).rawValue, 9);
    EXPECT_EQ((Modifiers::shift | Modifiers::command), Modifiers(9));
    EXPECT_TRUE(Modifiers().isEmpty());
    EXPECT_EQ(Modifiers{}.rawValue, 0);

    const Modifiers all(0xFF);
    for (Modifiers member : {Modifiers::shift, Modifiers::control, Modifiers::option, Modifiers::command, Modifiers::capsLock})
        EXPECT_TRUE(all.contains(member)) << int(member.rawValue);
    // The five named members fill the low five bits, so taking them from 0xFF leaves 0xE0. These
    // three unnamed bits must survive set operations and coding, or a received value would change
    // when it is passed on.
    EXPECT_EQ(all.subtracting({Modifiers::shift, Modifiers::control, Modifiers::option, Modifiers::command,
                               Modifiers::capsLock}),
              Modifiers(0xE0));
    expectEncodes(all, "255");

    // Starts from an unnamed bit to show that inserting and removing leave it alone: 0x20 with
    // option, 0x04, is 0x24, and removing option gives 0x20 again.
    Modifiers held(0x20);
    held.insert(Modifiers::option);
    EXPECT_EQ(held.rawValue, 0x24);
    // contains() asks for all the given bits; option is held but shift is not, so the answer is
    // false, while the intersection below still yields option.
    EXPECT_FALSE(held.contains(Modifiers::option | Modifiers::shift));
    EXPECT_EQ(held.intersection(Modifiers::option | Modifiers::shift), Modifiers::option);
    held.remove(Modifiers::option);
    EXPECT_EQ(held, Modifiers(0x20));
    // Equal sets must hash equally however they were built, or lookups in unordered containers
    // would miss.
    EXPECT_EQ(std::hash<Modifiers>{}(Modifiers(9)), std::hash<Modifiers>{}(Modifiers::shift | Modifiers::command));
}

TEST(MouseButton, RawValues) {
    EXPECT_EQ(mouseButtonFromRawValue(0), MouseButton::left);
    EXPECT_EQ(mouseButtonFromRawValue(1), MouseButton::right);
    // An unknown raw value gives an empty optional, not a default button; the decoder reports the
    // same value 2 as corrupted data.
    EXPECT_FALSE(mouseButtonFromRawValue(2).has_value());
    EXPECT_EQ(rawValue(MouseButton::right), 1);
}

} // namespace
} // namespace skarvo
