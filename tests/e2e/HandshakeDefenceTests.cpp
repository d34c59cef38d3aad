// HandshakeDefenceTests.cpp
//
// What a peer that is not (yet) an authorised phone can make the host do, over real sockets:
// a frame beyond the handshake's size limit, a hello in a version the host no longer speaks,
// connections that never finish TLS piling up, and an address that keeps failing its
// handshakes.
#include "Support/HostServerTestAccess.hpp"
#include "HostFixture.hpp"

#include "StreamCore/Wire/Framing.hpp"

namespace skarvo::e2e {
namespace {

using Kind = HostEvent::Kind;

class HandshakeDefence : public HostFixture {};

// Whether the connection ends within `timeout`, whatever arrives on it before.
bool endsWithin(PhoneConnection& connection, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const PhoneConnection::ReadResult result = connection.read(deadline);
        if (std::holds_alternative<PhoneConnection::Ended>(result))
            return true;
        if (std::holds_alternative<PhoneConnection::TimedOut>(result))
            return false;
    }
}

TEST_F(HandshakeDefence, AFrameOverTheHandshakeLimitEndsTheConnectionOnlyBeforeAuthorisation) {
    TestPhone phone = makePhone("Big Frames");
    pair(phone);
    // A ping padded with spaces, which JSON allows after a value, to one byte over the limit:
    // the length field counts the kind byte as well.
    Frame padded = ControlMessage{ControlMessage::Ping{7, 1}}.frame();
    padded.payload.resize(static_cast<std::size_t>(Framing::kMaxUnauthorizedFrameSize), ' ');

    // Before authorisation: TLS is done, the frame comes instead of hello.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    PhoneConnection early(phone.peer.identity, phone.host->pin);
    early.connect(endpoint(), deadline);
    ASSERT_FALSE(early.handshake(deadline)) << "TLS failed for a paired phone";
    early.write(padded, deadline); // the host may close before it has read all of it
    EXPECT_TRUE(endsWithin(early, std::chrono::seconds(3))) << "the host kept the connection open";
    EXPECT_TRUE(waitForCount(Kind::malformedData, 1));

    // After authorisation the same frame is an ordinary ping.
    std::unique_ptr<PhoneClient> client = connect(phone);
    client->sendFrame(padded);
    EXPECT_TRUE(receiveFirst(*client, [](const ControlMessage& message) {
        const auto* pong = std::get_if<ControlMessage::Pong>(&message.value);
        return pong && pong->id == 7;
    })) << "the authorised phone's large frame was not answered";
}

TEST_F(HandshakeDefence, AHelloInAnOlderVersionIsRefusedWithBothVersions) {
    TestPhone phone = makePhone("Old Phone");
    pair(phone);
    PhoneClient old(phone.peer, phone.name, ProtocolRange(10, 10));
    try {
        old.reconnect(endpoint(), *phone.host);
        FAIL() << "a phone speaking only version 10 was welcomed";
    } catch (const PhoneError& error) {
        EXPECT_EQ(error.kind(), PhoneError::Kind::HostRefused) << error.what();
        EXPECT_EQ(error.hostError(), HostError::versionMismatch(15, 10)) << error.what();
    }
    EXPECT_TRUE(waitForCount(Kind::clientRefused, 1));
}

// Connections that never start TLS, from several loopback addresses (all of 127/8 reaches the
// listener). Each row starts from no sessions and must be done well inside the 3 s the host
// gives a connection to finish TLS, so only the limits close anything.
TEST_F(HandshakeDefence, PendingHandshakesAreLimitedPerAddressAndOverall) {
    struct Case {
        const char* name;
        bool phoneFirst; // an authorised phone from 127.0.0.1 is there before the connections
        std::vector<std::string> sources;
        std::vector<std::size_t> closed;
    };
    const Case cases[] = {
        {"a third from one address closes the oldest of its two", false, {"127.0.0.1", "127.0.0.1", "127.0.0.1"}, {0}},
        {"a fifth in all closes the oldest",
         false,
         {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"},
         {0}},
        {"the address limit picks the oldest of that address, not the oldest overall",
         false,
         {"127.0.0.2", "127.0.0.3", "127.0.0.1", "127.0.0.1", "127.0.0.1"},
         {2}},
        {"an authorised phone does not count", true, {"127.0.0.1", "127.0.0.1"}, {}},
    };
    TestPhone phone = makePhone("Counted Out");
    pair(phone);

    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(waitOnMain([&] { return HostServerTestAccess::sessionIDs(*server).empty(); }));
        std::unique_ptr<PhoneClient> client;
        if (row.phoneFirst)
            client = connect(phone);
        const std::size_t madeBefore = sessionsMade();
        std::vector<RawConnection> connections;
        for (const std::string& source : row.sources) {
            std::optional<RawConnection> connection = RawConnection::open(source, "127.0.0.1", *port);
            ASSERT_TRUE(connection) << "cannot connect from " << source;
            connections.push_back(std::move(*connection));
        }
        ASSERT_TRUE(waitOnMain([&] { return sessionsMade() >= madeBefore + connections.size(); }));
        for (std::size_t index = 0; index < connections.size(); ++index) {
            const bool closes = std::find(row.closed.begin(), row.closed.end(), index) != row.closed.end();
            if (closes) {
                EXPECT_TRUE(connections[index].endsWithin(std::chrono::milliseconds(1500)))
                    << "connection " << index << " is still open";
            }
        }
        for (std::size_t index = 0; index < connections.size(); ++index) {
            const bool closes = std::find(row.closed.begin(), row.closed.end(), index) != row.closed.end();
            if (!closes) {
                EXPECT_FALSE(connections[index].endsWithin(std::chrono::milliseconds(0)))
                    << "connection " << index << " was closed";
            }
        }
        if (client) {
            EXPECT_TRUE(pings(*client, 1)) << "the authorised phone was disturbed";
            client->close();
        }
        connections.clear();
    }
}

// The throttle exempts loopback, so this host listens on every interface and the peer
// connects from the machine's own non-loopback address.
class HandshakeThrottling : public HostFixture {
protected:
    void SetUp() override {
        address = nonLoopbackIPv4();
        if (!address)
            GTEST_SKIP() << "this machine has no IPv4 address besides loopback, which the throttle exempts";
        configuration = HostConfiguration{};
        HostFixture::SetUp();
    }

    HandshakeThrottle::TimePoint uptimeNow() const { return uptime->now(); }

    std::optional<std::string> address;
};

TEST_F(HandshakeThrottling, TenFailedHandshakesBlockTheAddressForAMinute) {
    in_addr raw{};
    ASSERT_EQ(::inet_pton(AF_INET, address->c_str(), &raw), 1);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&raw);
    const HandshakeThrottle::Key key(bytes, bytes + 4);
    TestPhone phone = makePhone("Throttled");
    pair(phone); // over loopback, which is never throttled
    const PhoneEndpoint there{*address, *port};
    ASSERT_TRUE(waitOnMain([&] { return HostServerTestAccess::sessionIDs(*server).empty(); })) << "the pairing session stayed";

    for (std::size_t failure = 1; failure <= HandshakeThrottle::kFailuresToBlock; ++failure) {
        SCOPED_TRACE("failure " + std::to_string(failure));
        const std::size_t ended = countOf(Kind::clientDisconnected);
        std::optional<RawConnection> connection = RawConnection::open(*address, *address, *port);
        ASSERT_TRUE(connection);
        const Bytes noise(64, 0x5a);
        connection->send(noise);
        ASSERT_TRUE(connection->endsWithin(std::chrono::seconds(5)));
        ASSERT_TRUE(waitForCount(Kind::clientDisconnected, ended + 1));
    }
    std::optional<std::chrono::nanoseconds> blockedFor;
    waitOnMain([&] {
        if (const auto found = HostServerTestAccess::throttle(*server).blockedUntil().find(key); found != HostServerTestAccess::throttle(*server).blockedUntil().end())
            blockedFor = found->second - uptimeNow();
        return blockedFor.has_value();
    });
    ASSERT_TRUE(blockedFor) << "ten failures did not block " << *address;
    EXPECT_NEAR(std::chrono::duration<double>(*blockedFor).count(),
                std::chrono::duration<double>(HandshakeThrottle::kBlockLength).count(), 2.0);

    // The eleventh is closed before any session exists, whoever it is.
    const std::size_t made = sessionsMade();
    std::optional<RawConnection> eleventh = RawConnection::open(*address, *address, *port);
    ASSERT_TRUE(eleventh);
    EXPECT_TRUE(eleventh->endsWithin(std::chrono::milliseconds(1000)));
    EXPECT_THROW(connect(phone, there), PhoneError);
    EXPECT_EQ(sessionsMade(), made);

    // A minute later the paired phone gets in, and its success clears the address's record.
    uptime->offset = HandshakeThrottle::kBlockLength + std::chrono::seconds(1);
    std::unique_ptr<PhoneClient> client = connect(phone, there);
    EXPECT_TRUE(pings(*client, 1));
    bool forgotten = false;
    EXPECT_TRUE(waitOnMain([&] {
        forgotten = !HostServerTestAccess::throttle(*server).blockedUntil().contains(key) && !HostServerTestAccess::throttle(*server).failures().contains(key);
        return forgotten;
    })) << "the authorised address is still on record";
}

} // namespace
} // namespace skarvo::e2e
