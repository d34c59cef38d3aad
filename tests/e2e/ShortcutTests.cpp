// ShortcutTests.cpp
//
// The phone's shortcut commands against the real host engine, over loopback TLS, with a
// stand-in capture and input injector: the host's answer to the catalogue's shortcut check
// reaches the phone, and input routed through the sticky modifier keys reaches the injector as
// one shortcut, or as modifier presses around a click.
#include "StreamingHostFixture.hpp"

#include "StreamCore/Shortcuts/ShortcutLibrary.hpp"
#include "tools/skarvo-phone/ShortcutCommands.hpp"

namespace skarvo::e2e {
namespace {

constexpr std::uint32_t kWindowID = 7;

class ShortcutEndToEnd : public StreamingHostFixture {
protected:
    ShortcutEndToEnd() : StreamingHostFixture("Shortcut phone") {}

    void SetUp() override {
        serveWindows({WindowHandle{kWindowID, 4242, PlaneRect{10, 20, 800, 600}, "Terminal", "Shell"}});
        StreamingHostFixture::SetUp();
    }

    PhoneArguments arguments(const std::vector<std::string>& words) {
        PhoneArguments parsed = PhoneArguments::parse(words);
        parsed.wait = std::chrono::milliseconds{500};
        return parsed;
    }
};

TEST_F(ShortcutEndToEnd, TheCatalogueCheckIsAnsweredWhileAWindowStreams) {
    std::unique_ptr<PhoneClient> client = connect(phone);
    std::vector<ControlMessage> printed;
    PhoneArguments check = arguments({"check-shortcuts", "--library", "--window", std::to_string(kWindowID)});
    check.wait = std::chrono::seconds{10};
    ASSERT_EQ(ShortcutCommands::checkLibrary(*client, check, [&](const ControlMessage& m) { printed.push_back(m); }), 0);

    const std::vector<KeyCombo> combos = ShortcutLibrary::builtIn().keyCombos();
    EXPECT_NE(std::find(printed.begin(), printed.end(), ControlMessage{ControlMessage::ShortcutCheck{combos}}), printed.end());
    // The stand-in injector can type none of them.
    EXPECT_NE(std::find(printed.begin(), printed.end(), ControlMessage{ControlMessage::ShortcutsUnavailable{combos}}),
              printed.end());
    EXPECT_TRUE(pings(*client, 1));
}

TEST_F(ShortcutEndToEnd, StickyKeysReachTheInjector) {
    std::unique_ptr<PhoneClient> client = connect(phone);
    std::vector<ControlMessage> printed;
    const PhoneArguments sticky = arguments({"sticky", "--window", std::to_string(kWindowID), "latch", "command", "type",
                                             "a", "latch", "shift", "latch", "option", "tap", "0.5", "0.5"});
    ASSERT_EQ(ShortcutCommands::sticky(*client, sticky, [&](const ControlMessage& m) { printed.push_back(m); }), 0);
    ASSERT_TRUE(pings(*client, 1)); // everything sent before has been handled

    const std::shared_ptr<FakeInputInjector> injector = injectors->last;
    ASSERT_TRUE(injector);
    // Latched command and a typed "a" make one command-a; command is used up.
    EXPECT_EQ(injector->delivered, (std::vector<KeyCombo>{{KeyCombo::Key::character("a"), Modifiers::command}}));
    // Shift and option are pressed before the click and released after it.
    EXPECT_EQ(injector->applied,
              (std::vector<InputEvent>{InputEvent::key(230, true, {}), InputEvent::key(229, true, {}),
                                       InputEvent::mouseDown(0.5, 0.5, MouseButton::left, 1),
                                       InputEvent::mouseUp(0.5, 0.5, MouseButton::left), InputEvent::key(229, false, {}),
                                       InputEvent::key(230, false, {})}));
}

} // namespace
} // namespace skarvo::e2e
