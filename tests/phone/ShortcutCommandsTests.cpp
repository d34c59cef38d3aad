// ShortcutCommandsTests.cpp
//
// The shortcut commands of the command-line phone: their arguments and sticky steps, the
// events each step sends through the latch, what happens to a user document, and that typed
// text is not printed.
#include "tools/skarvo-phone/ShortcutCommands.hpp"

#include "SecureLink/Stores/TemporaryDirectory.hpp"
#include "StreamCore/Shortcuts/CustomShortcuts.hpp"
#include "tools/skarvo-phone/PhoneArguments.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"
#include "phone/UsageError.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace skarvo {
namespace {

using Kind = StickyStep::Kind;
using Events = std::vector<InputEvent>;

// Sets only the kind and leaves the other fields at their defaults, so a test fills in just what
// that kind of step uses. The default modifier is command: the tests below latch and lock command
// without ever setting it.
StickyStep step(Kind kind) {
    StickyStep made;
    made.kind = kind;
    return made;
}

TEST(ShortcutArguments, Commands) {
    const PhoneArguments strip = PhoneArguments::parse({"shortcuts", "org.gnome.Terminal", "--store", "/tmp/doc.json"});
    EXPECT_EQ(strip.command, PhoneArguments::Command::Shortcuts);
    EXPECT_EQ(strip.shortcuts.bundleID, "org.gnome.Terminal");
    EXPECT_EQ(strip.shortcuts.document, std::filesystem::path("/tmp/doc.json"));
    EXPECT_FALSE(strip.storeDirectory.has_value()); // --store named the document, not the phone's store
    // Without --store the document path stays empty, which differs from a path that was given.
    EXPECT_FALSE(PhoneArguments::parse({"shortcuts", "x"}).shortcuts.document.has_value());

    // Options stand on both sides of the command word here. --window comes before it, so whether
    // the option is allowed can only be settled once the command is known.
    const PhoneArguments check = PhoneArguments::parse({"--window", "17", "check-shortcuts", "--library", "--store", "/tmp/p"});
    EXPECT_EQ(check.command, PhoneArguments::Command::CheckShortcuts);
    EXPECT_TRUE(check.shortcuts.library);
    EXPECT_EQ(check.shortcuts.windowID, 17u);
    // For this command --store goes to the phone's store directory, unlike for shortcuts above.
    EXPECT_EQ(check.storeDirectory, std::filesystem::path("/tmp/p"));

    // Nothing separates the steps. Each step word takes a fixed number of values: one for latch,
    // lock, type and key, two for tap, four for scroll. That is why "-3" is read as a value of
    // scroll and not as an option.
    const PhoneArguments sticky = PhoneArguments::parse({"sticky", "latch", "command", "lock", "shift", "type", "a b",
                                                         "key", "0x2C", "tap", "0.5", "1", "scroll", "0", "0.25", "-3", "40"});
    EXPECT_EQ(sticky.command, PhoneArguments::Command::Sticky);
    EXPECT_FALSE(sticky.shortcuts.windowID.has_value());
    // The modifier is left alone here, yet the result must equal the parsed "latch command". This
    // ties the default modifier to command.
    StickyStep latch = step(Kind::latch);
    StickyStep lock = step(Kind::lock);
    lock.modifier = ModifierKey::shift;
    StickyStep type = step(Kind::type);
    type.text = "a b";
    StickyStep key = step(Kind::key);
    key.usage = 0x2C;
    StickyStep tap = step(Kind::tap);
    tap.x = 0.5;
    tap.y = 1;
    // The values of scroll are read in the order x, y, dx, dy. Its x is "0" on the command line,
    // which the default has to match.
    StickyStep scroll = step(Kind::scroll);
    scroll.y = 0.25;
    scroll.dx = -3;
    scroll.dy = 40;
    EXPECT_EQ(sticky.shortcuts.steps, (std::vector<StickyStep>{latch, lock, type, key, tap, scroll}));
    // The description gives the length of the text and not the text: "a b" is three bytes with its
    // space.
    EXPECT_EQ(describe(type), "type (3 bytes)");
}

// The rows sit on the edges of what is accepted. A bundle ID of 256 bytes is one too long and an
// empty one is one too short; scroll gets three of its four values. "nan" must be refused like
// 1.5, although every ordered comparison with a NaN is false, so a check for "below 0 or above 1"
// would let it through.
TEST(ShortcutArguments, Errors) {
    const struct {
        std::vector<std::string> arguments;
        // Only a part of the expected message. It is searched for inside the full one, so the
        // words around it may change without breaking the row.
        const char* message;
    } cases[] = {
        {{"shortcuts"}, "shortcuts takes 1 argument"},
        {{"shortcuts", ""}, "a bundle ID must have 1 to 255 bytes"},
        {{"shortcuts", std::string(256, 'a')}, "a bundle ID must have 1 to 255 bytes"},
        {{"shortcuts", "x", "--window", "3"}, "--window is only for"},
        {{"check-shortcuts"}, "check-shortcuts needs --library"},
        {{"check-shortcuts", "--library=yes"}, "--library takes no value"},
        {{"check-shortcuts", "--library", "extra"}, "check-shortcuts takes no arguments"},
        {{"check-shortcuts", "--library", "--window", "-1"}, "--window must be a whole number"},
        {{"sticky", "--library", "type", "a"}, "--library is only for the check-shortcuts command"},
        {{"windows", "--window", "3"}, "--window is only for the input, check-shortcuts and sticky commands"},
        {{"sticky"}, "sticky needs at least one step"},
        {{"sticky", "latch", "hyper"}, "a modifier must be control, option, shift or command"},
        {{"sticky", "latch"}, "the sticky step latch needs 1 value"},
        {{"sticky", "scroll", "0", "0", "1"}, "the sticky step scroll needs 4 values"},
        {{"sticky", "tap", "1.5", "0"}, "a tap's x must be a number from 0"},
        {{"sticky", "tap", "nan", "0"}, "a tap's x must be a number from 0"},
        {{"sticky", "key", "0"}, "a key's HID usage must be a whole number from 1 to 65535"},
        {{"sticky", "type", ""}, "type needs a text"},
        {{"sticky", "press", "a"}, "unknown sticky step \"press\""},
    };
    for (const auto& c : cases) {
        const std::string message = usageErrorOf(c.arguments);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

// One latch carries its state from step to step, so the order of the calls matters. The times are
// made up and counted from the clock's zero, which lets seconds pass without waiting and keeps the
// result independent of how fast the test runs.
TEST(ShortcutCommands, StepsGoThroughTheLatch) {
    ModifierLatch latch;
    StickyStep lockCommand = step(Kind::lock);
    // A lock sends nothing by itself. It only changes the latch, and the host learns of it with
    // the next step that sends input.
    EXPECT_EQ(ShortcutCommands::play(lockCommand, latch, UptimeClock::time_point{}), Events{});
    EXPECT_EQ(latch[ModifierKey::command], ModifierLatch::State::locked);
    // Locking a locked key leaves it locked; latching it latches it.
    ShortcutCommands::play(lockCommand, latch, UptimeClock::time_point{std::chrono::seconds(5)});
    EXPECT_EQ(latch[ModifierKey::command], ModifierLatch::State::locked);
    ShortcutCommands::play(step(Kind::latch), latch, UptimeClock::time_point{std::chrono::seconds(5)});
    EXPECT_EQ(latch[ModifierKey::command], ModifierLatch::State::latched);
    // A key latched long ago still ends up locked.
    ShortcutCommands::play(lockCommand, latch, UptimeClock::time_point{std::chrono::seconds(9)});
    // The key was latched at 5 s and the lock came at 9 s, so reaching the locked state must not
    // depend on how recently the key was latched.
    EXPECT_EQ(latch[ModifierKey::command], ModifierLatch::State::locked);

    // The first latch ends with command locked, which would show up in the events below and keep
    // isIdle from becoming true.
    ModifierLatch fresh;
    ShortcutCommands::play(step(Kind::latch), fresh, UptimeClock::time_point{});
    StickyStep type = step(Kind::type);
    type.text = "a";
    // With command latched, the typed "a" goes out as the shortcut command and a, not as text.
    EXPECT_EQ(ShortcutCommands::play(type, fresh, UptimeClock::time_point{}),
              Events{InputEvent::shortcut({KeyCombo::Key::character("a"), Modifiers::command})});
    // A latched modifier lasts for one use, so the latch is empty again after the shortcut.
    EXPECT_TRUE(fresh.isIdle());

    StickyStep shift = step(Kind::latch);
    shift.modifier = ModifierKey::shift;
    // Copies the shift step, so the two differ only in the modifier.
    StickyStep option = shift;
    option.modifier = ModifierKey::option;
    ShortcutCommands::play(shift, fresh, UptimeClock::time_point{});
    ShortcutCommands::play(option, fresh, UptimeClock::time_point{});
    StickyStep tap = step(Kind::tap);
    tap.x = 0.25;
    tap.y = 0.75;
    // The mouse events here list no modifiers, so the latched ones are held as keys around the
    // click: 230 and 229 go down, the button is pressed and released, then 229 and 230 come up in
    // reverse order. A key left without its release would stay held on the host.
    EXPECT_EQ(ShortcutCommands::play(tap, fresh, UptimeClock::time_point{}),
              (Events{InputEvent::key(230, true, {}), InputEvent::key(229, true, {}),
                      InputEvent::mouseDown(0.25, 0.75, MouseButton::left, 1), InputEvent::mouseUp(0.25, 0.75, MouseButton::left),
                      InputEvent::key(229, false, {}), InputEvent::key(230, false, {})}));
    EXPECT_TRUE(fresh.isIdle());

    StickyStep key = step(Kind::key);
    key.usage = 4;
    // The tap used up both modifiers, so shift has to be latched again and is the only one that
    // may appear next.
    ShortcutCommands::play(shift, fresh, UptimeClock::time_point{});
    // A key event has room for modifiers, so shift travels inside both the press and the release
    // and no separate modifier key is sent.
    EXPECT_EQ(ShortcutCommands::play(key, fresh, UptimeClock::time_point{}),
              (Events{InputEvent::key(4, true, Modifiers::shift), InputEvent::key(4, false, Modifiers::shift)}));
}

TEST(ShortcutCommands, TypedTextIsNotPrinted) {
    const ControlMessage typed{ControlMessage::Input{InputEvent::text("secret words")}};
    // Searching the whole encoded message catches the text in whatever field it might turn up.
    const std::string printed = encodeJsonText(ShortcutCommands::printable(typed));
    EXPECT_EQ(printed.find("secret"), std::string::npos) << printed;
    // "secret words" is 12 bytes with the space, and that length stands in for the text.
    EXPECT_NE(printed.find("12 bytes"), std::string::npos) << printed;
    const ControlMessage key{ControlMessage::Input{InputEvent::key(4, true, {})}};
    // A message without typed text comes back unchanged, so the printout keeps its full detail.
    EXPECT_EQ(ShortcutCommands::printable(key), key);
}

class ShortcutDocument : public ::testing::Test {
protected:
    // Reads in binary mode, so documents are compared byte for byte. A file that cannot be opened
    // reads as an empty string.
    std::string read() const {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Replaces the old contents. The temporary stream closes at the end of the statement, so the
    // text is on file before strip() reads it.
    void write(const std::string& text) const { std::ofstream(file, std::ios::binary) << text; }
    int strip() const {
        ShortcutArguments arguments;
        arguments.bundleID = "org.kde.konsole";
        arguments.document = file;
        return ShortcutCommands::strip(arguments);
    }

    // Must be declared before file: members are initialised in order of declaration, and the path
    // of file is built from this folder.
    testing::TemporaryDirectory folder;
    std::filesystem::path file = folder / "shortcuts.json";
};

TEST_F(ShortcutDocument, MadeWhenMissingAndWrittenBackCleaned) {
    // No document exists yet, so this run has to create one, and it must load as an empty set of
    // shortcuts.
    ASSERT_EQ(strip(), 0);
    EXPECT_EQ(CustomShortcuts::load(read()).outcome, CustomShortcuts::LoadOutcome::intact());
    EXPECT_EQ(CustomShortcuts::load(read()).shortcuts, CustomShortcuts());

    const std::string button = encodeJsonText(Shortcut::custom("one", "One", KeyCombo::character("1", Modifiers::control)));
    // One good button and a bare 5, which is no button. The run should drop the 5 and keep the
    // button.
    write(R"({"version":1,"global":[)" + button + R"(,5]})");
    ASSERT_EQ(strip(), 0);
    const CustomShortcuts::Loaded saved = CustomShortcuts::load(read());
    // Intact after the second run shows that the cleaned list was written back, not just used in
    // memory.
    EXPECT_EQ(saved.outcome, CustomShortcuts::LoadOutcome::intact());
    ASSERT_EQ(saved.shortcuts.global().size(), 1u);
    // The button was made with the ID "one"; the saved one carries the prefix "custom.".
    EXPECT_EQ(saved.shortcuts.global()[0].id, "custom.one");
    // No temporary file may stay beside the document once it is written.
    EXPECT_FALSE(std::filesystem::exists(folder / "shortcuts.json.tmp"));
}

TEST_F(ShortcutDocument, NewerOrUnreadableDocumentsAreLeftAlone) {
    // Neither document can be used, yet the command still succeeds. Writing back a cleaned
    // version, as is done for a single bad entry, would destroy what the user has.
    for (const std::string document : {R"({"version":2,"global":[]})", "not json"}) {
        write(document);
        ASSERT_EQ(strip(), 0);
        EXPECT_EQ(read(), document);
    }
    // One byte over the limit. Here the command fails with an error instead of going on without
    // the document.
    write(std::string(ShortcutCommands::kMaxDocumentBytes + 1, ' '));
    EXPECT_THROW(strip(), PhoneError);
}

} // namespace
} // namespace skarvo
