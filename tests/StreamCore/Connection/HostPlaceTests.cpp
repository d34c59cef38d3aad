// HostPlaceTests.cpp
//
// Bringing the user's place in a host's overview up to date with a fresh window list.
#include "StreamCore/Connection/HostPlace.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

// Fills in the id and the three texts and leaves every other field at its default; a test that
// needs a position or a placement sets it on the result, as mailMoved does.
OverviewWindow window(std::uint32_t id, std::string title, std::string appName, std::string bundleID) {
    OverviewWindow w;
    w.id = id;
    w.title = std::move(title);
    w.appName = std::move(appName);
    w.bundleID = std::move(bundleID);
    return w;
}

const OverviewWindow mail = window(1, "Inbox", "Mail", "org.example.mail");
// Shares id 1 with mail but differs in title, x and placement, so a comparison shows whether a
// place holds the saved copy or the one from the list.
const OverviewWindow mailMoved = [] {
    OverviewWindow w = window(1, "Inbox (3)", "Mail", "org.example.mail");
    w.x = 40;
    w.placement = WindowPlacement::minimized;
    return w;
}();
// Has mail's bundle identifier under another id: a list with draft but without mail means the app
// is still there while window 1 has gone.
const OverviewWindow draft = window(2, "Draft", "Mail", "org.example.mail");
const OverviewWindow terminal = window(3, "~", "Terminal", ""); // an app without a bundle identifier

struct Case {
    const char* name;
    HostPlace place;
    std::vector<OverviewWindow> windows;
    HostPlace expected;
};

TEST(HostPlace, RestoredAgainstAFreshListDropsWhatHasGoneAndRefreshesTheWindow) {
    // The two filters differ only in the app part. The query survives in every row, even against
    // an empty list, because it names nothing that could disappear.
    const OverviewFilter mailFilter{"in", "org.example.mail"};
    const OverviewFilter queryOnly{"in", std::nullopt};
    const std::vector<Case> cases = {
        {"last window gone, its app still has windows", {mailFilter, mail}, {draft, terminal}, {mailFilter, std::nullopt}},
        {"last window still there is replaced by the list's copy", {mailFilter, mail}, {terminal, mailMoved},
         {mailFilter, mailMoved}},
        {"app gone: the app filter goes, the query stays", {mailFilter, std::nullopt}, {terminal}, {queryOnly, std::nullopt}},
        {"app and window gone from an empty list", {mailFilter, mail}, {}, {queryOnly, std::nullopt}},
        {"an app without bundle identifier is known by its name", {{"", "Terminal"}, terminal}, {terminal},
         {{"", "Terminal"}, terminal}},
        {"an app name does not stand for an app with a bundle identifier", {{"", "Mail"}, std::nullopt}, {mail, draft},
         {{"", std::nullopt}, std::nullopt}},
        {"nothing to restore", {queryOnly, std::nullopt}, {mail}, {queryOnly, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OverviewList list{c.windows, {}};
        // Copied before the call, so that a change made to the receiver shows up in the comparison
        // below.
        const HostPlace before = c.place;
        const HostPlace restored = c.place.restored(list);
        EXPECT_EQ(restored, c.expected);
        EXPECT_EQ(c.place, before); // the receiver stays as it was
    }
}

// The table above compares places with this operator, so a field it ignored would let wrong
// results pass there. Each inequality changes one part of the same place.
TEST(HostPlace, EqualityCoversBothFields) {
    const HostPlace place{{"in", "org.example.mail"}, mail};
    EXPECT_EQ(place, (HostPlace{{"in", "org.example.mail"}, mail}));
    EXPECT_NE(place, (HostPlace{{"in", std::nullopt}, mail}));
    EXPECT_NE(place, (HostPlace{{"", "org.example.mail"}, mail}));
    // The window ids are equal here, so comparing windows by id alone would fail.
    EXPECT_NE(place, (HostPlace{{"in", "org.example.mail"}, mailMoved}));
    EXPECT_NE(place, (HostPlace{{"in", "org.example.mail"}, std::nullopt}));
}

} // namespace
} // namespace skarvo
