// TlsSessionConnectionTests.cpp
//
// A session over a real TLS connection on loopback, with a phone-side client built from the
// same TLS parameters a phone uses: a refused phone receives the refusal's error frame before
// its connection ends, even when it reads only after the host has given up on it.
#include "HostKit/Session/SessionHarness.hpp"
#include "HostKit/Session/TlsSessionConnection.hpp"
#include "SecureLink/Identity/DeviceIdentity.hpp"
#include "SecureLink/TLS/TLSLink.hpp"

#include <asio/connect.hpp>
#include <asio/read.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/write.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace skarvo {
namespace {

using namespace std::chrono_literals;

TEST(TlsSessionConnection, RefusedPhoneReadsTheErrorBeforeTheConnectionEnds) {
    const DeviceIdentity host = DeviceIdentity::generate("host");
    const DeviceIdentity phone = DeviceIdentity::generate("phone");
    auto hostContext =
        std::make_shared<asio::ssl::context>(TLSLink::hostParameters(host, [](const KeyPin&) { return true; }));

    SessionHarness harness; // the phone's pin is not stored: its hello is refused
    asio::ip::tcp::acceptor acceptor(harness.io, {asio::ip::make_address("127.0.0.1"), 0});
    const std::uint16_t port = acceptor.local_endpoint().port();

    Bytes received;
    asio::error_code end;
    std::thread client([&] {
        asio::io_context io;
        asio::ssl::context context = TLSLink::clientParameters(phone, host.pin());
        asio::ssl::stream<asio::ip::tcp::socket> stream(io, context);
        stream.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
        stream.handshake(asio::ssl::stream_base::client);
        asio::write(stream, asio::buffer(Framing::encode(ControlMessage{ControlMessage::Hello{15, "Phone"}}.frame())));
        std::this_thread::sleep_for(300ms); // the host has refused and is closing by now
        std::array<std::uint8_t, 4096> buffer{};
        for (;;) {
            const std::size_t count = stream.read_some(asio::buffer(buffer), end);
            received.insert(received.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
            if (end)
                break;
        }
        asio::error_code ignored;
        stream.shutdown(ignored);
    });

    asio::ip::tcp::socket socket(harness.io);
    acceptor.accept(socket);
    auto connection = TlsSessionConnection::create(harness.strand, std::move(socket), hostContext);
    harness.makeSession([&](ClientSession::Parameters& parameters) { parameters.connection = connection; });
    harness.session->start();
    ASSERT_TRUE(harness.runUntil([&] { return harness.isClosed(); }, 5000ms));
    harness.run(1000ms); // the TLS shutdown finishes
    client.join();

    FrameParser parser(Framing::kMaxFrameSize);
    parser.append(received);
    const std::optional<Frame> frame = parser.next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(std::get<ControlMessage::Error>(ControlMessage::decode(frame->payload).value).error,
              HostError::notPaired());
    EXPECT_FALSE(parser.next());
    EXPECT_TRUE(end == asio::error::eof || end == asio::ssl::error::stream_truncated) << end.message();
    EXPECT_TRUE(harness.has(HostEvent::Kind::clientConnected));
    EXPECT_TRUE(harness.has(HostEvent::Kind::clientRefused));
}

} // namespace
} // namespace skarvo
