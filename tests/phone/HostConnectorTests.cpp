// HostConnectorTests.cpp
//
// Where the phone goes when the addresses it knows for a host no longer answer: a host whose
// settings were reset listens on a new port, and only its DNS-SD advertisement says where.

#include "tools/skarvo-phone/HostConnector.hpp"

#include "SecureLink/Crypto/SystemPairingCrypto.hpp"
#include "SecureLink/Stores/InMemorySecretStore.hpp"
#include "SecureLink/Stores/TemporaryDirectory.hpp"
#include "phone/LoopbackHost.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace skarvo {
namespace {

// A port of 127.0.0.1 that nothing listens on: bound, then let go.
std::uint16_t closedPort() {
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
}

TEST(HostConnector, WhenNoKnownAddressAnswersTheHostIsLookedForByItsAdvertisement) {
    struct Case {
        const char* name;
        bool knownAddressAnswers;
        HostConnector::Retries retries;
        int browses;     // how often the advertised endpoint is asked for
        bool connected;
    };
    const Case cases[] = {
        {"the known address answers", true, HostConnector::Retries::byPolicy, 0, true},
        {"the known port is closed", false, HostConnector::Retries::byPolicy, 1, true},
        // Reconnection keeps its own backoff and tries the known addresses again.
        {"the caller retries", false, HostConnector::Retries::byCaller, 0, false},
    };
    InMemorySecretStore store;
    const LocalPeer phone = LocalPeer::loadOrCreate(store, "phone");
    const DeviceIdentity hostIdentity = DeviceIdentity::generate("host");
    const KnownHost known(PeerID::random(SystemPairingCrypto()), "Desk", hostIdentity.pin(), Date{100});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LoopbackHost host(hostIdentity, [](const KeyPin&) { return true; },
                                   testing::LoopbackHost::welcoming("Desk", 15));
        testing::TemporaryDirectory folder;
        const std::uint16_t knownPort = c.knownAddressAnswers ? host.port() : closedPort();
        int browses = 0;
        std::vector<std::string> notes;
        HostConnector connector(
            PhoneDocuments(folder.path()), phone, known, {ManualAddress("127.0.0.1", std::to_string(knownPort))},
            [&] {
                ++browses;
                return PhoneEndpoint{"127.0.0.1", host.port()};
            },
            [&](const std::string& note) { notes.push_back(note); });
        PhoneClient client(phone, "Test Phone");
        bool connected = false;
        try {
            connector.connect(client, c.retries);
            connected = true;
        } catch (const PhoneError& error) {
            EXPECT_EQ(error.kind(), PhoneError::Kind::Unreachable) << error.what();
        }
        EXPECT_EQ(connected, c.connected);
        EXPECT_EQ(browses, c.browses);
        if (connected) {
            EXPECT_EQ(client.welcome(), (ControlMessage::Welcome{15, "Desk"}));
            client.close();
        }
        const bool toldOfTheBrowse = std::any_of(notes.begin(), notes.end(), [](const std::string& note) {
            return note.find("looking for the host by DNS-SD") != std::string::npos;
        });
        EXPECT_EQ(toldOfTheBrowse, c.browses > 0);
        if (!connected) {
            // The host waits for its one connection before it can stop.
            PhoneClient direct(phone, "Test Phone");
            direct.reconnect({"127.0.0.1", host.port()}, known);
            direct.close();
        }
        host.stop();
    }
}

} // namespace
} // namespace skarvo
