// HostServerAvahiTests.cpp
//
// The server's announcement as the network sees it: a real listener, the real Avahi advertiser
// and avahi-browse reading it back (the test services keep mDNS on loopback).
#include "HostServerTestSupport.hpp"

#include "HostKit/Linux/AvahiServiceAdvertiser.hpp"
#include "HostKit/Linux/PlatformTestSupport.hpp"

#include <unistd.h>

#include <sstream>

namespace skarvo::test {
namespace {

using Kind = HostEvent::Kind;

bool avahiIsRunning() {
    const std::string reply = outputOf({"dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.Avahi", "/",
                                        "org.freedesktop.Avahi.Server.GetState"},
                                       std::chrono::seconds(5));
    return reply.find("int32 2") != std::string::npos;
}

// Whether avahi-browse resolves `name` with `port` and the TXT entry `txt`.
bool browsed(const std::string& name, std::uint16_t port, const std::string& txt) {
    const std::string output = outputOf({"avahi-browse", "-rpt", "_skarvo._tcp"}, std::chrono::seconds(15));
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // =;interface;protocol;name;type;domain;host;address;port;txt
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ';');)
            fields.push_back(field);
        if (fields.size() >= 10 && fields[0] == "=" && fields[3] == name && fields[8] == std::to_string(port) &&
            fields[9] == "\"" + txt + "\"")
            return true;
    }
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
