// NetlinkPathMonitorTests.cpp
#include "HostKit/System/NetlinkPathMonitor.hpp"

#include "Support/PlatformTestSupport.hpp"
#include "HostKit/System/PrivateNetwork.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace skarvo {
namespace {

using Link = NetlinkPathMonitor::Link;
using Status = NetworkPath::Status;

// Tests a network path monitor at two levels: a pure function that sums up a given list of links,
// and live monitors on this machine's interfaces or those of a private namespace. A live monitor
// posts a first path after start and further ones as links and addresses change, and nothing
// reaches the recorder until the test pumps the io_context. Cancelling also silences reports
// already queued, and a cancelled monitor can be started again.
TEST(NetlinkPathMonitor, SummarizesOnlyInterfacesThatAreUpRunningAndAddressed) {
    struct Case {
        const char* name;
        std::vector<Link> links;
        NetworkPath expected;
    };
    // As the cases below show, the fields are the name, up, running, loopback and the number of
    // addresses.
    const Link loopback{"lo", true, true, true, 2};
    // A link is listed if it is up, running and addressed, but only a listed link other than
    // loopback satisfies the path. With eth0 at 0 addresses and lo at 2, eth0 drops out and the
    // result is Unsatisfied with just lo.
    const Case cases[] = {
        {"nothing", {}, {Status::Unsatisfied, {}}},
        {"loopback alone is not a network", {loopback}, {Status::Unsatisfied, {"lo"}}},
        {"an addressed ethernet link", {{"eth0", true, true, false, 1}, loopback}, {Status::Satisfied, {"eth0", "lo"}}},
        {"down", {{"eth0", false, false, false, 1}, loopback}, {Status::Unsatisfied, {"lo"}}},
        {"up without carrier", {{"eth0", true, false, false, 1}, loopback}, {Status::Unsatisfied, {"lo"}}},
        {"up without an address", {{"eth0", true, true, false, 0}, loopback}, {Status::Unsatisfied, {"lo"}}},
        {"loopback down", {{"lo", false, false, true, 2}}, {Status::Unsatisfied, {}}},
        {"names sorted", {{"wlan0", true, true, false, 1}, {"eth1", true, true, false, 3}, {"br0", true, true, false, 1}},
         {Status::Satisfied, {"br0", "eth1", "wlan0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NetlinkPathMonitor::summarize(c.links), c.expected);
    }
}

// Collects the paths a monitor reports on the test's executor.
struct PathRecorder {
    std::vector<NetworkPath> paths;

    PathMonitor::UpdateHandler handler() {
        return [this](const NetworkPath& path) { paths.push_back(path); };
    }
    // Searches every report so far and not just the latest, since one change to the network may
    // produce several paths in between.
    bool has(const std::function<bool(const NetworkPath&)>& matches) const {
        return std::any_of(paths.begin(), paths.end(), matches);
    }
};

bool contains(const NetworkPath& path, const std::string& name) {
    return std::find(path.interfaceNames.begin(), path.interfaceNames.end(), name) != path.interfaceNames.end();
}

TEST(NetlinkPathMonitor, FirstReportIsTheCurrentPathWithLoopback) {
    asio::io_context io;
    NetlinkPathMonitor monitor(posterFor(io.get_executor()));
    PathRecorder recorder;
    monitor.start(recorder.handler());

    ASSERT_TRUE(test::runUntil(io, [&] { return !recorder.paths.empty(); }));
    EXPECT_TRUE(contains(recorder.paths.front(), "lo"));
    // Sorted names let paths be compared with == whatever order the links were read in.
    EXPECT_TRUE(std::is_sorted(recorder.paths.front().interfaceNames.begin(), recorder.paths.front().interfaceNames.end()));

    // Restarting begins afresh with a first report again.
    recorder.paths.clear();
    monitor.cancel();
    monitor.start(recorder.handler());
    ASSERT_TRUE(test::runUntil(io, [&] { return !recorder.paths.empty(); }));
    EXPECT_TRUE(contains(recorder.paths.front(), "lo"));
}

TEST(NetlinkPathMonitor, ReportQueuedBeforeCancelIsNotDelivered) {
    asio::io_context io;
    NetlinkPathMonitor monitor(posterFor(io.get_executor()));
    PathRecorder recorder;
    monitor.start(recorder.handler()); // queues the first report on `io`, which is not running yet
    // The context has not run yet, so a first report may already be waiting in it, and cancel has
    // to keep that from reaching the handler.
    monitor.cancel();
    test::runFor(io, std::chrono::milliseconds(100));
    EXPECT_TRUE(recorder.paths.empty());
}

using test::PrivateNetwork;

TEST(NetlinkPathMonitor, FollowsLinksAndAddressesInAPrivateNamespace) {
    PrivateNetwork network;
    if (!network.isAvailable())
        GTEST_SKIP() << "cannot create a network namespace here (needs root and iproute2)";

    asio::io_context io;
    NetlinkPathMonitor monitor(posterFor(io.get_executor()));
    PathRecorder recorder;
    // The sockets belong to the namespace they were opened in.
    ASSERT_TRUE(network.enter([&] { monitor.start(recorder.handler()); }));

    ASSERT_TRUE(test::runUntil(io, [&] { return !recorder.paths.empty(); }));
    EXPECT_EQ(recorder.paths.front(), (NetworkPath{Status::Unsatisfied, {}})) << "a new namespace has only lo, down";

    ASSERT_TRUE(network.run({"link", "set", "lo", "up"}));
    EXPECT_TRUE(test::runUntil(io, [&] {
        // No address is added by hand: the kernel gives lo its own when it comes up, which is
        // enough to list it.
        return recorder.has([](const NetworkPath& p) { return p == NetworkPath{Status::Unsatisfied, {"lo"}}; });
    }));

    ASSERT_TRUE(network.run({"link", "add", "sk0", "type", "veth", "peer", "name", "sk1"}));
    ASSERT_TRUE(network.run({"addr", "add", "10.203.0.1/24", "dev", "sk0"}));
    // A veth end has carrier only while its peer is up too, so sk0 would not count as running
    // without this.
    ASSERT_TRUE(network.run({"link", "set", "sk1", "up"}));
    ASSERT_TRUE(network.run({"link", "set", "sk0", "up"}));
    EXPECT_TRUE(test::runUntil(io, [&] {
        return recorder.has([](const NetworkPath& p) { return p.status == Status::Satisfied && contains(p, "sk0"); });
    }));

    // The path awaited next, Unsatisfied with lo alone, was already recorded when lo came up.
    // Without clearing, the search would match that old report and prove nothing about the
    // deletion.
    recorder.paths.clear();
    // Deleting one end of a veth pair removes the other as well, so only lo remains.
    ASSERT_TRUE(network.run({"link", "del", "sk0"}));
    EXPECT_TRUE(test::runUntil(io, [&] {
        return recorder.has([](const NetworkPath& p) { return p == NetworkPath{Status::Unsatisfied, {"lo"}}; });
    }));

    // Nothing arrives once cancelled, even for a change made right away.
    monitor.cancel();
    recorder.paths.clear();
    ASSERT_TRUE(network.run({"addr", "add", "10.203.1.1/32", "dev", "lo"}));
    test::runFor(io, std::chrono::milliseconds(300));
    EXPECT_TRUE(recorder.paths.empty());
}

} // namespace
} // namespace skarvo
