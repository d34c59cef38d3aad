// ListedWindowsTests.cpp
//
// A window number the phone names is taken only while the window under it has the owner it was
// listed with: the same process number and the same process start.
#include "HostKit/Windows/ListedWindows.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace skarvo {
namespace {

// The callback looks into started by reference, so a later change to the map plays a process
// number that was given out again.
TEST(ListedWindows, ANumberIsTheListedWindowOnlyWithTheSameOwner) {
    std::map<std::int32_t, std::uint64_t> started{{500, 1000}, {600, 2000}};
    ListedWindows listed([&](std::int32_t pid) -> std::optional<std::uint64_t> {
        const auto found = started.find(pid);
        return found == started.end() ? std::nullopt : std::optional(found->second);
    });
    listed.listed({WindowHandle{7, 500}, WindowHandle{8, std::nullopt}});
    struct Case {
        std::string name;
        std::uint32_t window;
        std::optional<std::int32_t> pid;
        bool isListed;
    };
    // A refusal needs a number that was listed: window 9 was in no list, so it passes with owner
    // 600. Window 8 was listed without an owner, and that absence has to match too.
    const Case before[] = {
        {"the listed window", 7, 500, true},
        {"the number now another program's", 7, 600, false},
        {"the number now a window without an owner", 7, std::nullopt, false},
        {"a listed window without an owner", 8, std::nullopt, true},
        {"an owner where the listed window had none", 8, 500, false},
        {"a number never listed", 9, 600, true},
    };
    for (const Case& c : before) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listed.isListed(c.window, c.pid), c.isListed);
    }
    started[500] = 3000; // process 500 ended, and the number went to a new process
    EXPECT_FALSE(listed.isListed(7, 500)) << "the same process number, started later";
    // The new list replaces the start kept for window 7, 1000, with 3000, the one process 500 has
    // now.
    listed.listed({WindowHandle{7, 500}});
    EXPECT_TRUE(listed.isListed(7, 500)) << "listed again as it is now";
}

TEST(ListedWindows, ReadsEachOwnersStartOncePerList) {
    std::map<std::int32_t, int> reads;
    ListedWindows listed([&](std::int32_t pid) -> std::optional<std::uint64_t> {
        ++reads[pid];
        return 1000 + static_cast<std::uint64_t>(pid);
    });
    listed.listed({WindowHandle{1, 500}, WindowHandle{2, 600}, WindowHandle{3, 500}, WindowHandle{4, std::nullopt},
                   WindowHandle{5, 500}});
    // The five windows have two distinct owners, so two reads are enough: 500 owns three of them
    // and is read once, and window 4 has no owner to read.
    EXPECT_EQ(reads, (std::map<std::int32_t, int>{{500, 1}, {600, 1}}));
    reads.clear();
    EXPECT_TRUE(listed.isListed(5, 500));
    EXPECT_TRUE(listed.isListed(2, 600));
    EXPECT_FALSE(listed.isListed(3, 600)) << "each window keeps its own owner";
    EXPECT_TRUE(listed.isListed(4, std::nullopt));
}

TEST(ListedWindows, KeepsABoundedNumberOfWindowsOldestFirstOut) {
    // Every process has the same start here, so a refusal can come only from the process number.
    ListedWindows listed([](std::int32_t) { return std::optional<std::uint64_t>(1); });
    std::vector<WindowHandle> many;
    for (std::uint32_t window = 1; window <= ListedWindows::kCapacity + 1; ++window)
        many.push_back(WindowHandle{window, 500});
    listed.listed(many);
    // Owner 600, which no listed window had, tells the two states apart: a number still kept is
    // refused, while a forgotten one passes like any number that was not listed.
    EXPECT_TRUE(listed.isListed(1, 600)) << "the oldest number was let go";
    EXPECT_FALSE(listed.isListed(2, 600));
    EXPECT_FALSE(listed.isListed(ListedWindows::kCapacity + 1, 600));
}

} // namespace
} // namespace skarvo
