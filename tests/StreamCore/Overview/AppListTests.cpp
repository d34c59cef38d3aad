// AppListTests.cpp
//
// The app list and launch records in JSON, the Dock row, and the phone's name search: folding,
// words, matching and ranking.
#include "StreamCore/Overview/AppLaunch.hpp"
#include "StreamCore/Overview/AppList.hpp"
#include "StreamCore/Overview/NameSearch.hpp"

#include "Support/JsonExpectations.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

using testing::DecodingFailure;
using testing::expectDecodes;
using testing::expectDecodingFailure;
using testing::expectEncodes;
using testing::jsonString;
using C = DecodingError::Category;
using Strings = std::vector<std::string>;

// Builds a record with only the fields a test cares about. The defaults, no other names and not
// running, are part of what the JSON and ranking tests below expect.
LaunchableApp app(std::string bundleID, std::string displayName, Strings otherNames = {}, bool isRunning = false) {
    return LaunchableApp{std::move(bundleID), std::move(displayName), std::move(otherNames), isRunning};
}

// Reduces a result to its identifiers in order, so that a failed comparison prints a short list
// instead of whole records.
Strings bundleIDs(const std::vector<LaunchableApp>& apps) {
    Strings out;
    for (const LaunchableApp& a : apps)
        out.push_back(a.bundleID);
    return out;
}

// The field values have to agree with the "window" object in the golden JSON below; change both
// together.
OverviewWindow launchedWindow() {
    return OverviewWindow{5, "Untitled", "Notes", "org.example.notes", 0, 25, 640, 480, 1,
                          WindowPlacement::onScreen, 0, {}};
}

TEST(AppRecords, EncodeGoldenJson) {
    expectEncodes(app("org.example.notes", "Notes", {"Notizen"}, true),
                  R"({"bundleID":"org.example.notes","displayName":"Notes","otherNames":["Notizen"],"isRunning":true})");
    // The Dock list is written just as it is, with the repeated "a" and the "z" that no app has.
    // Dropping such entries is left to `dockApps`, not to the encoder.
    expectEncodes(AppList{{app("a", "A")}, {"a", "z", "a"}},
                  R"({"apps":[{"bundleID":"a","displayName":"A","otherNames":[],"isRunning":false}],"dockBundleIDs":["a","z","a"]})");
    // The two empty optionals leave no key behind; they are not written as null.
    expectEncodes(AppLaunch{"org.example.notes", AppLaunchOutcome::busy, std::nullopt, std::nullopt},
                  R"({"bundleID":"org.example.notes","outcome":"busy"})");
    expectEncodes(AppLaunch{"org.example.notes", AppLaunchOutcome::opened, launchedWindow(), ActivationOutcome::frontmost},
                  R"({"bundleID":"org.example.notes","outcome":"opened","activation":"frontmost","window":{"id":5,
                      "title":"Untitled","appName":"Notes","bundleID":"org.example.notes","x":0,"y":25,"width":640,
                      "height":480,"displayID":1,"placement":"onScreen","stackOrder":0,"tabTitles":[]}})");
    // Walks the whole list of outcomes, so each one in it must be written as its raw value and be
    // found again from that value.
    for (AppLaunchOutcome outcome : kAllAppLaunchOutcomes) {
        expectEncodes(outcome, jsonString(rawValue(outcome)));
        EXPECT_EQ(appLaunchOutcomeFromRawValue(rawValue(outcome)), outcome);
    }
    // The lookup is exact about case and answers with an empty optional instead of some default
    // outcome.
    EXPECT_EQ(appLaunchOutcomeFromRawValue("Opened"), std::nullopt);
}

TEST(AppRecords, DecodeMembersInAnyOrderIgnoringUnknownOnes) {
    // An empty bundle identifier is accepted as a value: decoding checks that the key is there and
    // holds a string, not that the string is useful.
    expectDecodes(R"({"outcome":"notInCatalog","bundleID":"","reason":"x"})",
                  AppLaunch{"", AppLaunchOutcome::notInCatalog, std::nullopt, std::nullopt});
    expectDecodes(R"({"dockBundleIDs":[],"apps":[{"isRunning":false,"otherNames":["b"],"displayName":"A","bundleID":"a","icon":1}]})",
                  AppList{{app("a", "A", {"b"})}, {}});
    // An explicit null reads the same as a missing key for the optional members.
    expectDecodes(R"({"bundleID":"a","outcome":"failed","window":null,"activation":null})",
                  AppLaunch{"a", AppLaunchOutcome::failed, std::nullopt, std::nullopt});
}

// The path names the innermost value that failed. Array positions appear as "Index n" and the
// parts are joined by dots, so the first app's missing key becomes "apps.Index 0.otherNames".
TEST(AppRecords, DecodingFailsWithCategoryAndPath) {
    // Both lists are required. An empty one has to be written as [], since leaving the key out is
    // an error.
    expectDecodingFailure<AppList>(R"({"apps":[]})", {C::KeyNotFound, "dockBundleIDs"});
    expectDecodingFailure<AppList>(R"({"apps":[{"bundleID":"a","displayName":"A","isRunning":true}],"dockBundleIDs":[]})",
                                   {C::KeyNotFound, "apps.Index 0.otherNames"});
    expectDecodingFailure<AppList>(R"({"apps":[],"dockBundleIDs":[null]})", {C::ValueNotFound, "dockBundleIDs.Index 0"});
    expectDecodingFailure<AppList>(R"({"apps":[{"bundleID":"a","displayName":"A","otherNames":[],"isRunning":"yes"}],"dockBundleIDs":[]})",
                                   {C::TypeMismatch, "apps.Index 0.isRunning"});
    // An unknown outcome is a string of the right type with a wrong value, so it counts as
    // corrupted data. The "yes" given for a boolean above is a type mismatch instead.
    expectDecodingFailure<AppLaunch>(R"({"bundleID":"a","outcome":"launched"})", {C::DataCorrupted, "outcome"});
    expectDecodingFailure<AppLaunch>(R"({"outcome":"busy"})", {C::KeyNotFound, "bundleID"});
    expectDecodingFailure<AppLaunch>(R"({"bundleID":"a","outcome":"opened","activation":"front"})",
                                     {C::DataCorrupted, "activation"});
    expectDecodingFailure<AppLaunch>(R"({"bundleID":"a","outcome":"opened","window":{"id":1}})",
                                     {C::KeyNotFound, "window.title"});
}

TEST(NameSearch, FoldsOnlyTheTurkishIs) {
    EXPECT_EQ(searchFolded("\xC4\xB1l\xC4\xB1k"), "ilik");           // ılık
    EXPECT_EQ(searchFolded("\xC4\xB0stanbul"), "Istanbul");          // İstanbul
    // The literal is split before "ber" because a hex escape takes every hex digit that follows
    // it, and b and e are both hex digits. Joined together, it would no longer mean the byte 0x9C.
    EXPECT_EQ(searchFolded("Caf\xC3\xA9 \xC3\x9C" "ber"), "Caf\xC3\xA9 \xC3\x9C" "ber"); // other letters untouched
    EXPECT_EQ(searchFolded(""), "");
}

TEST(NameSearch, TokensAreTheFoldedWords) {
    struct Case {
        const char* name;
        std::string query;
        Strings tokens;
    };
    // Separators are Unicode white space and not just ASCII: the rows use the line separator
    // U+2028, the no-break space U+00A0 and the ideographic space U+3000. Runs of them, and those
    // at either end, produce no empty tokens.
    const Case cases[] = {
        {"spaces, tab and line break", "  Browser\tweb\n", {"Browser", "web"}},
        {"empty", "", {}},
        {"all whitespace", " \t\r\n\xE2\x80\xA8", {}},
        {"no-break space and ideographic space separate", "a\xC2\xA0" "b\xE3\x80\x80" "c", {"a", "b", "c"}},
        {"folded", "\xC4\xB1l\xC4\xB1k  \xC4\xB0stanbul", {"ilik", "Istanbul"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(searchTokens(c.query), c.tokens);
    }
}

TEST(NameSearch, EveryTokenMustOccurInSomeName) {
    struct Case {
        const char* name;
        std::string query;
        Strings names;
        bool matches;
    };
    // With no tokens there is nothing left to fail, so the first row matches even without names.
    // Each token looks for a name of its own: "notes sync" is met by "Notes" and "iCloud Sync"
    // together, while "notes mail" fails because no name holds "mail".
    const Case cases[] = {
        {"no tokens, no names", "", {}, true},
        {"a token, no names", "a", {}, false},
        {"dotless i matches plain I", "\xC4\xB1l\xC4\xB1k", {"Ilik"}, true},
        {"dotless i matches capitals", "\xC4\xB1l\xC4\xB1k", {"ILIK"}, true},
        {"dotted capital I matches plain i", "\xC4\xB0stanbul", {"istanbul"}, true},
        {"dotless i in a name matches i", "ilik", {"\xC4\xB1l\xC4\xB1k"}, true},
        {"diacritics ignored", "cafe", {"Caf\xC3\xA9 Menu"}, true},
        {"case and diacritics ignored", "CAFE", {"Caf\xC3\xA9 Menu"}, true},
        {"accent in the query ignored too", "caf\xC3\xA9", {"CAFE"}, true},
        {"tokens may sit in different names", "notes sync", {"Notes", "iCloud Sync"}, true},
        {"one missing token fails", "notes mail", {"Notes", "iCloud Sync"}, false},
        {"contained anywhere, not only at word starts", "ode", {"Zcode"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the query is folded by the caller. A dotless i inside a name still matches a plain
        // i, so the names must be folded during the matching itself.
        EXPECT_EQ(matchesAllTokens(searchTokens(c.query), c.names), c.matches);
    }
}

TEST(AppList, DockAppsFollowTheDockOnceEach) {
    // Traced through the Dock list a, b, a, z, b: the first a takes the earlier of the two apps
    // with that identifier, b follows, the repeated a and b are skipped, and z has no app. App c
    // is not in the Dock and stays out.
    const AppList list{{app("a", "A"), app("b", "B"), app("a", "A twin"), app("c", "C")}, {"a", "b", "a", "z", "b"}};
    EXPECT_EQ(list.dockApps(), (std::vector<LaunchableApp>{app("a", "A"), app("b", "B")}));
    EXPECT_TRUE((AppList{{app("a", "A")}, {}}).dockApps().empty());
    // Identifiers are text: a decomposed spelling names the same app, once.
    const AppList accented{{app("org.caf\xC3\xA9", "Caf\xC3\xA9")}, {"org.cafe\xCC\x81", "org.caf\xC3\xA9"}};
    // One identifier spells é as a single code point, the other as e followed by a combining
    // accent. Both the lookup and the removal of repeats must treat them as equal, or the result
    // would not be exactly one app.
    EXPECT_EQ(accented.dockApps().size(), 1u);
}

// Rank comes first, then running apps, then the display name without regard to case or accents,
// then the bundle identifier, and at last the list order. The rows mostly pass the apps in the
// opposite order to the expected one, so a sort that does nothing would fail them.
TEST(AppList, MatchingRanksThenOrders) {
    const LaunchableApp studioCode = app("com.example.studio", "Quiet Studio Code");
    const LaunchableApp zcode = app("com.example.zcode", "Zcode", {}, true);
    const LaunchableApp insiders = app("com.example.zed", "Zed Preview", {"Studio Code Insiders"});
    const LaunchableApp notesA = app("b.notes", "Notes");
    const LaunchableApp notesB = app("a.notes", "notes");
    // The name sorts after the other "Notes" apps, so this one can lead the results only because
    // it is running.
    const LaunchableApp notesRunning = app("z.notes", "Zebra Notes", {}, true);
    const LaunchableApp amberNotes = app("a.amber", "Amber Notes");
    // Split after the escape for the same reason as above: the c of "clair" is a hex digit.
    // Compared by bytes, this name would sort after "Eclipse Notes"; without its accent it comes
    // before.
    const LaunchableApp eclair = app("e.eclair", "\xC3\x89" "clair Notes");
    const LaunchableApp eclipse = app("e.eclipse", "Eclipse Notes");

    struct Case {
        const char* name;
        std::vector<LaunchableApp> apps;
        std::string query;
        std::int64_t limit;
        Strings expected;
    };
    // In the "studio code" rows, one app has another name that starts with the whole query, while
    // "Quiet Studio Code" only has it further in. The first wins although its display name, "Zed
    // Preview", sorts later. Unlike `matchesAllTokens`, a query without words finds nothing here,
    // and a limit of zero or less gives an empty result.
    const Case cases[] = {
        {"empty query", {studioCode, zcode}, "", 10, {}},
        {"whitespace query", {studioCode, zcode}, "  ", 10, {}},
        {"limit 0", {studioCode, zcode}, "code", 0, {}},
        {"negative limit", {studioCode, zcode}, "code", -3, {}},
        {"a word start beats containment, even against a running app", {zcode, studioCode}, "code", 10,
         {studioCode.bundleID, zcode.bundleID}},
        {"a name start ranks first", {studioCode, zcode}, "zc", 10, {zcode.bundleID}},
        {"the whole query at the start of another name", {studioCode, insiders}, "studio code", 10,
         {insiders.bundleID, studioCode.bundleID}},
        {"the phrase is matched with single spaces", {studioCode, insiders}, "studio \t code", 10,
         {insiders.bundleID, studioCode.bundleID}},
        {"running first at equal rank", {amberNotes, notesRunning}, "notes", 10,
         {notesRunning.bundleID, amberNotes.bundleID}},
        {"same display name ignoring case: bundle identifier decides", {notesA, notesB}, "notes", 10,
         {notesB.bundleID, notesA.bundleID}},
        {"display names compared without diacritics", {eclipse, eclair}, "notes", 10,
         {eclair.bundleID, eclipse.bundleID}},
        {"full ties keep the list order", {app("same", "Same", {"x"}), app("same", "Same", {"y"})}, "same", 10,
         {"same", "same"}},
        {"limit cuts the ranked list", {eclipse, eclair, notesRunning}, "notes", 2,
         {notesRunning.bundleID, eclair.bundleID}},
        {"every word must match", {studioCode, zcode, insiders}, "code quiet", 10, {studioCode.bundleID}},
        {"nothing matches", {studioCode, zcode}, "mail", 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit applies after the ordering. With three matches for "notes" and a limit of 2,
        // it is the lowest-ranked "Eclipse Notes" that is cut, although it stands first in the
        // input.
        EXPECT_EQ(bundleIDs(AppList{c.apps, {}}.matching(c.query, c.limit)), c.expected);
    }
    // Full ties keep the list order: the first of the two equal apps comes first.
    const auto ties = AppList{{app("same", "Same", {"x"}), app("same", "Same", {"y"})}, {}}.matching("same", 10);
    // Stops the test before the indexing below if the list is too short. The identifiers of the
    // two apps are equal, so only their other names can show which came first.
    ASSERT_EQ(ties.size(), 2u);
    EXPECT_EQ(ties[0].otherNames, Strings{"x"});
}

} // namespace
} // namespace skarvo
