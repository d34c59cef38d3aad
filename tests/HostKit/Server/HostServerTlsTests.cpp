// HostServerTlsTests.cpp
//
// The listener's TLS parameters with real phones over loopback: the trust policy's admit decision
// lets in a paired phone's key, refuses an unknown key, and lets any key reach the pairing step
// while the pairing window is open. The sessions here only run the server side of the handshake.
#include "HostServerTestSupport.hpp"

#include "SecureLink/TLS/TLSLink.hpp"

#include <asio/ssl/stream.hpp>

#include <atomic>

namespace skarvo::test {
namespace {

using Kind = HostEvent::Kind;

// A session that runs the server's TLS handshake on its strand and records how it ended.
struct HandshakeProbe final : HostServerSession, std::enable_shared_from_this<HandshakeProbe> {
    enum Outcome { pending, accepted, refused };

    explicit HandshakeProbe(HostServerSessionParameters parameters)
        : stream(std::move(parameters.socket), *parameters.tlsContext) {}

    void start() override {
        stream.async_handshake(asio::ssl::stream_base::server, [self = shared_from_this()](std::error_code error) {
            self->outcome = error ? refused : accepted;
        });
    }
    void close() override {}
    void replace() override {}
    void evict() override {}
    void applyClipboardSettings(const ClipboardSettings&) override {}
    void updateReachability(const HostReachability&) override {}
    void updateRemotePeer(const RemotePeer&) override {}

    asio::ssl::stream<asio::ip::tcp::socket> stream;
    std::atomic<Outcome> outcome{pending};
};

class HostServerTls : public HostServerFixture {};

TEST_F(HostServerTls, TheListenerAdmitsKeysByTheTrustPolicy) {
    const DeviceIdentity pairedPhone = DeviceIdentity::generate("phone");
    const DeviceIdentity strangerPhone = DeviceIdentity::generate("phone");
    RecordList<PairedDevice>::pairedDevices(store).save(
        {PairedDevice(*PeerID::fromBytes(Bytes(PeerID::byteCount, 7)), "Paired", pairedPhone.pin(), Date{1})});

    std::vector<std::shared_ptr<HandshakeProbe>> probes; // main executor only
    makeServer();
    onMain([&] {
        server.reset();
        HostServerPlatform platform;
        platform.advertiser = advertiser;
        platform.makeSession = [&probes](HostServerSessionParameters parameters) {
            auto probe = std::make_shared<HandshakeProbe>(std::move(parameters));
            probes.push_back(probe);
            return probe;
        };
        HostConfiguration configuration;
        configuration.loopbackOnly = true;
        server = HostServer::create(executors, configuration, store, platform);
        server->setOnEvent([this](const HostEvent& event) {
            std::lock_guard lock(eventsMutex);
            events.push_back({event, Clock::now()});
        });
        server->start();
    });
    ASSERT_TRUE(waitForCount(Kind::listening, 1));
    const HostState shown = state();

    struct Case {
        const char* name;
        const DeviceIdentity& phone;
        bool windowOpen;
        HandshakeProbe::Outcome expected;
    };
    const Case cases[] = {
        {"paired key", pairedPhone, false, HandshakeProbe::accepted},
        {"unknown key", strangerPhone, false, HandshakeProbe::refused},
        {"unknown key while pairing", strangerPhone, true, HandshakeProbe::accepted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        onMain([&] {
            if (c.windowOpen)
                server->openPairingWindow();
            else
                server->closePairingWindow();
        });
        asio::io_context io;
        asio::ssl::context context = TLSLink::clientParameters(c.phone, shown.hostPin);
        asio::ssl::stream<asio::ip::tcp::socket> client(io, context);
        client.next_layer().connect({asio::ip::make_address("127.0.0.1"), *shown.port});
        std::error_code clientError;
        client.handshake(asio::ssl::stream_base::client, clientError); // TLS 1.3: the host decides after this
        EXPECT_FALSE(clientError) << clientError.message();
        std::shared_ptr<HandshakeProbe> probe;
        ASSERT_TRUE(waitUntil([&] {
            if (probes.empty() || probes.back()->outcome == HandshakeProbe::pending)
                return false;
            probe = probes.back();
            return true;
        }));
        EXPECT_EQ(probe->outcome.load(), c.expected);
        onMain([&] { probes.clear(); });
    }
    onMain([&] { server->stop(); }); // no session may be made after `probes` is gone
}

} // namespace
} // namespace skarvo::test
