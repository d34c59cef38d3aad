// ModifierLatchTests.cpp
//
// The sticky modifier keys: latching and locking by taps, and how latched or locked modifiers
// reach the host on keys, typed characters, shortcuts, clicks and scrolls.
#include "StreamCore/Input/ModifierLatch.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

using State = ModifierLatch::State;
using Events = std::vector<InputEvent>;

using namespace std::chrono_literals;

// The uptime `since` after the clock's origin.
constexpr UptimeClock::time_point latchAt(std::chrono::nanoseconds since) { return UptimeClock::time_point{since}; }

// The flags default to none, so an expected event written without them, such as keyDown(7), also
// states that the latch added no modifier to it.
InputEvent keyDown(std::uint16_t usage, Modifiers modifiers = {}) { return InputEvent::key(usage, true, modifiers); }
InputEvent keyUp(std::uint16_t usage, Modifiers modifiers = {}) { return InputEvent::key(usage, false, modifiers); }
InputEvent shortcut(const char* character, Modifiers modifiers) {
    return InputEvent::shortcut({KeyCombo::Key::character(character), modifiers});
}

// Builds a latch with one tap per key, all at 1000 ms, so listed keys end up latched, not locked.
// A key listed twice would lock, because two taps at the same instant count as a double tap. A
// later test relies on this by tapping again at 1000 ms.
ModifierLatch latched(std::initializer_list<ModifierKey> keys) {
    ModifierLatch latch;
    for (ModifierKey key : keys)
        latch.tap(key, latchAt(1000ms));
    return latch;
}

TEST(ModifierKey, Table) {
    // The rows stand in the order of kAllModifierKeys, since the loop compares the two by
    // position. It is also the order in which the modifier keys are pressed for a click or scroll:
    // 228, 230, 229, 231.
    const struct {
        ModifierKey key;
        Modifiers modifier;
        std::uint16_t usage;
        const char* symbol;
    } cases[] = {
        {ModifierKey::control, Modifiers::control, 228, "\u2303"},
        {ModifierKey::option, Modifiers::option, 230, "\u2325"},
        {ModifierKey::shift, Modifiers::shift, 229, "\u21E7"},
        {ModifierKey::command, Modifiers::command, 231, "\u2318"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(kAllModifierKeys[i], cases[i].key);
        EXPECT_EQ(modifier(cases[i].key), cases[i].modifier);
        EXPECT_EQ(heldUsage(cases[i].key), cases[i].usage);
        EXPECT_EQ(symbol(cases[i].key), cases[i].symbol);
    }
}

TEST(ModifierLatch, Taps) {
    // Each row replays its taps on shift. A second tap within 350 ms locks and the bound is
    // inclusive; one outside it frees the latched key instead of latching it anew, so 0 and 350 ms
    // + 1 ns end idle. A second tap stamped earlier than the first, 500 then 100 ms, is treated as
    // outside the window. The last row has taps 10 ns apart at the top of the range, where adding
    // 350 ms to the first would overflow the nanosecond count.
    const struct {
        const char* why;
        std::vector<std::chrono::nanoseconds> taps; // since the clock's origin
        State state;
    } cases[] = {
        {"one tap latches", {0ns}, State::latched},
        {"a second tap at exactly 350 ms locks", {0ns, 350ms}, State::locked},
        {"a second tap 1 ns later does not", {0ns, 350ms + 1ns}, State::idle},
        {"a tap before the latching one counts as long ago", {500ms, 100ms}, State::idle},
        {"the same instant locks", {7ns, 7ns}, State::locked},
        {"a tap on a locked key frees it", {0ns, 100ms, 200ms}, State::idle},
        {"and the next latches again", {0ns, 100ms, 200ms, 300ms}, State::latched},
        {"near the end of the clock", {std::chrono::nanoseconds::max() - 10ns, std::chrono::nanoseconds::max()},
         State::locked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ModifierLatch latch;
        for (std::chrono::nanoseconds since : c.taps)
            latch.tap(ModifierKey::shift, latchAt(since));
        EXPECT_EQ(latch[ModifierKey::shift], c.state);
        // active() does not tell latched from locked: either state contributes the modifier, and
        // an idle key contributes none.
        EXPECT_EQ(latch.active(), c.state == State::idle ? Modifiers{} : Modifiers::shift);
        EXPECT_EQ(latch[ModifierKey::command], State::idle);
    }
    ModifierLatch latch;
    EXPECT_TRUE(latch.isIdle());
    EXPECT_FALSE(latch.lastConsumer().has_value());
    // Command is tapped once and option twice within 1 ns, so one is latched and the other locked,
    // and active() must unite both.
    latch.tap(ModifierKey::command, latchAt(0ns));
    latch.tap(ModifierKey::option, latchAt(0ns));
    latch.tap(ModifierKey::option, latchAt(1ns));
    EXPECT_EQ(latch.active(), (Modifiers{Modifiers::command, Modifiers::option}));
    EXPECT_FALSE(latch.isIdle());
}

TEST(ModifierLatch, KeysCarryTheModifiersToTheirRelease) {
    // A single latch is spent by the key-down, yet the matching key-up must still carry the
    // modifier, or the host would see the key released under other flags than it was pressed with.
    // The latch therefore remembers what it added for each usage. Here key 6 goes down with its
    // own shift plus command; its key-up arrives bare and leaves with command alone, because shift
    // came from the event and not from the latch.
    ModifierLatch latch = latched({ModifierKey::command});
    EXPECT_EQ(latch.route(keyDown(6, Modifiers::shift)), Events{keyDown(6, {Modifiers::shift, Modifiers::command})});
    EXPECT_EQ(latch[ModifierKey::command], State::idle);
    EXPECT_EQ(latch.lastConsumer(), ModifierLatch::Consumer::key);
    // A key pressed in between carries nothing; the first key's release still carries command.
    EXPECT_EQ(latch.route(keyDown(7)), Events{keyDown(7)});
    EXPECT_EQ(latch.route(keyUp(6)), Events{keyUp(6, Modifiers::command)});
    EXPECT_EQ(latch.route(keyUp(7)), Events{keyUp(7)});
    EXPECT_EQ(latch.route(keyUp(6)), Events{keyUp(6)}); // the hold went with the first release

    // Locked: every key carries command, and command stays locked.
    latch.tap(ModifierKey::command, latchAt(0ns));
    // 1 ns after the first tap, well inside the window, so command locks. The two key-downs of 6
    // that follow, with no release between them, get the same flag, and neither uses the lock up.
    latch.tap(ModifierKey::command, latchAt(1ns));
    EXPECT_EQ(latch.route(keyDown(6)), Events{keyDown(6, Modifiers::command)});
    EXPECT_EQ(latch.route(keyDown(6)), Events{keyDown(6, Modifiers::command)});
    EXPECT_EQ(latch[ModifierKey::command], State::locked);

    // A modifier key of its own passes unchanged and uses nothing up.
    ModifierLatch other = latched({ModifierKey::command});
    // These usages are themselves modifier keys. If pressing one spent the latch, command would be
    // gone before the key it was meant for arrived.
    for (std::uint16_t usage : {224, 227, 231}) {
        EXPECT_EQ(other.route(keyDown(usage)), Events{keyDown(usage)}) << usage;
        EXPECT_EQ(other.route(keyUp(usage)), Events{keyUp(usage)}) << usage;
    }
    EXPECT_EQ(other[ModifierKey::command], State::latched);
    EXPECT_FALSE(other.lastConsumer().has_value());
}

TEST(ModifierLatch, TypedCharactersBecomeShortcuts) {
    const Modifiers command = Modifiers::command;
    const Modifiers shiftCommand{Modifiers::shift, Modifiers::command};
    // Text becomes a shortcut when a modifier is active and the text is one character that can
    // serve as a shortcut key. Upper case is turned into the lower-case letter plus shift: "A"
    // with command latched leaves as "a" with shift and command. A character without an upper-case
    // form of its own kind adds no shift. Otherwise the text passes unchanged and the latch stays
    // for the next event, which is what the last column tells.
    const struct {
        const char* why;
        std::initializer_list<ModifierKey> keys;
        const char* text;
        InputEvent sent;
        bool consumed;
    } cases[] = {
        {"a with shift", {ModifierKey::shift}, "a", shortcut("a", Modifiers::shift), true},
        {"A with command", {ModifierKey::command}, "A", shortcut("a", shiftCommand), true},
        {"\u00C9 with command", {ModifierKey::command}, "\u00C9", shortcut("\u00E9", shiftCommand), true},
        {"a digit has no case", {ModifierKey::command}, "1", shortcut("1", command), true},
        {"\u00DF stays lower case", {ModifierKey::command}, "\u00DF", shortcut("\u00DF", command), true},
        {"a title-case letter is not upper case", {ModifierKey::command}, "\u01C5", shortcut("\u01C6", command), true},
        {"one character of two scalars", {ModifierKey::control}, "e\u0301", shortcut("e\u0301", Modifiers::control), true},
        {"nothing active", {}, "a", InputEvent::text("a"), false},
        {"two letters stay text", {ModifierKey::command}, "ab", InputEvent::text("ab"), false},
        {"empty text", {ModifierKey::command}, "", InputEvent::text(""), false},
        {"a tab is no shortcut key", {ModifierKey::command}, "\t", InputEvent::text("\t"), false},
        {"a newline neither", {ModifierKey::command}, "\n", InputEvent::text("\n"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ModifierLatch latch = latched(c.keys);
        // Taken before routing, because a row that consumes nothing must leave exactly these
        // modifiers active afterwards.
        const Modifiers before = latch.active();
        EXPECT_EQ(latch.route(InputEvent::text(c.text)), Events{c.sent});
        EXPECT_EQ(latch.active(), c.consumed ? Modifiers{} : before);
        EXPECT_EQ(latch.lastConsumer().has_value(), c.consumed);
    }
}

TEST(ModifierLatch, ShortcutsGainTheModifiers) {
    ModifierLatch latch = latched({ModifierKey::option});
    // Option is added to the command the shortcut already has, and the latch is spent at once. A
    // shortcut is one event with no release to wait for, so the second one goes out with command
    // alone.
    EXPECT_EQ(latch.route(shortcut("z", Modifiers::command)), Events{shortcut("z", {Modifiers::option, Modifiers::command})});
    EXPECT_TRUE(latch.isIdle());
    EXPECT_EQ(latch.route(shortcut("z", Modifiers::command)), Events{shortcut("z", Modifiers::command)});
}

TEST(ModifierLatch, ClicksHoldTheModifiersAsKeys) {
    // Command is tapped before control, yet control's key 228 is pressed first: the order of the
    // key events is fixed and does not follow the taps.
    ModifierLatch latch = latched({ModifierKey::command, ModifierKey::control});
    const InputEvent press = InputEvent::mouseDown(0.5, 0.5, MouseButton::left, 1);
    const InputEvent drag = InputEvent::mouseDrag(0.6, 0.5, MouseButton::left);
    const InputEvent release = InputEvent::mouseUp(0.6, 0.5, MouseButton::left);
    // The mouse events are built without modifier flags, so the modifiers are sent as real key
    // presses. They must come before the button goes down and be released after it comes up, in
    // reverse order, so that the host sees the whole click under them. The drag in between needs
    // nothing added.
    EXPECT_EQ(latch.route(press), (Events{keyDown(228), keyDown(231), press}));
    EXPECT_EQ(latch.route(drag), Events{drag});
    EXPECT_EQ(latch.route(release), (Events{release, keyUp(231), keyUp(228)}));
    EXPECT_TRUE(latch.isIdle());
    EXPECT_EQ(latch.lastConsumer(), ModifierLatch::Consumer::pointer);
    // Nothing active: the click passes alone.
    EXPECT_EQ(latch.route(press), Events{press});
    EXPECT_EQ(latch.route(release), Events{release});

    // A release without a press passes; a second press during a click adds no presses.
    ModifierLatch other = latched({ModifierKey::shift});
    // With no press before it there is no click to hold keys for, so the release neither sends
    // shift nor spends it. The next press still finds it latched.
    EXPECT_EQ(other.route(release), Events{release});
    EXPECT_EQ(other[ModifierKey::shift], State::latched);
    EXPECT_EQ(other.route(press), (Events{keyDown(229), press}));
    EXPECT_EQ(other.route(press), Events{press});
    EXPECT_EQ(other.route(release), (Events{release, keyUp(229)}));
}

TEST(ModifierLatch, ScrollsHoldTheModifiersUntilTheGestureEnds) {
    const InputEvent scroll = InputEvent::scroll(0.5, 0.5, 0, -20);
    const InputEvent move = InputEvent::mouseMove(0.4, 0.4);
    ModifierLatch latch = latched({ModifierKey::option});
    // The first scroll event opens the gesture and presses option; later ones add nothing because
    // the key is already down.
    EXPECT_EQ(latch.route(scroll), (Events{keyDown(230), scroll}));
    EXPECT_EQ(latch.route(scroll), Events{scroll});
    EXPECT_EQ(latch[ModifierKey::option], State::latched); // used up only when the gesture ends
    // A pointer move ends the gesture. The key-up goes ahead of the move, so the move itself is
    // not made with option held.
    EXPECT_EQ(latch.route(move), (Events{keyUp(230), move}));
    EXPECT_TRUE(latch.isIdle());
    EXPECT_EQ(latch.lastConsumer(), ModifierLatch::Consumer::scroll);

    // endScroll() ends it as well, once; a key after it carries nothing.
    latch.tap(ModifierKey::shift, latchAt(0ns));
    EXPECT_EQ(latch.route(scroll), (Events{keyDown(229), scroll}));
    EXPECT_EQ(latch.endScroll(), Events{keyUp(229)});
    // Nothing is held any more, so a repeated call returns no events and can do no harm to the key
    // state on the host.
    EXPECT_EQ(latch.endScroll(), Events{});
    EXPECT_EQ(latch.route(keyDown(4)), Events{keyDown(4)});

    // Locked keys outlive the gesture; a key after a scroll comes after the releases.
    latch.tap(ModifierKey::command, latchAt(0ns));
    latch.tap(ModifierKey::command, latchAt(1ns));
    EXPECT_EQ(latch.route(scroll), (Events{keyDown(231), scroll}));
    // Command arrives in two ways here. The key held for the scroll is released first, then key 4
    // carries command as a flag, because the lock is still active.
    EXPECT_EQ(latch.route(keyDown(4)), (Events{keyUp(231), keyDown(4, Modifiers::command)}));
    EXPECT_EQ(latch[ModifierKey::command], State::locked);
}

TEST(ModifierLatch, ClearReleasesWhatItPressed) {
    ModifierLatch latch = latched({ModifierKey::command});
    latch.route(InputEvent::mouseDown(0.1, 0.1, MouseButton::right, 1));
    // The right button is still down at this point, so the latch owes the host a key-up for
    // command. clear() hands back the events, and the caller has to send them, or the key would
    // stay pressed on the host.
    EXPECT_EQ(latch.clear(), Events{keyUp(231)});
    EXPECT_TRUE(latch.isIdle());
    EXPECT_EQ(latch, ModifierLatch());

    // A click and a scroll at once: each key released once, in release order.
    ModifierLatch both = latched({ModifierKey::shift});
    both.route(InputEvent::mouseDown(0.1, 0.1, MouseButton::left, 1));
    // Shift, 229, is held by the click. Control is tapped only afterwards, so the scroll is what
    // presses 228. clear() must then gather the keys of both gestures and release shift before
    // control, as the fixed release order has it.
    both.tap(ModifierKey::control, latchAt(0ns));
    both.route(InputEvent::scroll(0.1, 0.1, 1, 1));
    EXPECT_EQ(both.clear(), (Events{keyUp(229), keyUp(228)}));

    // Flags on keys need no release.
    ModifierLatch flags = latched({ModifierKey::option});
    // The helper tapped option at 1000 ms too, so this tap locks it. Key 9 then carries option as
    // a flag with no key press sent, which leaves clear() nothing to release, though it still
    // drops the lock and the modifiers remembered for key 9.
    flags.tap(ModifierKey::option, latchAt(1000ms));
    flags.route(keyDown(9));
    EXPECT_EQ(flags.clear(), Events{});
    EXPECT_EQ(flags, ModifierLatch());
}

TEST(ModifierLatch, ModifierEventOrder) {
    // Caps lock is included to show that it yields no event in either direction. The others go
    // down as control, option, shift, command and come up in the reverse order.
    const Modifiers all{Modifiers::command, Modifiers::shift, Modifiers::option, Modifiers::control, Modifiers::capsLock};
    EXPECT_EQ(ModifierLatch::modifierEvents(all, ModifierLatch::Direction::down),
              (Events{keyDown(228), keyDown(230), keyDown(229), keyDown(231)}));
    EXPECT_EQ(ModifierLatch::modifierEvents(all, ModifierLatch::Direction::up),
              (Events{keyUp(231), keyUp(229), keyUp(230), keyUp(228)}));
    EXPECT_EQ(ModifierLatch::modifierEvents(Modifiers::capsLock, ModifierLatch::Direction::down), Events{});
}

} // namespace
} // namespace skarvo
