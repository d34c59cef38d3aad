// OverviewModelTests.cpp
//
// The overview values in JSON, the difference the Host computes for a watching phone, and the
// phone's application of it.
#include "StreamCore/Overview/OverviewChanges.hpp"
#include "StreamCore/Overview/OverviewList.hpp"
#include "StreamCore/Overview/OverviewRequest.hpp"
#include "StreamCore/Overview/ThumbnailRequest.hpp"
#include "StreamCore/Overview/WindowActivation.hpp"

#include "Support/JsonExpectations.hpp"

#include <gtest/gtest.h>

#include <random>
#include <unordered_set>

namespace skarvo {

// Failures print the JSON form, which says far more than the bytes.
void PrintTo(const OverviewList& list, std::ostream* out) { *out << encodeJsonText(list); }
// GoogleTest finds PrintTo by argument-dependent lookup, which does not look into the unnamed
// namespace below, so these overloads have to stand beside the types they print.
void PrintTo(const OverviewChanges& changes, std::ostream* out) { *out << encodeJsonText(changes); }
void PrintTo(const OverviewWindow& window, std::ostream* out) { *out << encodeJsonText(window); }

namespace {

using testing::DecodingFailure;
using testing::expectDecodes;
using testing::expectDecodingFailure;
using testing::expectEncodes;
using testing::jsonString;
using C = DecodingError::Category;

// The members are given by position, so a new or moved member of OverviewWindow has to be matched
// here. Both optionals, the display and the stack order, are empty and there are no tabs. The
// negative y keeps signed coordinates covered wherever this window is encoded or decoded.
OverviewWindow window(std::uint32_t id, std::string title = "Window") {
    return OverviewWindow{id, std::move(title), "Notes", "org.example.notes", 10, -20, 800, 600,
                          std::nullopt, WindowPlacement::onScreen, std::nullopt, {}};
}

// The counterpart of the bare window: both optionals and the tabs are filled. Its stack order is
// 0, a value that must still be written and not be mistaken for an absent one.
OverviewWindow fullWindow() {
    OverviewWindow w = window(42, "Budget");
    w.displayID = 1;
    w.stackOrder = 0;
    w.tabTitles = {"Budget", "Plans"};
    return w;
}

OverviewDisplay display(std::uint32_t id, bool isMain = false) {
    return OverviewDisplay{id, "Display " + std::to_string(id), 0, 0, 1920, 1080, isMain};
}

// Reduces windows to their ids in list order, so a failed check on order or membership prints a
// short row of numbers and not whole windows.
std::vector<std::uint32_t> ids(const std::vector<OverviewWindow>& windows) {
    std::vector<std::uint32_t> out;
    for (const OverviewWindow& w : windows)
        out.push_back(w.id);
    return out;
}

// The line break and the indentation inside the raw string fall between members, where JSON gives
// whitespace no meaning.
constexpr const char* kFullWindowJson =
    R"({"id":42,"title":"Budget","appName":"Notes","bundleID":"org.example.notes","x":10,"y":-20,"width":800,
        "height":600,"displayID":1,"placement":"onScreen","stackOrder":0,"tabTitles":["Budget","Plans"]})";
// An empty optional is left out, not written as null, so displayID and stackOrder are missing
// here. The tab list is not optional and appears as [] even when it is empty.
constexpr const char* kBareWindowJson =
    R"({"id":7,"title":"Window","appName":"Notes","bundleID":"org.example.notes","x":10,"y":-20,"width":800,
        "height":600,"placement":"onScreen","tabTitles":[]})";

TEST(OverviewModel, EncodesGoldenJson) {
    expectEncodes(fullWindow(), kFullWindowJson);
    expectEncodes(window(7), kBareWindowJson);
    expectEncodes(display(3, true), R"({"id":3,"name":"Display 3","x":0,"y":0,"width":1920,"height":1080,"isMain":true})");
    expectEncodes(OverviewList{{window(7)}, {}}, std::string(R"({"windows":[)") + kBareWindowJson + R"(],"displays":[]})");
    // Without a display list the member is omitted, meaning the displays did not change. The next
    // expectation has a list with nothing in it, which is written as [] and means that there are
    // no displays left. The two must stay distinct on the wire, as the receiver keeps its displays
    // in one case and drops them in the other.
    expectEncodes(OverviewChanges{{}, {}, {4, 5}, std::nullopt}, R"({"added":[],"updated":[],"removed":[4,5]})");
    expectEncodes(OverviewChanges{{}, {window(7)}, {}, std::vector<OverviewDisplay>{}},
                  std::string(R"({"added":[],"updated":[)") + kBareWindowJson + R"(],"removed":[],"displays":[]})");
    expectEncodes(OverviewRequest{true}, R"({"watch":true})");
    // 4294967295 is the largest 32-bit id and has to come out as a positive number, not as -1.
    expectEncodes(ThumbnailRequest{{3, 4294967295u}, 320}, R"({"windowIDs":[3,4294967295],"maxPixelSize":320})");
    expectEncodes(WindowActivation{9, ActivationOutcome::notOnScreen, std::nullopt},
                  R"({"windowID":9,"outcome":"notOnScreen"})");
    expectEncodes(WindowActivation{9, ActivationOutcome::reopened, fullWindow()},
                  std::string(R"({"windowID":9,"outcome":"reopened","window":)") + kFullWindowJson + "}");
    // Walks the list of placements, so a value added to kAllWindowPlacements is covered without a
    // change here. The outcomes below work the same way.
    for (WindowPlacement placement : kAllWindowPlacements)
        expectEncodes(placement, jsonString(rawValue(placement)));
    for (ActivationOutcome outcome : kAllActivationOutcomes)
        expectEncodes(outcome, jsonString(rawValue(outcome)));
}

TEST(OverviewModel, DecodesMembersInAnyOrderIgnoringUnknownOnesAndNulls) {
    // For an optional member null counts as absent, so this equals the bare window. The unknown
    // "alpha", like "version" and "interval" below, is skipped, which lets a sender add members
    // without breaking an older reader.
    expectDecodes(R"({"tabTitles":[],"placement":"onScreen","height":600,"width":800,"y":-20,"x":10,"bundleID":"org.example.notes",
                      "appName":"Notes","title":"Window","id":7,"displayID":null,"stackOrder":null,"alpha":0.5})",
                  window(7));
    expectDecodes(R"({"displays":[],"windows":[],"version":2})", OverviewList{});
    expectDecodes(R"({"removed":[1],"updated":[],"added":[],"displays":null})", OverviewChanges{{}, {}, {1}, std::nullopt});
    expectDecodes(R"({"watch":false,"interval":1})", OverviewRequest{false});
    expectDecodes(R"({"outcome":"windowGone","windowID":5,"window":null})",
                  WindowActivation{5, ActivationOutcome::windowGone, std::nullopt});
}

TEST(OverviewModel, DecodingFailsWithCategoryAndPath) {
    struct Case {
        const char* name;
        std::string text;
        DecodingFailure failure;
    };
    // Puts a valid window at index 0 and ends in a comma, so each case that uses it adds a second
    // window and closes the array and the object itself. The expected paths then say "Index 1",
    // which shows that the reader reports the failing element and not just the first.
    const std::string listPrefix = std::string(R"({"displays":[],"windows":[)") + kBareWindowJson + ",";
    // The category depends on how a value fails. A missing member is KeyNotFound, null in a
    // required one is ValueNotFound, another JSON type is TypeMismatch, and a value of the right
    // type that does not fit is DataCorrupted. So -1, 4294967296 (one above the largest 32-bit id)
    // and 0.5 for an integer are all corrupted data, not mismatches.
    const Case listCases[] = {
        {"window without tabTitles",
         listPrefix + R"({"id":8,"title":"","appName":"a","bundleID":"","x":0,"y":0,"width":1,"height":1,"placement":"closed"}]})",
         {C::KeyNotFound, "windows.Index 1.tabTitles"}},
        {"placement outside the raw values",
         listPrefix + R"({"id":8,"title":"","appName":"a","bundleID":"","x":0,"y":0,"width":1,"height":1,"placement":"hidden","tabTitles":[]}]})",
         {C::DataCorrupted, "windows.Index 1.placement"}},
        {"negative id",
         listPrefix + R"({"id":-1,"title":"","appName":"a","bundleID":"","x":0,"y":0,"width":1,"height":1,"placement":"closed","tabTitles":[]}]})",
         {C::DataCorrupted, "windows.Index 1.id"}},
        {"id above UInt32",
         listPrefix + R"({"id":4294967296,"title":"","appName":"a","bundleID":"","x":0,"y":0,"width":1,"height":1,"placement":"closed","tabTitles":[]}]})",
         {C::DataCorrupted, "windows.Index 1.id"}},
        {"fractional coordinate",
         listPrefix + R"({"id":8,"title":"","appName":"a","bundleID":"","x":0.5,"y":0,"width":1,"height":1,"placement":"closed","tabTitles":[]}]})",
         {C::DataCorrupted, "windows.Index 1.x"}},
        {"title null",
         listPrefix + R"({"id":8,"title":null,"appName":"a","bundleID":"","x":0,"y":0,"width":1,"height":1,"placement":"closed","tabTitles":[]}]})",
         {C::ValueNotFound, "windows.Index 1.title"}},
        {"tab title not a string",
         listPrefix + R"({"id":8,"title":"","appName":"a","bundleID":"","x":0,"y":0,"width":1,"height":1,"placement":"closed","tabTitles":["a",1]}]})",
         {C::TypeMismatch, "windows.Index 1.tabTitles.Index 1"}},
        {"no displays", R"({"windows":[]})", {C::KeyNotFound, "displays"}},
        {"display without isMain", R"({"windows":[],"displays":[{"id":1,"name":"","x":0,"y":0,"width":1,"height":1}]})",
         {C::KeyNotFound, "displays.Index 0.isMain"}},
        {"windows not an array", R"({"windows":{},"displays":[]})", {C::TypeMismatch, "windows"}},
    };
    for (const Case& c : listCases) {
        SCOPED_TRACE(c.name);
        expectDecodingFailure<OverviewList>(c.text, c.failure);
    }
    expectDecodingFailure<OverviewChanges>(R"({"added":[],"updated":[]})", {C::KeyNotFound, "removed"});
    expectDecodingFailure<OverviewChanges>(R"({"added":[],"updated":[],"removed":["7"]})",
                                           {C::TypeMismatch, "removed.Index 0"});
    expectDecodingFailure<OverviewRequest>(R"({})", {C::KeyNotFound, "watch"});
    expectDecodingFailure<ThumbnailRequest>(R"({"windowIDs":[1]})", {C::KeyNotFound, "maxPixelSize"});
    // The number is 2 to the power of 63, one more than a signed 64-bit integer can hold. It must
    // be refused, not wrapped to a negative size.
    expectDecodingFailure<ThumbnailRequest>(R"({"windowIDs":[1],"maxPixelSize":9223372036854775808})",
                                            {C::DataCorrupted, "maxPixelSize"});
    expectDecodingFailure<WindowActivation>(R"({"windowID":1,"outcome":"gone"})", {C::DataCorrupted, "outcome"});
    // The optional window may be absent or null, but once it is an object it has to be complete.
    // Its id is there, so title is the first member found missing, and the path leads through
    // "window".
    expectDecodingFailure<WindowActivation>(R"({"windowID":1,"outcome":"reopened","window":{"id":2}})",
                                            {C::KeyNotFound, "window.title"});
}

TEST(OverviewModel, RawValuesAreExact) {
    EXPECT_EQ(windowPlacementFromRawValue("otherDesktop"), WindowPlacement::otherDesktop);
    // The match is case-sensitive: "OnScreen" is not "onScreen". An unknown text gives an empty
    // result and not a default value, which is what lets the decoder report it as corrupted.
    EXPECT_EQ(windowPlacementFromRawValue("OnScreen"), std::nullopt);
    EXPECT_EQ(activationOutcomeFromRawValue("reopened"), ActivationOutcome::reopened);
    EXPECT_EQ(activationOutcomeFromRawValue(""), std::nullopt);
}

// The activation was asked for window 9. Three outcomes keep that id, while reopened takes the id
// of the window it carries, here 12, and has none to give without one. For windowGone the result
// is empty even if a window is attached, so the outcome decides before the window is looked at.
TEST(OverviewModel, StreamWindowFollowsTheOutcome) {
    const struct {
        ActivationOutcome outcome;
        std::optional<OverviewWindow> window;
        std::optional<std::uint32_t> expected;
    } cases[] = {
        {ActivationOutcome::frontmost, std::nullopt, 9},
        {ActivationOutcome::onScreen, std::nullopt, 9},
        {ActivationOutcome::notOnScreen, std::nullopt, 9},
        {ActivationOutcome::windowGone, std::nullopt, std::nullopt},
        {ActivationOutcome::windowGone, window(12), std::nullopt},
        {ActivationOutcome::reopened, window(12), 12},
        {ActivationOutcome::reopened, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.outcome));
        // The extra parentheses are needed because the preprocessor would otherwise split the
        // macro's arguments at the commas inside the braces.
        EXPECT_EQ((WindowActivation{9, c.outcome, c.window}).streamWindowID(), c.expected);
    }
}

TEST(OverviewChanges, DifferenceListsWhatChangedInTheRightOrder) {
    // The variants differ from fullWindow in one member at a time, so an equality that forgets tab
    // order, or treats an absent stack order like a present one, fails the case built on it.
    OverviewWindow tabsReordered = fullWindow();
    std::swap(tabsReordered.tabTitles[0], tabsReordered.tabTitles[1]);
    OverviewWindow stackDropped = fullWindow();
    stackDropped.stackOrder = 2;
    OverviewWindow stackAbsent = stackDropped;
    stackAbsent.stackOrder.reset();

    struct Case {
        const char* name;
        OverviewList previous;
        OverviewList current;
        OverviewChanges expected;
    };
    // In the mixed case the ids go from 1, 2, 3, 4 to 5, 4, 6, 2. Ids 5 and 6 are new, 4 and 2
    // have new titles, both in the current order; 1 and 3 are gone, in the previous order.
    // Repeated ids are not merged when removed, so 7 is listed twice, but the later entry is the
    // one compared. Displays have no such detail: a change in content or just in order sends the
    // whole list.
    const Case cases[] = {
        {"equal lists", {{window(1), fullWindow()}, {display(1)}}, {{window(1), fullWindow()}, {display(1)}}, {}},
        {"tab order only", {{fullWindow()}, {}}, {{tabsReordered}, {}}, {{}, {tabsReordered}, {}, std::nullopt}},
        {"stack order to absent", {{stackDropped}, {}}, {{stackAbsent}, {}}, {{}, {stackAbsent}, {}, std::nullopt}},
        {"new title is an update, not remove and add", {{window(1, "a")}, {}}, {{window(1, "b")}, {}},
         {{}, {window(1, "b")}, {}, std::nullopt}},
        {"orders: added and updated as now, removed as before",
         {{window(1), window(2), window(3), window(4)}, {}},
         {{window(5), window(4, "x"), window(6), window(2, "y")}, {}},
         {{window(5), window(6)}, {window(4, "x"), window(2, "y")}, {1, 3}, std::nullopt}},
        {"removed follows the previous order", {{window(3), window(1), window(2)}, {}}, {{window(2)}, {}},
         {{}, {}, {3, 1}, std::nullopt}},
        {"an id twice before and gone now is removed twice", {{window(7), window(8), window(7)}, {}}, {{window(8)}, {}},
         {{}, {}, {7, 7}, std::nullopt}},
        {"of an id twice before the later one counts", {{window(7, "old"), window(7, "new")}, {}},
         {{window(7, "new")}, {}}, {}},
        {"displays in another order", {{}, {display(1, true), display(2)}}, {{}, {display(2), display(1, true)}},
         {{}, {}, {}, std::vector<OverviewDisplay>{display(2), display(1, true)}}},
        {"a title that only changes its normalisation is no change", {{window(1, "Caf\xC3\xA9")}, {display(1)}},
         {{window(1, "Cafe\xCC\x81")}, {display(1)}}, {}},
        {"a display changed", {{}, {display(1, true)}}, {{}, {display(1, false)}},
         {{}, {}, {}, std::vector<OverviewDisplay>{display(1, false)}}},
        {"all displays gone", {{}, {display(1)}}, {{}, {}}, {{}, {}, {}, std::vector<OverviewDisplay>{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OverviewChanges changes = OverviewChanges::difference(c.previous, c.current);
        // Comparing ids first gives a short message when order or membership is wrong. The full
        // comparison below also covers contents, removed ids and displays.
        EXPECT_EQ(ids(changes.added), ids(c.expected.added));
        EXPECT_EQ(ids(changes.updated), ids(c.expected.updated));
        EXPECT_EQ(changes, c.expected);
        // Ties isEmpty to equality with a default value, so a member that isEmpty overlooked would
        // show in a case where that member alone changed.
        EXPECT_EQ(changes.isEmpty(), c.expected == OverviewChanges{});
    }
}

TEST(OverviewChanges, IsEmptyOnlyWithoutAnyChangeOrDisplays) {
    EXPECT_TRUE(OverviewChanges{}.isEmpty());
    EXPECT_FALSE((OverviewChanges{{window(1)}, {}, {}, std::nullopt}).isEmpty());
    EXPECT_FALSE((OverviewChanges{{}, {window(1)}, {}, std::nullopt}).isEmpty());
    EXPECT_FALSE((OverviewChanges{{}, {}, {1}, std::nullopt}).isEmpty());
    // A display list that is present but empty still counts as a change, since it tells the
    // receiver to drop its displays. Testing the list for emptiness, and not for presence, would
    // lose that message.
    EXPECT_FALSE((OverviewChanges{{}, {}, {}, std::vector<OverviewDisplay>{}}).isEmpty());
}

TEST(OverviewList, ApplyingChangesKeepsPlacesAndAppendsNewWindows) {
    const OverviewList previous{{window(1, "a"), window(2, "b"), window(3, "c")}, {display(1)}};
    struct Case {
        const char* name;
        OverviewChanges changes;
        OverviewList expected;
    };
    // The results follow from the order of steps. Removals beat updates, so window 3 disappears
    // although it is also updated, and the unknown id 99 does nothing. Additions come after
    // removals: window 2, removed and added at once, passes the check for ids already present and
    // lands at the end, giving 1, 3, 2. Without the removal the present entry "b" stays and the
    // added one is dropped.
    const Case cases[] = {
        {"nothing", {}, previous},
        {"update in place", {{}, {window(2, "B")}, {}, std::nullopt},
         {{window(1, "a"), window(2, "B"), window(3, "c")}, {display(1)}}},
        {"update of an unknown id is ignored", {{}, {window(9, "z")}, {}, std::nullopt}, previous},
        {"the later of two updates wins", {{}, {window(1, "x"), window(1, "y")}, {}, std::nullopt},
         {{window(1, "y"), window(2, "b"), window(3, "c")}, {display(1)}}},
        {"added id already there keeps the present entry", {{window(2, "new"), window(4, "d")}, {}, {}, std::nullopt},
         {{window(1, "a"), window(2, "b"), window(3, "c"), window(4, "d")}, {display(1)}}},
        {"new windows go to the end in their order", {{window(6), window(5)}, {}, {}, std::nullopt},
         {{window(1, "a"), window(2, "b"), window(3, "c"), window(6), window(5)}, {display(1)}}},
        {"removed then added again in one set", {{window(2, "again")}, {}, {2}, std::nullopt},
         {{window(1, "a"), window(3, "c"), window(2, "again")}, {display(1)}}},
        {"removal wins over an update of the same id", {{}, {window(3, "x")}, {3, 99}, std::nullopt},
         {{window(1, "a"), window(2, "b")}, {display(1)}}},
        {"displays replaced when present", {{}, {}, {}, std::vector<OverviewDisplay>{display(2), display(3)}},
         {previous.windows, {display(2), display(3)}}},
        {"displays emptied when present and empty", {{}, {}, {}, std::vector<OverviewDisplay>{}}, {previous.windows, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one receiver, so applying has to return a new list. If it changed its
        // own windows, later cases would start from the wrong state.
        EXPECT_EQ(previous.applying(c.changes), c.expected);
    }
    EXPECT_EQ(previous.windows.size(), 3u) << "the receiver is not changed";
}

// Whatever two lists with unique ids are, applying their difference to the first gives the
// second's windows and displays, the survivors in the first's order and then the new ones.
TEST(OverviewList, ApplyingTheDifferenceReachesTheCurrentList) {
    // The fixed seed repeats the same lists on each run with one standard library, so a failing
    // round can be run again. Another library may shuffle differently from the same numbers.
    std::mt19937 random(20240611);
    // Ids come from a shuffled pool without repeats, which keeps them unique as the rule above
    // requires. With few ids, three titles and three stack orders, two lists often share windows,
    // some equal and some changed, so additions, updates and removals all get exercised.
    auto randomList = [&] {
        std::vector<std::uint32_t> pool{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        std::shuffle(pool.begin(), pool.end(), random);
        OverviewList list;
        // The remainder runs from 0 to 9, so empty lists occur and at least one id of the pool is
        // left out.
        const std::size_t count = random() % pool.size();
        for (std::size_t i = 0; i < count; ++i) {
            OverviewWindow w = window(pool[i], std::string("t").append(std::to_string(random() % 3)));
            // About half of the windows keep an absent stack order, so changes between absent and
            // present turn up as well.
            if (random() % 2)
                w.stackOrder = static_cast<std::int64_t>(random() % 3);
            list.windows.push_back(w);
        }
        // The limit is drawn anew at each test of the loop. It is at most 2, so a list gets no,
        // one or two displays, and d = 3 always ends the loop.
        for (std::uint32_t d = 1; d <= random() % 3; ++d)
            list.displays.push_back(display(d, random() % 2 == 0));
        return list;
    };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const OverviewList previous = randomList();
        const OverviewList current = randomList();
        const OverviewList applied = previous.applying(OverviewChanges::difference(previous, current));

        // The expected windows are built with plain nested loops and without the difference, so an
        // error shared by difference and applying cannot hide itself.
        std::vector<OverviewWindow> expected;
        std::unordered_set<std::uint32_t> before;
        for (const OverviewWindow& old : previous.windows) {
            before.insert(old.id);
            // Takes the current contents but the previous position. From ids 1, 2, 3 to 3, 4, 1
            // this pass gives 1, 3 and the next one appends 4. With a repeated id in the current
            // list it would add the window twice, which is why the ids must be unique.
            for (const OverviewWindow& now : current.windows)
                if (now.id == old.id)
                    expected.push_back(now);
        }
        for (const OverviewWindow& now : current.windows)
            if (!before.contains(now.id))
                expected.push_back(now);
        // Windows keep the receiver's order, so they are compared with the built list and not with
        // current. Displays are replaced as a whole and must match current exactly. The assertion
        // ends the test at the first bad round, whose number the trace prints.
        ASSERT_EQ(applied.windows, expected);
        ASSERT_EQ(applied.displays, current.displays);
    }
}

} // namespace
} // namespace skarvo
