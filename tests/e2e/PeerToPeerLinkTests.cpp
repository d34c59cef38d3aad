// PeerToPeerLinkTests.cpp
//
// The real host in a network namespace of the test's own with two links: `lan0`, its network
// (10.77.1.1, a neighbour at 10.77.1.2 in a second namespace), and `p2p-sk0`, a direct link to
// one device (10.77.2.1, the device at 10.77.2.2 in a third). The device routes the network's
// addresses through the host's address on the direct link, so it can send to 10.77.1.1 as the
// neighbour does; with peer-to-peer links not allowed, what counts is the link a connection came
// in on. Every address lives on the test's own virtual cables; nothing leaves the machine.
#include "HostilePeers.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace skarvo::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLanAddress = "10.77.1.1";
constexpr const char* kNeighbourAddress = "10.77.1.2";
constexpr const char* kDirectAddress = "10.77.2.1";
constexpr const char* kDeviceAddress = "10.77.2.2";

class PeerToPeerArrivals : public HostFixture {
protected:
    void SetUp() override {
        const std::string suffix = std::to_string(::getpid());
        names_ = {"sk-p2p-h" + suffix, "sk-p2p-l" + suffix, "sk-p2p-d" + suffix};
        for (const std::string& name : names_) {
            if (!runCommand("ip netns add " + name)) {
                removeNamespaces();
                GTEST_SKIP() << "cannot make network namespaces (ip netns add " << name << ")";
            }
            made_.push_back(name);
        }
        const std::string& h = names_[0];
        const std::string& l = names_[1];
        const std::string& d = names_[2];
        const std::vector<std::string> wiring = {
            "ip link add lan0 netns " + h + " type veth peer name eth0 netns " + l,
            "ip link add p2p-sk0 netns " + h + " type veth peer name wl0 netns " + d,
            "ip -n " + h + " link set lo up",
            "ip -n " + h + " link set lan0 up",
            "ip -n " + h + " link set p2p-sk0 up",
            "ip -n " + h + " addr add " + kLanAddress + "/24 dev lan0",
            "ip -n " + h + " addr add " + kDirectAddress + "/24 dev p2p-sk0",
            "ip -n " + l + " link set lo up",
            "ip -n " + l + " link set eth0 up",
            "ip -n " + l + " addr add " + kNeighbourAddress + "/24 dev eth0",
            "ip -n " + d + " link set lo up",
            "ip -n " + d + " link set wl0 up",
            "ip -n " + d + " addr add " + kDeviceAddress + "/24 dev wl0",
            // The device reaches the host's network through the host's end of the direct link.
            "ip -n " + d + " route add 10.77.1.0/24 via " + kDirectAddress + " dev wl0",
        };
        for (const std::string& command : wiring)
            ASSERT_TRUE(runCommand(command)) << command;
        original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(original_, 0);
        configuration.loopbackOnly = false;
        bool entered = false;
        onMain([&] { entered = enter(h); });
        ASSERT_TRUE(entered);
        ASSERT_TRUE(enter(h));
        HostFixture::SetUp();
    }

    void TearDown() override {
        if (made_.size() == names_.size() && original_ >= 0) {
            HostFixture::TearDown();
            ::setns(original_, CLONE_NEWNET);
        }
        if (original_ >= 0)
            ::close(original_);
        removeNamespaces();
    }

    // The calling thread's new sockets belong to that namespace from now on.
    static bool enter(const std::string& name) {
        const int target = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        const bool entered = target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        if (target >= 0)
            ::close(target);
        return entered;
    }
    bool enterNeighbour() const { return enter(names_[1]); }
    bool enterDevice() const { return enter(names_[2]); }
    bool enterHost() const { return enter(names_[0]); }

    // The cable from `source` to the host carries TCP (whatever the host then does with it).
    bool cableIsUp(const std::string& source, const std::string& destination) {
        const auto deadline = Clock::now() + 10s;
        while (!RawConnection::open(source, destination, *port)) {
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    // Whether `phone`, dialling `address`, gets a session that answers a ping.
    bool served(const TestPhone& phone, const std::string& address) {
        try {
            std::unique_ptr<PhoneClient> client = connect(phone, PhoneEndpoint{address, *port});
            return pings(*client, 1);
        } catch (const std::exception&) {
            return false;
        }
    }

    void removeNamespaces() {
        for (const std::string& name : made_)
            runCommand("ip netns del " + name);
        made_.clear();
    }

    std::vector<std::string> names_;
    std::vector<std::string> made_;
    int original_ = -1;
};

TEST_F(PeerToPeerArrivals, ADeviceOnADirectLinkIsTurnedAwayWhicheverAddressItSendsTo) {
    TestPhone phone = makePhone("Nearby");
    pair(phone); // over loopback, inside the host's namespace

    // From the network: served, and told only the network's address.
    ASSERT_TRUE(enterNeighbour());
    ASSERT_TRUE(cableIsUp(kNeighbourAddress, kLanAddress));
    {
        std::unique_ptr<PhoneClient> client = connect(phone, PhoneEndpoint{kLanAddress, *port});
        // Read before the ping, whose wait passes over the messages that come first.
        const std::optional<ControlMessage> message = receiveFirst(
            *client, [](const ControlMessage& m) { return m.kind() == ControlMessage::Kind::reachability; });
        ASSERT_TRUE(message) << "no reachability record";
        std::vector<std::string> offered;
        for (const ReachableAddress& reachable : std::get<ControlMessage::Reachability>(message->value).reachability.addresses)
            offered.push_back(reachable.address.description());
        std::printf("[ reachability ] offered:");
        for (const std::string& address : offered)
            std::printf(" %s", address.c_str());
        std::printf("\n");
        EXPECT_NE(std::find(offered.begin(), offered.end(), kLanAddress), offered.end());
        EXPECT_EQ(std::find(offered.begin(), offered.end(), kDirectAddress), offered.end())
            << "the direct link's address is offered, and would be turned away at the door";
        EXPECT_TRUE(pings(*client, 1));
    }

    // From the direct link: turned away, sent to the network's address as to the link's own.
    ASSERT_TRUE(enterDevice());
    ASSERT_TRUE(cableIsUp(kDeviceAddress, kLanAddress));
    for (const char* address : {kLanAddress, kDirectAddress}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(served(phone, address)) << "a device on a peer-to-peer link was served";
    }

    // The network's neighbour is still served: the refusal was the link's, not the phone's.
    ASSERT_TRUE(enterNeighbour());
    EXPECT_TRUE(served(phone, kLanAddress));
    ASSERT_TRUE(enterHost());
}

} // namespace
} // namespace skarvo::e2e
