// WindowRulesTests.cpp
//
// The pure rules of the window catalogue: frame matching, choosing the accessibility window of
// a captured one, eligibility, the list entry, where captured content lies, and the error texts.
#include "HostKit/Core/SpikeError.hpp"
#include "HostKit/Platform/WindowCatalog.hpp"
#include "HostKit/Windows/AccessibilityWindow.hpp"
#include "HostKit/Windows/ContentLocation.hpp"
#include "HostKit/Windows/FrameMatching.hpp"
#include "HostKit/Windows/OverviewEntry.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

// The tolerance applies separately to x, y, width and height and excludes 2 itself: a difference
// of 1.9 matches, and one of 2 in a single value is enough to fail.
TEST(FrameMatching, EveryValueMustLieWithinLessThanTwoPoints) {
    const PlaneRect frame{100, 200, 800, 600};
    struct Case {
        const char* name;
        PlaneRect other;
        bool matches;
    };
    const Case cases[] = {
        {"the same", frame, true},
        {"x 1.9 off", {101.9, 200, 800, 600}, true},
        {"x 2 off", {102, 200, 800, 600}, false},
        {"y 1.9 off the other way", {100, 198.1, 800, 600}, true},
        {"y 2 off", {100, 198, 800, 600}, false},
        {"width 2 off", {100, 200, 802, 600}, false},
        {"height 1.9 off", {100, 200, 800, 601.9}, true},
        {"height 2 off", {100, 200, 800, 598}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(framesMatch(frame, c.other), c.matches);
        // The same pair with the arguments swapped, since the result must not depend on which
        // frame comes first.
        EXPECT_EQ(framesMatch(c.other, frame), c.matches);
    }
}

TEST(AccessibilityWindowMatching, PicksByFrameThenExactTitleThenPrefixThenFirst) {
    const PlaneRect frame{0, 0, 800, 600};
    const PlaneRect elsewhere{500, 0, 800, 600};
    const auto window = [](ElementTree::Element element, std::string title, PlaneRect at) {
        return AccessibilityWindow{element, std::move(title), at, false};
    };
    struct Case {
        const char* name;
        std::vector<AccessibilityWindow> windows;
        std::string title;
        std::optional<ElementTree::Element> chosen;
    };
    // Frames are filtered first, so a perfect title elsewhere doesn't count. A lone candidate is
    // taken whatever its title. Among several, an equal title beats an earlier one that only
    // starts with the wanted text, which is why element 2 wins over "Notes — draft". The prefix
    // test asks whether the window's title begins with the wanted title. An empty wanted title can
    // still equal an empty window title.
    const Case cases[] = {
        {"none at the frame", {window(1, "Notes", elsewhere)}, "Notes", std::nullopt},
        {"a single candidate whatever its title", {window(1, "Other", {1.9, 0, 800, 600})}, "Notes", 1},
        {"exact title among several", {window(1, "Notes — draft", frame), window(2, "Notes", frame)}, "Notes", 2},
        {"prefix when nothing is equal", {window(1, "Mail", frame), window(2, "Notes — draft", frame)}, "Notes", 2},
        {"the first when nothing fits", {window(1, "Mail", frame), window(2, "Chat", frame)}, "Notes", 1},
        {"an empty title never picks by prefix", {window(1, "Mail", frame), window(2, "", frame)}, "", 2},
        {"an empty title and no empty one: the first", {window(1, "Mail", frame), window(2, "Chat", frame)}, "", 1},
        {"candidates only at the frame", {window(1, "Notes", elsewhere), window(2, "Mail", frame)}, "Notes", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<AccessibilityWindow> found = AccessibilityWindow::matching(c.windows, c.title, frame);
        // Only the element number is compared, and no match becomes an unset optional, so one
        // expectation covers both results.
        EXPECT_EQ(found ? std::optional<ElementTree::Element>(found->element) : std::nullopt, c.chosen);
    }
}

TEST(WindowCatalogEligibility, NeedsAnOwnerOtherThanTheHostTheNormalLayerTheSizeAndATitle) {
    // Static, so that the lambda for the host's own window can use it without a capture.
    static constexpr std::int32_t host = 100;
    // Sits exactly on the minimum size, so the unchanged case shows that 200 and 150 are included.
    // Each other case alters one field, which makes that field the only possible reason for the
    // refusal.
    const WindowHandle eligible{7, 200, PlaneRect{10, 10, 200, 150}, "Notes", "Editor"};
    struct Case {
        const char* name;
        std::function<void(WindowHandle&)> change;
        bool isEligible;
    };
    const Case cases[] = {
        {"exactly 200 x 150", [](WindowHandle&) {}, true},
        {"199.5 wide", [](WindowHandle& w) { w.frame.width = 199.5; }, false},
        {"149.9 high", [](WindowHandle& w) { w.frame.height = 149.9; }, false},
        {"without a title", [](WindowHandle& w) { w.title.clear(); }, false},
        {"of layer 3", [](WindowHandle& w) { w.layer = 3; }, false},
        {"of the host", [](WindowHandle& w) { w.pid = host; }, false},
        {"without an owner", [](WindowHandle& w) { w.pid.reset(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one change from leaking into the next.
        WindowHandle window = eligible;
        c.change(window);
        EXPECT_EQ(WindowCatalog::isEligible(window, host), c.isEligible);
    }
    // Without a second argument the host is taken to be the running process, so a window owned by
    // the test itself must be refused.
    WindowHandle ours = eligible;
    ours.pid = ::getpid();
    EXPECT_FALSE(WindowCatalog::isEligible(ours));
}

TEST(WindowCatalogEligibility, TheListEntryTruncatesTheFrame) {
    // Fractions are dropped, not rounded: 640.9 becomes 640 and 480.99 becomes 480.
    const WindowInfo info = WindowCatalog::windowInfo({7, 200, PlaneRect{10.5, 10, 640.9, 480.99}, "Notes", "Editor"});
    EXPECT_EQ(info.id, 7u);
    EXPECT_EQ(info.title, "Notes");
    EXPECT_EQ(info.appName, "Editor");
    EXPECT_EQ(info.width, 640);
    EXPECT_EQ(info.height, 480);
}

TEST(ContentLocation, TakesTheBoundsTheirNamelessNeighboursOrTheBottomOfTheBounds) {
    const PlaneRect bounds{100, 100, 400, 300};
    struct Case {
        const char* name;
        PlaneSize content;
        std::vector<PlaneRect> nameless;
        PlaneRect located;
    };
    // Sizes less than 1.5 off keep the bounds. Otherwise nameless rectangles that touch the area
    // are merged in, and the result is used if it reaches the content size: 300 + 28 = 328. If it
    // doesn't, the content is anchored to the bottom edge at 400, so a height of 328 gives y = 400
    // - 328 = 72. In the two-strip case the strip at 428 comes first but touches only after the
    // one at 400 has joined, so a single pass in list order would miss it.
    const Case cases[] = {
        {"bounds 1.4 off both ways", {401.4, 298.6}, {}, bounds},
        {"bounds 1.5 off: anchored at the bottom left", {401.5, 300}, {}, {100, 100, 401.5, 300}},
        {"28 taller and nothing around", {400, 328}, {}, {100, 72, 400, 328}},
        {"a strip touching the bottom", {400, 328}, {{100, 400, 400, 28}}, {100, 100, 400, 328}},
        {"a strip half a point below", {400, 328.5}, {{100, 400.5, 400, 28}}, {100, 100, 400, 328.5}},
        {"a strip a whole point below stays apart", {400, 329}, {{100, 401, 400, 28}}, {100, 71, 400, 329}},
        {"a strip that joins only through another",
         {400, 356},
         {{100, 428, 400, 28}, {100, 400, 400, 28}},
         {100, 100, 400, 356}},
        {"a merge that does not reach the size", {400, 400}, {{100, 400, 400, 28}}, {100, 0, 400, 400}},
        {"a window inside the bounds adds nothing", {400, 328}, {{150, 150, 50, 50}}, {100, 72, 400, 328}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(locateContent(bounds, c.content, c.nameless), c.located);
    }
}

TEST(OverviewEntry, DescribesTheWindowWithItsPlacementAndTabs) {
    SystemWindow window;
    window.id = 7;
    window.ownerPID = 300;
    window.bounds = PlaneRect{-10.5, 20.25, 640.9, 480.5};
    window.isOnScreen = true;
    window.name = "Notes";
    window.appName = "Editor";
    OverviewWindow expected;
    expected.id = 7;
    expected.title = "Notes";
    expected.appName = "Editor";
    // The position goes down from -10.5 to -11, where dropping the fraction would give -10. The
    // size does lose its fraction: 640.9 becomes 640 and 480.5 becomes 480.
    expected.x = -11;
    expected.y = 20;
    expected.width = 640;
    expected.height = 480;
    expected.tabTitles = {"One", "Two"};
    EXPECT_EQ(overviewEntry(window, {"One", "Two"}), expected);

    struct Case {
        const char* name;
        bool isOnScreen;
        bool isMinimized;
        WindowPlacement placement;
    };
    // A window that is neither on screen nor minimised is taken to be on another desktop; no
    // separate flag says so.
    const Case cases[] = {
        {"on screen", true, false, WindowPlacement::onScreen},
        {"minimised", false, true, WindowPlacement::minimized},
        {"neither", false, false, WindowPlacement::otherDesktop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window from above is reused, so both flags are set every time and nothing carries
        // over from the previous case.
        window.isOnScreen = c.isOnScreen;
        window.isMinimized = c.isMinimized;
        EXPECT_EQ(placementOf(window), c.placement);
    }
}

TEST(SpikeError, DescribesEachCaseWithItsFixedText) {
    struct Case {
        SpikeError error;
        const char* text;
        SpikeError::Kind kind;
    };
    // The number appears in the text only for the two encoder errors. A window that is gone reads
    // the same with or without one.
    const Case cases[] = {
        {SpikeError::encoder(-12908), "video encoder failed (-12908)", SpikeError::Kind::encoder},
        {SpikeError::audioEncoder(7), "audio encoder failed (7)", SpikeError::Kind::audioEncoder},
        {SpikeError::windowGone(), "window gone", SpikeError::Kind::windowGone},
        {SpikeError::windowGone(42), "window gone", SpikeError::Kind::windowGone},
        {SpikeError::soundSourceGone(), "sound source gone", SpikeError::Kind::soundSourceGone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Compares the characters; `EXPECT_EQ` on two C strings would compare their addresses.
        EXPECT_STREQ(c.error.what(), c.text);
        EXPECT_EQ(c.error.kind(), c.kind);
    }
    // Equality takes in both the kind and the number: the same 7 under another kind differs, and
    // so does 8 under the same kind.
    EXPECT_EQ(SpikeError::encoder(7), SpikeError::encoder(7));
    EXPECT_FALSE(SpikeError::encoder(7) == SpikeError::audioEncoder(7));
    EXPECT_FALSE(SpikeError::encoder(7) == SpikeError::encoder(8));
}

} // namespace
} // namespace skarvo
