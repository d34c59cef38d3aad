// InputEventSanitizingTests.cpp
//
// What the host lets through of the phone's input: non-finite positions and distances drop the
// event, everything else is clamped into range, long text is cut without splitting a surrogate
// pair, malformed shortcuts are dropped and keys pass as they are.
#include "StreamCore/Messages/InputEvent.hpp"

#include "StreamCore/Text/UnicodeText.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace skarvo {
namespace {

// No expected event in this file holds a NaN. NaN is unequal even to itself, so such a row could
// not match; the rows that feed one in expect nullopt instead.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The rows pin the ranges that sanitized() keeps: positions 0 to 1, click counts 1 to 3, scroll
// distances -10000 to 10000. Each field is clamped on its own, so mouseDown(2, -1, right, 9)
// becomes mouseDown(1, 0, right, 3). Infinity is not clamped to the nearest edge, although it
// could be: one non-finite field drops the whole event.
TEST(InputEventSanitizing, PointerAndScrollEventsAreDroppedOrClamped) {
    // The rows use the right button because left has raw value 0; a button that was lost and reset
    // to zero would otherwise go unnoticed.
    const MouseButton right = MouseButton::right;
    struct Case {
        const char* name;
        InputEvent event;
        std::optional<InputEvent> expected;
    };
    const Case cases[] = {
        {"a move in range passes", InputEvent::mouseMove(0.25, 0.75), InputEvent::mouseMove(0.25, 0.75)},
        {"a move outside is clamped", InputEvent::mouseMove(-3, 7), InputEvent::mouseMove(0, 1)},
        {"a NaN x drops the move", InputEvent::mouseMove(kNaN, 0.5), std::nullopt},
        {"an infinite y drops the move", InputEvent::mouseMove(0.5, -kInfinity), std::nullopt},
        {"click count 0 becomes 1", InputEvent::mouseDown(0.5, 0.5, right, 0),
         InputEvent::mouseDown(0.5, 0.5, right, 1)},
        {"click count 9 becomes 3", InputEvent::mouseDown(2, -1, right, 9), InputEvent::mouseDown(1, 0, right, 3)},
        {"a negative click count becomes 1",
         InputEvent::mouseDown(0, 0, right, std::numeric_limits<std::int64_t>::min()),
         InputEvent::mouseDown(0, 0, right, 1)},
        {"a press at NaN is dropped", InputEvent::mouseDown(0.5, kNaN, right, 1), std::nullopt},
        {"a drag keeps its button", InputEvent::mouseDrag(1.5, 0.5, right), InputEvent::mouseDrag(1, 0.5, right)},
        {"a drag at infinity is dropped", InputEvent::mouseDrag(kInfinity, 0.5, right), std::nullopt},
        {"a release keeps its button", InputEvent::mouseUp(-0.1, 1.1, right), InputEvent::mouseUp(0, 1, right)},
        {"a release at NaN is dropped", InputEvent::mouseUp(kNaN, kNaN, right), std::nullopt},
        {"a scroll in range passes", InputEvent::scroll(0.5, 0.5, -2.5, 120), InputEvent::scroll(0.5, 0.5, -2.5, 120)},
        {"scroll distances are clamped", InputEvent::scroll(9, -9, 1e9, -10001),
         InputEvent::scroll(1, 0, 10000, -10000)},
        {"an infinite dy drops the scroll", InputEvent::scroll(0.5, 0.5, 0, kInfinity), std::nullopt},
        {"a NaN dx drops the scroll", InputEvent::scroll(0.5, 0.5, kNaN, 0), std::nullopt},
        {"a NaN position drops the scroll", InputEvent::scroll(kNaN, 0.5, 1, 1), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.event.sanitized(), c.expected);
    }
}

// A key event may carry any modifier bits, caps lock and unnamed ones included, while a shortcut
// with caps lock is refused. A shortcut's character must be a single one that is not a control
// character.
TEST(InputEventSanitizing, KeysPassUnchangedAndShortcutsMustBeWellFormed) {
    struct Case {
        const char* name;
        InputEvent event;
        bool kept;
    };
    const Case cases[] = {
        {"a key with every modifier bit", InputEvent::key(65535, true, Modifiers(0xFF)), true},
        {"a key release", InputEvent::key(4, false, {}), true},
        {"command-c", InputEvent::shortcut(KeyCombo::character("c", Modifiers::command)), true},
        {"a named key", InputEvent::shortcut(KeyCombo::named(NamedKey::f12, {Modifiers::control})), true},
        {"two characters", InputEvent::shortcut({KeyCombo::Key::character("ab"), Modifiers::command}), false},
        {"an empty character", InputEvent::shortcut({KeyCombo::Key::character(""), Modifiers::command}), false},
        {"a control character", InputEvent::shortcut({KeyCombo::Key::character("\x07"), Modifiers::command}), false},
        {"caps lock", InputEvent::shortcut(KeyCombo::character("c", Modifiers::capsLock)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<InputEvent> sanitized = c.event.sanitized();
        // There is no repair here as there is for positions: an event comes back equal to what was
        // given or not at all.
        if (c.kept)
            EXPECT_EQ(sanitized, c.event);
        else
            EXPECT_EQ(sanitized, std::nullopt);
    }
}

// The limit counts UTF-16 units, but the cut falls between whole scalars. 4094 letters and the
// emoji make 4096 units and stay. With 4095 letters the emoji would end at unit 4097, so it goes
// entirely and 4095 units remain.
TEST(InputEventSanitizing, LongTextIsCutToWholeScalarsWithin4096UTF16Units) {
    const std::string emoji = "\xF0\x9F\x98\x80"; // U+1F600: two UTF-16 units
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // In the last row a two-byte letter replaces one of the 4096, giving 4097 bytes but still 4096
    // units, so a limit counted in bytes would wrongly shorten it.
    const Case cases[] = {
        {"empty text passes", "", ""},
        {"4096 letters pass", std::string(4096, 'a'), std::string(4096, 'a')},
        {"4097 letters are cut to 4096", std::string(4097, 'a'), std::string(4096, 'a')},
        {"a pair that ends at 4096 units stays", std::string(4094, 'a') + emoji, std::string(4094, 'a') + emoji},
        {"a pair across the limit is left out whole", std::string(4095, 'a') + emoji, std::string(4095, 'a')},
        {"the count is in UTF-16 units, not bytes", std::string(4096, 'a').replace(0, 1, "\xC3\xA9"),
         std::string(4096, 'a').replace(0, 1, "\xC3\xA9")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<InputEvent> sanitized = InputEvent::text(c.text).sanitized();
        // These two checks must stop the test, since the lines after them dereference the optional
        // and take the text alternative out of the variant.
        ASSERT_TRUE(sanitized);
        ASSERT_EQ(sanitized->kind(), InputEvent::Kind::text);
        const std::string& text = std::get<InputEvent::Text>(sanitized->value).text;
        EXPECT_EQ(text, c.expected); // byte for byte, not only canonically equal
        // At most, not exactly, 4096: a pair left out at the limit leaves 4095 units.
        EXPECT_LE(UnicodeText::utf16Length(text), 4096U);
    }
}

} // namespace
} // namespace skarvo
