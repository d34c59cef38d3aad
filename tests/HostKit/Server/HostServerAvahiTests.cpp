// HostServerAvahiTests.cpp
//
// The server's announcement as the network sees it: a real listener, the real Avahi advertiser
// and avahi-browse reading it back (the test services keep mDNS on loopback).
#include "HostServerTestSupport.hpp"

#include "HostKit/System/AvahiServiceAdvertiser.hpp"
#include "Support/PlatformTestSupport.hpp"
#include "Support/AvahiBrowse.hpp"

#include <unistd.h>

namespace skarvo::test {
namespace {

using Kind = HostEvent::Kind;

// Whether avahi-browse resolves `name` with `port` and the TXT entry `txt`.
bool browsed(const std::string& name, std::uint16_t port, const std::string& txt) {
    for (const BrowsedService& service : browse(name))
        if (service.port == port && service.txt == std::vector<std::string>{txt})
            return true;
    return false;
}

class HostServerAvahi : public HostServerFixture {};

TEST_F(HostServerAvahi, TheNetworkSeesTheListenersPortAndTheHostID) {
    SKARVO_REQUIRE_SERVICE(avahiIsRunning(), "avahi-daemon");
    realAdvertiser = std::make_shared<AvahiServiceAdvertiser>(posterFor(executors.mainExecutor()));
    const std::string name = "skarvo-server-" + std::to_string(::getpid());
    hostName = name;
    makeServer();
    start();
    ASSERT_TRUE(waitForCount(Kind::listening, 1));
    ASSERT_TRUE(waitUntil([&] { return server->state().isAdvertised; }, std::chrono::seconds(10)));
    const HostState shown = state();

    bool seen = false;
    for (int attempt = 0; attempt < 8 && !seen; ++attempt) {
        seen = browsed(name, *shown.port, "id=" + shown.hostID.description());
        if (!seen)
            ::usleep(500000);
    }
    EXPECT_TRUE(seen) << "avahi-browse did not resolve " << name << " on port " << *shown.port;
}

} // namespace
} // namespace skarvo::test
