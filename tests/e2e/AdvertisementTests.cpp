// AdvertisementTests.cpp
//
// The host as a phone on the network first meets it: the real server with the real Avahi
// advertiser, read back with avahi-browse (the test services keep mDNS on loopback), and the
// command-line phone finding it by its host ID alone and pairing at the address it found.
#include "HostFixture.hpp"

#include "HostKit/System/AvahiServiceAdvertiser.hpp"
#include "HostKit/Platform/CallbackPoster.hpp"
#include "Support/AvahiBrowse.hpp"

#include <unistd.h>

namespace skarvo::e2e {
namespace {

using test::avahiIsRunning;

class Advertisement : public HostFixture {
protected:
    void SetUp() override {
        SKARVO_REQUIRE_SERVICE(avahiIsRunning(), "avahi-daemon on the system bus");
        configuration = HostConfiguration{}; // advertised: every interface
        hostName = "skarvo-e2e-" + std::to_string(::getpid());
        advertiser = std::make_shared<AvahiServiceAdvertiser>(posterFor(executors.mainExecutor()));
        HostFixture::SetUp();
    }

    void TearDown() override {
        HostFixture::TearDown();
        advertiser.reset(); // after the executors its reports would go to
    }
};

TEST_F(Advertisement, PhonesSeeTheListenersPortAndHostIDAndPairWhereTheyFoundIt) {
    ASSERT_TRUE(waitOnMain([&] { return server->state().isAdvertised; })) << "the service was never registered";
    std::optional<PeerID> hostID;
    onMain([&] { hostID = server->state().hostID; });

    std::optional<DiscoveredService> seen;
    for (int attempt = 0; attempt < 8 && !seen; ++attempt) {
        for (const DiscoveredService& service : test::browse(hostName))
            if (service.port == *port)
                seen = service;
        if (!seen)
            ::usleep(500000);
    }
    ASSERT_TRUE(seen) << "avahi-browse did not resolve " << hostName << " on port " << *port;
    EXPECT_EQ(seen->type, "_skarvo._tcp");
    EXPECT_EQ(seen->txt, std::vector<std::string>{"id=" + hostID->description()});

    const PhoneEndpoint found = HostDiscovery::find(*hostID, std::chrono::seconds(15));
    EXPECT_EQ(found.port, *port);
    TestPhone phone = makePhone("Finder");
    const PairingInvitation invitation = PairingInvitation::fromURL(openPairingWindow());
    PhoneClient client(phone.peer, phone.name);
    const KnownHost host = client.pair(found, invitation, Date{800'000'000});
    EXPECT_EQ(host.name, hostName);
}

} // namespace
} // namespace skarvo::e2e
