// AvahiServiceAdvertiserTests.cpp
//
// Against the real avahi-daemon that the test services start (in a namespace with only lo, so
// nothing leaves the machine); avahi-browse reads back what the network sees.
#include "HostKit/Linux/AvahiServiceAdvertiser.hpp"

#include "HostKit/Linux/PlatformTestSupport.hpp"
#include "Support/AvahiBrowse.hpp"

#include <unistd.h>

namespace skarvo {
namespace {

using test::avahiIsRunning;
using test::browse;
using test::BrowsedService;
using test::kAdvertisedType;

// A name no other test run uses at the same time.
std::string uniqueName(const char* what) {
    // The process id keeps parallel test runs apart and the counter keeps calls within one run
    // apart: with process id 4242, a second call for "collide" gives "skarvo-collide-4242-2".
    static int counter = 0;
    return std::string("skarvo-") + what + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// Browses until `matches` holds for what is seen of `name` (browsing reads a cache that
// catches up with a change within a second or two).
bool browseUntil(const std::string& name, const std::function<bool(const std::vector<BrowsedService>&)>& matches) {
    // Each miss costs half a second on top of the browse itself, so a failure takes at least four
    // seconds. `matches` is also called with an empty list when nothing is seen, so it must not
    // read front() unchecked.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (matches(browse(name)))
            return true;
        ::usleep(500000);
    }
    return false;
}

// Keeps the reported statuses in order of arrival; the last one decides what counts as the present
// state.
struct StatusRecorder {
    std::vector<AdvertisementStatus> statuses;

    // The handler captures this recorder by address, so the recorder must stay in place and alive
    // for as long as a report can still arrive.
    ServiceAdvertiser::StatusHandler handler() {
        return [this](const AdvertisementStatus& status) { statuses.push_back(status); };
    }
    bool advertised() const { return !statuses.empty() && statuses.back().isAdvertised(); }
    // The check comes first because std::get throws when the last status holds something other
    // than an advertised service.
    std::string lastName() const {
        return advertised() ? std::get<AdvertisedService>(statuses.back().value).name : std::string();
    }
};

// The id is the single TXT entry, which browsing shows as "id=" followed by the value.
ServiceAdvertisement advertisement(const std::string& name, std::uint16_t port, const std::string& id) {
    return {name, kAdvertisedType, port, {{"id", id}}};
}

// The limit counts bytes, not characters. With 62 letters and a two-byte character, byte 63 would
// be half of that character, so it is dropped whole and 62 bytes remain; after 61 letters the same
// character ends exactly at 63 and stays.
TEST(AvahiServiceAdvertiser, NamesAreCutToOneDnsLabelWithoutSplittingCharacters) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    const std::string sixtyThree(63, 'a');
    const Case cases[] = {
        {"short", "Kitchen Mac", "Kitchen Mac"},
        {"exactly 63", sixtyThree, sixtyThree},
        {"64 cut to 63", sixtyThree + "b", sixtyThree},
        {"two-byte character across the limit", std::string(62, 'a') + "\xC3\xA9" + "x", std::string(62, 'a')},
        {"two-byte character ending at the limit", std::string(61, 'a') + "\xC3\xA9" + "x", std::string(61, 'a') + "\xC3\xA9"},
        {"four-byte character across the limit", std::string(61, 'a') + "\xF0\x9F\x92\xBB", std::string(61, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AvahiServiceAdvertiser::limitedName(c.input), c.expected);
    }
}

TEST(AvahiServiceAdvertiser, PublishesThePortAndIdAndFollowsAPortChange) {
    SKARVO_REQUIRE_SERVICE(avahiIsRunning(), "avahi-daemon");
    asio::io_context io;
    AvahiServiceAdvertiser advertiser(posterFor(io.get_executor()));
    StatusRecorder recorder;
    const std::string name = uniqueName("publish");
    const std::string id = "q0Zp-7_xY2AbCdEfGhIjKl";
    // The first port lies between 41000 and 50999, so adding one for the second still fits 16
    // bits. Process id 23456 gives 44456 and 44457.
    const auto firstPort = static_cast<std::uint16_t>(41000 + ::getpid() % 10000);
    const auto secondPort = static_cast<std::uint16_t>(firstPort + 1);

    advertiser.publish(advertisement(name, firstPort, id), recorder.handler());
    ASSERT_TRUE(test::runUntil(io, [&] { return recorder.advertised(); })) << "never advertised";
    EXPECT_EQ(recorder.lastName(), name);
    // The TXT list is compared whole, so an extra entry fails the match as much as a wrong id.
    EXPECT_TRUE(browseUntil(name, [&](const std::vector<BrowsedService>& seen) {
        return !seen.empty() && seen.front().port == firstPort && seen.front().txt == std::vector<std::string>{"id=" + id};
    })) << "avahi-browse did not resolve " << name << " on port " << firstPort << " with id " << id;

    // Without this, the status from the first publish would satisfy the next wait at once, before
    // the new port is registered.
    recorder.statuses.clear();
    advertiser.publish(advertisement(name, secondPort, id), recorder.handler());
    ASSERT_TRUE(test::runUntil(io, [&] { return recorder.advertised(); }));
    EXPECT_EQ(recorder.lastName(), name) << "a re-publish must not collide with itself";
    // all_of holds for an empty list, hence the separate emptiness check. An entry still showing
    // the old port makes the browse repeat.
    EXPECT_TRUE(browseUntil(name, [&](const std::vector<BrowsedService>& seen) {
        return !seen.empty() && std::all_of(seen.begin(), seen.end(), [&](const BrowsedService& s) { return s.port == secondPort; });
    })) << "the new port " << secondPort << " was not seen alone";

    advertiser.withdraw();
    EXPECT_TRUE(browseUntil(name, [](const std::vector<BrowsedService>& seen) { return seen.empty(); }))
        << "still visible after withdraw";
}

TEST(AvahiServiceAdvertiser, ATakenNameGetsAnAlternative) {
    SKARVO_REQUIRE_SERVICE(avahiIsRunning(), "avahi-daemon");
    asio::io_context io;
    AvahiServiceAdvertiser first(posterFor(io.get_executor()));
    AvahiServiceAdvertiser second(posterFor(io.get_executor()));
    StatusRecorder firstStatus;
    StatusRecorder secondStatus;
    const std::string name = uniqueName("collide");

    first.publish(advertisement(name, 41001, "first"), firstStatus.handler());
    // The first advertiser must hold the name before the second asks for it, otherwise which of
    // them has to give way would be open.
    ASSERT_TRUE(test::runUntil(io, [&] { return firstStatus.advertised(); }));
    second.publish(advertisement(name, 41002, "second"), secondStatus.handler());
    ASSERT_TRUE(test::runUntil(io, [&] { return secondStatus.advertised(); }));

    EXPECT_EQ(firstStatus.lastName(), name);
    EXPECT_NE(secondStatus.lastName(), name);
    // rfind from position 0 can match only at the start, so this checks that the alternative
    // begins with the requested name.
    EXPECT_EQ(secondStatus.lastName().rfind(name, 0), 0u) << secondStatus.lastName();

    // The alternative sticks when the same name is published again (on a new port).
    const std::string alternative = secondStatus.lastName();
    secondStatus.statuses.clear();
    second.publish(advertisement(name, 41003, "second"), secondStatus.handler());
    ASSERT_TRUE(test::runUntil(io, [&] { return secondStatus.advertised(); }));
    EXPECT_EQ(secondStatus.lastName(), alternative);
}

TEST(AvahiServiceAdvertiser, NoReportAfterWithdrawOrDestruction) {
    SKARVO_REQUIRE_SERVICE(avahiIsRunning(), "avahi-daemon");
    asio::io_context io;
    // Declared outside the block so that it outlives the advertiser and can still catch a late
    // report.
    StatusRecorder recorder;
    {
        AvahiServiceAdvertiser advertiser(posterFor(io.get_executor()));
        advertiser.publish(advertisement(uniqueName("withdraw"), 41004, "w"), recorder.handler());
        // The io_context has not run since publish, so this withdraws before any handler could
        // have been called from it.
        advertiser.withdraw();
        test::runFor(io, std::chrono::milliseconds(1500)); // longer than a registration takes
        EXPECT_TRUE(recorder.statuses.empty());

        advertiser.publish(advertisement(uniqueName("destroy"), 41005, "d"), recorder.handler());
    }
    // The advertiser was destroyed right after publishing; running the io_context now gives
    // anything it left queued the chance to show up as a report.
    test::runFor(io, std::chrono::milliseconds(1500));
    EXPECT_TRUE(recorder.statuses.empty());
}

} // namespace
} // namespace skarvo
