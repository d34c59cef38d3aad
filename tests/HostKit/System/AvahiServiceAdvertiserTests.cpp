// AvahiServiceAdvertiserTests.cpp
//
// Against the real avahi-daemon that the test services start (in a namespace with only lo, so
// nothing leaves the machine); avahi-browse reads back what the network sees.
#include "HostKit/System/AvahiServiceAdvertiser.hpp"

#include "Support/PlatformTestSupport.hpp"
#include "HostKit/System/PrivateNetwork.hpp"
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
    static int counter = 0;
    return std::string("skarvo-") + what + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// Browses until `matches` holds for what is seen of `name` (browsing reads a cache that
// catches up with a change within a second or two).
bool browseUntil(const std::string& name, const std::function<bool(const std::vector<BrowsedService>&)>& matches) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (matches(browse(name)))
            return true;
        ::usleep(500000);
    }
    return false;
}

struct StatusRecorder {
    std::vector<AdvertisementStatus> statuses;

    ServiceAdvertiser::StatusHandler handler() {
        return [this](const AdvertisementStatus& status) { statuses.push_back(status); };
    }
    bool advertised() const { return !statuses.empty() && statuses.back().isAdvertised(); }
    bool failed() const { return !statuses.empty() && !statuses.back().isAdvertised(); }
    std::string lastName() const {
        return advertised() ? std::get<AdvertisedService>(statuses.back().value).name : std::string();
    }
};

ServiceAdvertisement advertisement(const std::string& name, std::uint16_t port, const std::string& id) {
    return {name, kAdvertisedType, port, {{"id", id}}};
}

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
    const auto firstPort = static_cast<std::uint16_t>(41000 + ::getpid() % 10000);
    const auto secondPort = static_cast<std::uint16_t>(firstPort + 1);

    advertiser.publish(advertisement(name, firstPort, id), recorder.handler());
    ASSERT_TRUE(test::runUntil(io, [&] { return recorder.advertised(); })) << "never advertised";
    EXPECT_EQ(recorder.lastName(), name);
    EXPECT_TRUE(browseUntil(name, [&](const std::vector<BrowsedService>& seen) {
        return !seen.empty() && seen.front().port == firstPort && seen.front().txt == std::vector<std::string>{"id=" + id};
    })) << "avahi-browse did not resolve " << name << " on port " << firstPort << " with id " << id;

    recorder.statuses.clear();
    advertiser.publish(advertisement(name, secondPort, id), recorder.handler());
    ASSERT_TRUE(test::runUntil(io, [&] { return recorder.advertised(); }));
    EXPECT_EQ(recorder.lastName(), name) << "a re-publish must not collide with itself";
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
    ASSERT_TRUE(test::runUntil(io, [&] { return firstStatus.advertised(); }));
    second.publish(advertisement(name, 41002, "second"), secondStatus.handler());
    ASSERT_TRUE(test::runUntil(io, [&] { return secondStatus.advertised(); }));

    EXPECT_EQ(firstStatus.lastName(), name);
    EXPECT_NE(secondStatus.lastName(), name);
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
    StatusRecorder recorder;
    {
        AvahiServiceAdvertiser advertiser(posterFor(io.get_executor()));
        advertiser.publish(advertisement(uniqueName("withdraw"), 41004, "w"), recorder.handler());
        advertiser.withdraw();
        test::runFor(io, std::chrono::milliseconds(1500)); // longer than a registration takes
        EXPECT_TRUE(recorder.statuses.empty());

        advertiser.publish(advertisement(uniqueName("destroy"), 41005, "d"), recorder.handler());
    }
    test::runFor(io, std::chrono::milliseconds(1500));
    EXPECT_TRUE(recorder.statuses.empty());
}

// The daemon the tests use sees only lo. A publication whose filter leaves lo out is announced
// on none of the daemon's interfaces, while one beside it without a filter is browsed on lo.
TEST(AvahiServiceAdvertiser, ALinkTheFilterLeavesOutHearsNothing) {
    SKARVO_REQUIRE_SERVICE(avahiIsRunning(), "avahi-daemon");
    asio::io_context io;
    AvahiServiceAdvertiser everywhere(posterFor(io.get_executor()));
    AvahiServiceAdvertiser notOnLoopback(posterFor(io.get_executor()),
                                         [](const NetworkLink& link) { return link.name != "lo"; });
    StatusRecorder everywhereStatus;
    StatusRecorder notOnLoopbackStatus;
    const std::string shown = uniqueName("shown");
    const std::string leftOut = uniqueName("left-out");

    notOnLoopback.publish(advertisement(leftOut, 41006, "left-out"), notOnLoopbackStatus.handler());
    everywhere.publish(advertisement(shown, 41007, "shown"), everywhereStatus.handler());
    ASSERT_TRUE(test::runUntil(io, [&] { return everywhereStatus.advertised() && !notOnLoopbackStatus.statuses.empty(); }));
    ASSERT_TRUE(browseUntil(shown, [](const std::vector<BrowsedService>& seen) { return !seen.empty(); }))
        << "the publication without a filter was never browsed";
    for (const BrowsedService& seen : browse(leftOut))
        ADD_FAILURE() << leftOut << " is announced on " << seen.interfaceName;
}

// In a network namespace of the test's own, where the advertiser reads the links and hears of
// their changes: announced once a link the filter keeps comes, no longer once it goes.
TEST(AvahiServiceAdvertiser, FollowsTheLinksItAnnouncesOnAsTheyComeAndGo) {
    SKARVO_REQUIRE_SERVICE(avahiIsRunning(), "avahi-daemon");
    test::PrivateNetwork network("skarvo-advertise-");
    if (!network.isAvailable())
        GTEST_SKIP() << "cannot create a network namespace here (needs root and iproute2)";
    asio::io_context io;
    std::optional<AvahiServiceAdvertiser> advertiser;
    StatusRecorder recorder;
    // Its poll thread and link socket belong to the namespace they were started in.
    ASSERT_TRUE(network.enter([&] {
        advertiser.emplace(posterFor(io.get_executor()), [](const NetworkLink& link) { return link.name == "sk1"; });
        advertiser->publish(advertisement(uniqueName("links"), 41008, "links"), recorder.handler());
    }));

    ASSERT_TRUE(test::runUntil(io, [&] { return recorder.failed(); })) << "announced with no link to announce on";
    EXPECT_NE(std::get<AdvertisingFailure>(recorder.statuses.back().value).reason.find("no network interface"),
              std::string::npos);

    // A pair of links, one of them left out by the filter.
    ASSERT_TRUE(network.run({"link", "add", "p2p-sk0", "type", "veth", "peer", "name", "sk1"}));
    EXPECT_TRUE(test::runUntil(io, [&] { return recorder.advertised(); })) << "not announced once sk1 came";

    ASSERT_TRUE(network.run({"link", "del", "p2p-sk0"})); // takes its peer sk1 along
    EXPECT_TRUE(test::runUntil(io, [&] { return recorder.failed(); })) << "still announced once sk1 went";
    advertiser.reset();
}

} // namespace
} // namespace skarvo
