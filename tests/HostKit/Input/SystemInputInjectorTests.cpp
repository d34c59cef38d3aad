// SystemInputInjectorTests.cpp
//
// The injector over a recording poster, a stand-in window catalogue and keyboard focus: point
// mapping through the capture geometry, presses, drags and scrolls, keys and held modifiers,
// text chunks, shortcuts and their routes, the release order, and what happens while another
// application owns the keyboard.
#include "HostKit/Fakes/FakeWindowSystem.hpp"
#include "HostKit/Fakes/RecordingEventPoster.hpp"
#include "HostKit/Fakes/Services/FakeDesktopServices.hpp"
#include "HostKit/Input/NoMenuSource.hpp"
#include "HostKit/Input/SystemInputInjector.hpp"
#include "Support/FakeNanosClock.hpp"

#include <gtest/gtest.h>

#include <map>

namespace skarvo {
namespace {

// The fakes and the fixture agree on these values: kWindow is owned by process kPID, and the
// injector treats the keyboard as the window's own when the focus answers kPID. The tests use 1234
// for any other application.
constexpr std::uint32_t kWindow = 5;
constexpr std::int32_t kPID = 77;
constexpr std::chrono::nanoseconds kMs = std::chrono::milliseconds(1);
// The origin is not zero and the width differs from the height, so a mapping that forgets the
// offset or swaps the axes gives a wrong point. The middle, 0.5 and 0.5, is 100 + 400 and 50 +
// 300, the {500, 350} seen throughout.
const PlaneRect kArea{100, 50, 800, 600};

// Keyboard focus that answers whatever owner the test has set and counts how often it is asked.
// Setting watching makes an answer hold over time, which lets a test tell a remembered answer from
// a fresh question.
class FakeFocus final : public KeyboardFocus {
public:
    std::optional<std::int32_t> owner = kPID;
    std::function<void()> beforeAnswer; // lets a test change the owner as time passes
    // A focus that watches: its answer stands until the test says the desktop changed.
    bool watching = false;
    // Set by each answer and cleared by a test to play a change on the desktop. Changing owner
    // alone does not clear it, so a test that wants the change noticed must clear it too.
    bool stands = false;
    int asked = 0;
    std::optional<std::int32_t> keyboardOwner() override {
        ++asked;
        // Runs before the owner is read, so a change made by the hook already shows in this same
        // answer.
        if (beforeAnswer)
            beforeAnswer();
        // An answer with no owner never stands, even while watching, so it cannot be relied on
        // later.
        stands = watching && owner.has_value();
        return owner;
    }
    bool lastAnswerStands() override { return stands; }
    bool watches() const override { return watching; }
};

// us: letters in place; "de": z and y swapped. The identifier tells them apart.
class FakeLayouts final : public KeyboardLayoutSource {
public:
    class Table final : public KeyboardLayoutTable {
    public:
        std::map<std::uint16_t, std::string> keys;
        // Option is looked at before the key map: with it held, key 20 types "@" and the other
        // keys type nothing. Without it key 20 has no character, so "@" can be reached only
        // through option.
        std::optional<std::string> character(std::uint16_t key, Modifiers modifiers) const override {
            if (modifiers.contains(Modifiers::option))
                return key == 20 ? std::optional<std::string>("@") : std::nullopt;
            const auto found = keys.find(key);
            return found == keys.end() ? std::nullopt : std::optional(found->second);
        }
    };
    std::string id = "us";
    // What the desktop's toolkits take for characters the table lacks, by character.
    std::map<std::string, std::vector<HostKeyStroke>> equivalents;
    // Records each character looked for outside the table, so a test can show that the table was
    // enough.
    std::vector<std::string> equivalentsAsked;
    // Builds a new table on each call, so a reading taken earlier keeps its own keys when id
    // changes. The lookup in the reading holds a plain pointer to this object and must not be
    // called after it has gone.
    std::optional<KeyboardLayoutReading> current() override {
        auto table = std::make_shared<Table>();
        table->keys = {{0, "a"}, {6, id == "de" ? "y" : "z"}, {16, id == "de" ? "z" : "y"}, {9, "v"}};
        return KeyboardLayoutReading{id, table, [this](const std::string& character, Modifiers modifiers) {
                                         equivalentsAsked.push_back(character);
                                         // Works on a copy, so the modifiers added below do not
                                         // pile up in the map from one call to the next. A
                                         // character not listed gives an empty list, meaning no
                                         // key.
                                         std::vector<HostKeyStroke> found = equivalents[character];
                                         for (HostKeyStroke& stroke : found)
                                             stroke.modifiers.insert(modifiers);
                                         return found;
                                     }};
    }
    std::string currentID() override { return id; }
};

// Holds the fakes that the injector under test shares, so a test can change the desktop while the
// injector runs and read what was posted even after it is destroyed. As it starts, the window is
// listed, owns the keyboard, and gets it back when activated.
class SystemInputInjectorTest : public ::testing::Test {
protected:
    SystemInputInjectorTest() {
        catalog->windows = {WindowHandle{kWindow, kPID, kArea, "Editor", "Editor"}};
        // Activation gives the window the keyboard at once unless activationFocuses is off, which
        // plays an application that keeps hold of it. A test that needs a delay replaces this
        // hook.
        windowSystem->onActivate = [this](std::uint32_t) {
            if (activationFocuses)
                focus->owner = kPID;
        };
    }

    // Makes an injector over the fixture's fakes. Without a geometry, points map onto the window's
    // frame; with a stopping function, the test decides when the injector's owner has gone.
    std::unique_ptr<SystemInputInjector> make(std::optional<CaptureGeometry> geometry = std::nullopt,
                                              std::function<bool()> stopping = {}) {
        InjectorBackends backends;
        backends.windows = catalog;
        backends.windowSystem = windowSystem;
        backends.planner = std::make_shared<ShortcutPlanner>(layouts);
        backends.menus = std::make_shared<NoMenuSource>();
        backends.clock = clock;
        // A pause moves the fake clock instead of waiting, so timeouts take no real time and the
        // tests can measure exactly how long the injector waited.
        backends.sleep = [this](std::chrono::nanoseconds pause) { clock->advance(pause); };
        backends.makePoster = [this] { return poster; };
        backends.makeFocus = [this] { return focus; };
        // This starting frame differs from kArea on purpose of the mapping tests: a point shows
        // whether it came from the catalogue's frame or from this one, used when the catalogue has
        // no such window.
        return std::make_unique<SystemInputInjector>(backends, kWindow, kPID, PlaneRect{0, 0, 400, 300},
                                                     [geometry] { return geometry; }, std::move(stopping));
    }

    // Picks the events of one type in the order posted and drops the rest. A test that cares how
    // different types interleave must compare poster->posted itself.
    template <typename T> std::vector<T> postedOf() const {
        std::vector<T> found;
        for (const PostedEvent& event : poster->posted)
            if (const auto* one = std::get_if<T>(&event))
                found.push_back(*one);
        return found;
    }

    std::shared_ptr<FakeWindowCatalog> catalog = std::make_shared<FakeWindowCatalog>();
    std::shared_ptr<FakeWindowSystem> windowSystem = std::make_shared<FakeWindowSystem>();
    std::shared_ptr<FakeLayouts> layouts = std::make_shared<FakeLayouts>();
    std::shared_ptr<FakeNanosClock> clock = std::make_shared<FakeNanosClock>(UptimeClock::time_point{1000 * kMs});
    std::shared_ptr<RecordingEventPoster> poster = std::make_shared<RecordingEventPoster>();
    std::shared_ptr<FakeFocus> focus = std::make_shared<FakeFocus>();
    bool activationFocuses = true;
};

// The content covers x from 0.1 to 0.9 of the picture. So 0.5 is (0.5 - 0.1) / 0.8, half of the
// window's 800, giving 100 + 400 = 500. A point in the margin, such as 0.05, is held to the
// nearest edge, 100.
TEST_F(SystemInputInjectorTest, PointsMapThroughTheContent) {
    const CaptureGeometry geometry{PlaneRect{0.1, 0, 0.8, 1}, PlaneSize{800, 600}};
    auto injector = make(geometry);
    const struct {
        double x, y;
        PlanePoint point;
    } cases[] = {{0.5, 0.5, {500, 350}}, {0.05, 0.5, {100, 350}}, {0.1, 0, {100, 50}},
                 // The far edges are the last pixels inside the window, not the first past it.
                 {0.95, 1, {899, 649}}, {0.9, 0.9995, {899, 649}}, {0.8995, 0.5, {899, 350}}};
    for (const auto& c : cases)
        EXPECT_EQ(injector->screenPoint(c.x, c.y), c.point) << c.x << "," << c.y;
}

TEST_F(SystemInputInjectorTest, WithoutGeometryTheWindowFrameIsTheArea) {
    catalog->setMissing(kWindow, true); // the frame given at the start stays
    auto injector = make();
    // The far corner of the 400 by 300 starting frame, held to its last pixel. With kArea it would
    // have been {899, 649}.
    EXPECT_EQ(injector->screenPoint(1, 1), (PlanePoint{399, 299}));
}

// Only the press states a count, here 3. The drag and the release that follow must repeat it,
// while the later move, with no button down, goes back to 1.
TEST_F(SystemInputInjectorTest, ClicksAndDragsCarryTheClickCountAndTheMarker) {
    auto injector = make();
    injector->apply(InputEvent::mouseDown(0.5, 0.5, MouseButton::right, 3));
    injector->apply(InputEvent::mouseDrag(0.25, 0.5, MouseButton::right));
    injector->apply(InputEvent::mouseUp(0.25, 0.5, MouseButton::right));
    injector->apply(InputEvent::mouseMove(0, 0));
    using Type = PointerPost::Type;
    const std::vector<PointerPost> expected{
        {Type::rightDown, {500, 350}, 3, {}, PointerPost::kMarker},
        {Type::rightDragged, {300, 350}, 3, {}, PointerPost::kMarker},
        {Type::rightUp, {300, 350}, 3, {}, PointerPost::kMarker},
        {Type::moved, {100, 50}, 1, {}, PointerPost::kMarker},
    };
    EXPECT_EQ(postedOf<PointerPost>(), expected);
    EXPECT_EQ(windowSystem->activated, std::vector<std::uint32_t>{kWindow}); // presses bring the window forward
}

// The press must hold back until the window owns the keyboard. Each pause moves the clock, and
// each question runs beforeAnswer, which hands over the owner once 60 ms have passed since
// activation.
TEST_F(SystemInputInjectorTest, APressWaitsForItsWindowToComeForward) {
    auto injector = make();
    focus->owner = 1234; // another application is in front
    std::optional<UptimeClock::time_point> forwardAt;
    windowSystem->onActivate = [&](std::uint32_t) { forwardAt = clock->now() + 60 * kMs; };
    focus->beforeAnswer = [&] {
        if (forwardAt && clock->now() >= *forwardAt)
            focus->owner = kPID;
    };
    UptimeClock::time_point started = clock->now();
    injector->apply(InputEvent::mouseDown(0.5, 0.5, MouseButton::left, 1));
    EXPECT_GE(clock->now() - started, 60 * kMs);
    // A press is posted even when the wait fails, so the count of posts alone would prove little.
    // Ending well before 300 ms shows that the change of owner ended the wait.
    EXPECT_LT(clock->now() - started, 300 * kMs);
    ASSERT_EQ(postedOf<PointerPost>().size(), 1u);

    // In front already: the press goes at once (activating again changes nothing).
    started = clock->now();
    forwardAt = started;
    injector->apply(InputEvent::mouseDown(0.5, 0.5, MouseButton::left, 1));
    EXPECT_EQ(clock->now(), started);
    EXPECT_EQ(postedOf<PointerPost>().size(), 2u);
}

// Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3. The last argument of the
// scroll comes first in the post: -2.5, 2.5 is posted as 3, -3.
TEST_F(SystemInputInjectorTest, ScrollsRoundAndMoveThePointerFirst) {
    auto injector = make();
    injector->apply(InputEvent::scroll(0.5, 0.5, -2.5, 2.5));
    injector->apply(InputEvent::scroll(0.5, 0.5, 0, -2.5));
    // Two scrolls give four posts, a move and a scroll each, since the pointer has to be over the
    // place before it is scrolled.
    ASSERT_EQ(poster->posted.size(), 4u);
    EXPECT_EQ(std::get<PointerPost>(poster->posted[0]).type, PointerPost::Type::moved);
    EXPECT_EQ(postedOf<PostedScroll>(),
              (std::vector<PostedScroll>{{{500, 350}, 3, -3, {}}, {{500, 350}, -3, 0, {}}}));
}

// A key's modifiers are those held joined with those its event names: control is held and the
// event brings command, so key 4 is posted with both. A modifier posts only when its state
// changes, so a repeated press or a release without a press leaves no trace.
TEST_F(SystemInputInjectorTest, KeysCarryHeldModifiersAndRepeatedModifiersPostNothing) {
    auto injector = make();
    injector->apply(InputEvent::key(224, true, {}));  // left control
    injector->apply(InputEvent::key(224, true, {}));  // again: nothing
    injector->apply(InputEvent::key(4, true, Modifiers::command));
    injector->apply(InputEvent::key(4, false, Modifiers::command));
    injector->apply(InputEvent::key(229, false, {})); // never pressed: nothing
    injector->apply(InputEvent::key(50, true, {}));   // no key: nothing
    injector->apply(InputEvent::key(224, false, {}));
    const std::vector<PostedEvent> expected{
        PostedFlags{59, KeyDirection::down, Modifiers::control},
        PostedKey{0, KeyDirection::down, {Modifiers::control, Modifiers::command}, OptionRole::alt},
        PostedKey{0, KeyDirection::up, {Modifiers::control, Modifiers::command}, OptionRole::alt},
        PostedFlags{59, KeyDirection::up, {}},
    };
    EXPECT_EQ(poster->posted, expected);
}

// Destroying the injector releases what it holds, so that no modifier stays down on the desktop.
// The order follows the event's key number, 224 before 231, not the order of pressing nor the
// posted key, 59 before 54.
TEST_F(SystemInputInjectorTest, HeldModifiersAreReleasedInAscendingOrderWhenItGoes) {
    auto injector = make();
    injector->apply(InputEvent::key(231, true, {}));
    injector->apply(InputEvent::key(224, true, {}));
    poster->posted.clear();
    injector.reset();
    // Each release carries the modifiers still held after it: command remains once control is up,
    // then none.
    const std::vector<PostedEvent> expected{PostedFlags{59, KeyDirection::up, Modifiers::command},
                                            PostedFlags{54, KeyDirection::up, {}}};
    EXPECT_EQ(poster->posted, expected);
}

// A chunk holds at most 20 UTF-16 units, and the emoji takes two. After 19 letters it would be cut
// at the limit, so it moves whole into the next chunk; after 18 it just fits.
TEST_F(SystemInputInjectorTest, TextGoesInChunksThatKeepPairsWhole) {
    const std::u16string emoji = u"\U0001F600";
    const struct {
        std::u16string text;
        std::vector<std::u16string> chunks;
    } cases[] = {
        {std::u16string(21, u'a'), {std::u16string(20, u'a'), u"a"}},
        {std::u16string(19, u'a') + emoji, {std::u16string(19, u'a'), emoji}},
        {std::u16string(18, u'a') + emoji, {std::u16string(18, u'a') + emoji}},
        {u"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemInputInjector::chunks(c.text), c.chunks);
    auto injector = make();
    // The text arrives as UTF-8 and is posted as UTF-16, so the two bytes of the accented letter
    // become one unit. Tab and newline stay in the text rather than going as keys.
    injector->apply(InputEvent::text("h\xC3\xA9llo\t\n"));
    EXPECT_EQ(postedOf<PostedText>(), std::vector<PostedText>{{u"h\u00E9llo\t\n"}});
}

// One injector is used across the change of layout, so the key must be looked up again for each
// delivery: "z" is on key 6 under "us" and on key 16 under "de".
TEST_F(SystemInputInjectorTest, ShortcutsFollowTheLayout) {
    auto injector = make();
    const KeyCombo undo = KeyCombo::character("z", Modifiers::command);
    EXPECT_EQ(injector->deliver(undo), ShortcutRoute::keyEvent(6, Modifiers::command));
    layouts->id = "de";
    EXPECT_EQ(injector->currentKeyboardLayoutID(), "de");
    EXPECT_EQ(injector->deliver(undo), ShortcutRoute::keyEvent(16, Modifiers::command));
    // "@" needs option on this layout: option is the third level here, not the Alt the combo lacks.
    EXPECT_EQ(injector->deliver(KeyCombo::character("@", Modifiers::command)),
              ShortcutRoute::keyEvent(20, {Modifiers::command, Modifiers::option}));
    EXPECT_EQ(postedOf<PostedKey>().back(),
              (PostedKey{20, KeyDirection::up, {Modifiers::command, Modifiers::option}, OptionRole::levelThree}));
    const std::size_t before = poster->posted.size();
    const KeyCombo untypable = KeyCombo::character("\xC3\xA9", Modifiers::command);
    EXPECT_EQ(injector->deliver(untypable), ShortcutRoute::unavailable());
    EXPECT_EQ(poster->posted.size(), before);
    // The named key is available although the table does not list it; only a character depends on
    // what the layout can type.
    EXPECT_EQ(injector->unavailableShortcuts({undo, untypable, KeyCombo::named(NamedKey::left, Modifiers::command)}),
              std::vector<KeyCombo>{untypable});
}

// Option can mean Alt, as the combo asks, or the way to a key's third level, as the layout needs.
// One press cannot mean both, so "@" with command and option has no route, while "@" with command
// alone gets option added.
TEST_F(SystemInputInjectorTest, OptionBesideCommandIsAltAndKeysTheToolkitsTakeStandInForMissingOnes) {
    // "c" lies on no key of the table; the toolkits take key 8 for it (another group's key).
    layouts->equivalents["c"] = {HostKeyStroke{8, {}}};
    const Modifiers commandOption{Modifiers::command, Modifiers::option};
    const struct {
        const char* name;
        KeyCombo combo;
        std::optional<HostKeyStroke> stroke; // none: unavailable
        OptionRole option = OptionRole::alt;
    } cases[] = {
        {"option is Alt on the key typing a", KeyCombo::character("a", commandOption), HostKeyStroke{0, commandOption}},
        {"with control too", KeyCombo::character("a", {Modifiers::control, Modifiers::option}),
         HostKeyStroke{0, {Modifiers::control, Modifiers::option}}},
        {"a character of the third level cannot also carry Alt", KeyCombo::character("@", commandOption), std::nullopt},
        {"the third level without option in the combo", KeyCombo::character("@", Modifiers::command),
         HostKeyStroke{20, commandOption}, OptionRole::levelThree},
        {"another group's key", KeyCombo::character("c", Modifiers::command), HostKeyStroke{8, Modifiers::command}},
        {"another group's key with Alt", KeyCombo::character("c", commandOption), HostKeyStroke{8, commandOption}},
        {"no key anywhere", KeyCombo::character("q", Modifiers::command), std::nullopt},
    };
    auto injector = make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = poster->posted.size();
        const ShortcutRoute route = injector->deliver(c.combo);
        // The check answers from the same plan as the delivery.
        const bool listed = injector->unavailableShortcuts({c.combo}) == std::vector<KeyCombo>{c.combo};
        if (!c.stroke) {
            EXPECT_EQ(route, ShortcutRoute::unavailable());
            EXPECT_EQ(poster->posted.size(), before);
            EXPECT_TRUE(listed);
            continue;
        }
        EXPECT_EQ(route, ShortcutRoute::keyEvent(c.stroke->virtualKey, c.stroke->modifiers));
        ASSERT_FALSE(postedOf<PostedKey>().empty());
        EXPECT_EQ(postedOf<PostedKey>().back(),
                  (PostedKey{c.stroke->virtualKey, KeyDirection::up, c.stroke->modifiers, c.option}));
        EXPECT_FALSE(listed);
    }
    // A character the table types is never looked for elsewhere.
    layouts->equivalents["a"] = {HostKeyStroke{40, {}}};
    // The cases above have already looked for "c" outside the table, so the record is emptied to
    // show this delivery alone.
    layouts->equivalentsAsked.clear();
    EXPECT_EQ(injector->deliver(KeyCombo::character("a", Modifiers::command)),
              ShortcutRoute::keyEvent(0, Modifiers::command));
    EXPECT_EQ(layouts->equivalentsAsked, std::vector<std::string>{});
}

// The layout does have a key for "z", so the plan succeeds and the failure comes from posting. The
// route must tell what was really sent, not only what was planned.
TEST_F(SystemInputInjectorTest, AShortcutWhoseKeyDownIsNotPostedIsUnavailable) {
    auto injector = make();
    poster->failsKeys = true;
    EXPECT_EQ(injector->deliver(KeyCombo::character("z", Modifiers::command)), ShortcutRoute::unavailable());
}

// Losing the keyboard stops key presses, text and shortcuts, which would land in the other
// application. Releases of keys already pressed still go, or those keys would stay down, and
// pointer presses go as well because they are aimed at a place.
TEST_F(SystemInputInjectorTest, NothingTypedGoesElsewhereButKeyUpsDo) {
    auto injector = make();
    injector->apply(InputEvent::key(225, true, {})); // shift held while the window has the keyboard
    injector->apply(InputEvent::key(4, true, {}));
    poster->posted.clear();

    focus->owner = 1234; // another application (or a grab) keeps the keyboard
    activationFocuses = false;
    const UptimeClock::time_point started = clock->now();
    injector->apply(InputEvent::key(5, true, {}));
    EXPECT_GE(clock->now() - started, 300 * kMs); // it tried for 300 ms
    injector->apply(InputEvent::text("secret"));
    injector->apply(InputEvent::key(226, true, {}));
    EXPECT_EQ(injector->deliver(KeyCombo::character("z", Modifiers::command)), ShortcutRoute::unavailable());
    injector->apply(InputEvent::key(4, false, {}));
    injector->apply(InputEvent::key(225, false, {}));
    injector->apply(InputEvent::mouseDown(0.5, 0.5, MouseButton::left, 1));
    // The release of key 4 still carries shift, which is held until its own release. The refused
    // key 5, the text, key 226 and the shortcut leave nothing here.
    const std::vector<PostedEvent> expected{
        PostedKey{0, KeyDirection::up, Modifiers::shift, OptionRole::alt},
        PostedFlags{56, KeyDirection::up, {}},
        PointerPost{PointerPost::Type::leftDown, {500, 350}, 1, {}, PointerPost::kMarker},
    };
    EXPECT_EQ(poster->posted, expected);

    // Once activating the window gives it the keyboard, keys go again.
    activationFocuses = true;
    // The earlier press of key 5 was refused and must not count as down, so this one is posted as
    // a fresh press.
    injector->apply(InputEvent::key(5, true, {}));
    EXPECT_EQ(postedOf<PostedKey>().back(), (PostedKey{11, KeyDirection::down, {}, OptionRole::alt}));
}

// Once stopping() answers true the injector leaves the desktop alone, even for a pointer press,
// which the mere loss of the keyboard does not hold back. Only the release of held modifiers
// remains, done as it is destroyed.
TEST_F(SystemInputInjectorTest, OnceItsOwnerHasGoneTheWindowIsNeitherActivatedNorTypedInto) {
    bool gone = false;
    auto injector = make(std::nullopt, [&] { return gone; });
    injector->apply(InputEvent::key(225, true, {})); // shift held
    injector->apply(InputEvent::text(std::string(45, 'x')));
    // 45 letters make chunks of 20, 20 and 5, so text does go through while the owner is there.
    EXPECT_EQ(postedOf<PostedText>().size(), 3u);

    gone = true;
    focus->owner = 1234; // the user went to another application
    poster->posted.clear();
    windowSystem->activated.clear();
    const UptimeClock::time_point started = clock->now();
    injector->apply(InputEvent::text("more"));
    injector->apply(InputEvent::key(4, true, {}));
    EXPECT_EQ(injector->deliver(KeyCombo::character("z", Modifiers::command)), ShortcutRoute::unavailable());
    injector->apply(InputEvent::mouseDown(0.5, 0.5, MouseButton::left, 1));
    EXPECT_TRUE(windowSystem->activated.empty());
    EXPECT_EQ(clock->now(), started); // nothing waited for the keyboard
    EXPECT_TRUE(poster->posted.empty());
    // What it holds is still released.
    injector.reset();
    EXPECT_EQ(poster->posted, (std::vector<PostedEvent>{PostedFlags{56, KeyDirection::up, {}}}));
}

// With a focus that watches, the answer and the window's frame are kept until the focus says they
// no longer stand. Each case taps twice, makes its change, then taps again, and the point of the
// third press shows whether the frame was read anew.
TEST_F(SystemInputInjectorTest, WhileNothingChangesOnTheDesktopAPressAsksNothingAndAnyChangeMakesItAskAgain) {
    focus->watching = true;
    using Type = PointerPost::Type;
    // A tap adds two pointer posts, so the presses of the first, second and third taps are at
    // indexes 0, 2 and 4.
    const auto tap = [&](SystemInputInjector& injector, double x) {
        injector.apply(InputEvent::mouseDown(x, 0.5, MouseButton::left, 1));
        injector.apply(InputEvent::mouseUp(x, 0.5, MouseButton::left));
    };
    struct Case {
        const char* what;
        std::function<void()> change; // between the second and third taps
        bool asksAgain, activates;
    };
    const Case cases[] = {
        {"nothing changes", [] {}, false, false},
        {"the desktop changed, the window still in front",
         [&] { focus->stands = false; }, true, false},
        {"another application took the keyboard",
         [&] {
             focus->stands = false;
             focus->owner = 1234;
         },
         true, true},
        {"the window went behind others",
         [&] {
             focus->stands = false;
             catalog->setOffScreen(kWindow, true);
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        focus->owner = kPID;
        catalog->setOffScreen(kWindow, false);
        catalog->windows = {WindowHandle{kWindow, kPID, kArea, "Editor", "Editor"}};
        windowSystem->activated.clear();
        poster->posted.clear();
        // A new injector for each case starts with nothing remembered: it asks once even when the
        // shared focus still stands from the case before.
        auto injector = make();
        // In front and owning the keyboard already: the first press asks, and brings nothing forward.
        tap(*injector, 0.5);
        EXPECT_EQ(focus->asked, 1);
        EXPECT_TRUE(windowSystem->activated.empty());
        // Moved meanwhile, but the desktop said nothing: the frame read stands.
        catalog->windows = {WindowHandle{kWindow, kPID, PlaneRect{0, 0, 800, 600}, "Editor", "Editor"}};
        // A whole second passes, to show that the kept answer does not run out with time.
        clock->advance(kMs * 1000);
        tap(*injector, 0.25);
        EXPECT_EQ(focus->asked, 1);
        EXPECT_EQ(postedOf<PointerPost>()[2], (PointerPost{Type::leftDown, {300, 350}, 1, {}, PointerPost::kMarker}));

        focus->asked = 0;
        c.change();
        tap(*injector, 0.25);
        EXPECT_EQ(focus->asked > 0, c.asksAgain);
        EXPECT_EQ(!windowSystem->activated.empty(), c.activates);
        // At x 0.25 the frame now in the catalogue gives 0 + 200 and 0 + 300, while the one kept
        // from the first press gives 100 + 200 and 50 + 300.
        const PlanePoint expected = c.asksAgain ? PlanePoint{200, 300} : PlanePoint{300, 350};
        EXPECT_EQ(postedOf<PointerPost>()[4].point, expected);
        // Keys go without asking once the answer stands again.
        focus->owner = kPID;
        catalog->setOffScreen(kWindow, false);
        focus->asked = 0;
        tap(*injector, 0.25);
        injector->apply(InputEvent::key(5, true, {}));
        injector->apply(InputEvent::key(5, false, {}));
        // At most the press asks, once, if the last answer did not stand; the key that follows
        // relies on that answer. Where nothing changed, not even the press asks.
        EXPECT_LE(focus->asked, c.asksAgain ? 1 : 0);
        focus->asked = 0;
    }
}

} // namespace
} // namespace skarvo
