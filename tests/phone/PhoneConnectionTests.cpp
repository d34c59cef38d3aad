// PhoneConnectionTests.cpp
//
// The phone's TLS connection against a loopback host: the pin decides which host is
// accepted, and a host's refusal of the phone's key is told apart from a plain close even
// though TLS 1.3 only reports it on the first read.
#include "tools/skarvo-phone/PhoneConnection.hpp"

#include "phone/LoopbackHost.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <asio/error.hpp>
#include <asio/ssl/error.hpp>
#include <gtest/gtest.h>

#include <openssl/err.h>

namespace skarvo {
namespace {

using Clock = PhoneConnection::Clock;
using End = PhoneConnection::End;

// Drives a PhoneConnection by hand through connect, handshake, write and read against a host on
// the loopback address, and checks how each way of failing is reported. connect() throws a
// PhoneError, while the later steps return an Ended value that says which kind of end it was;
// nullopt, or a Frame from read(), means success. The steps must run in that order, and each gets
// a fresh ten-second limit from soon(), so a stalled step ends instead of hanging the test. The
// last test feeds classify() error codes directly, without a network.
Clock::time_point soon() { return Clock::now() + std::chrono::seconds(10); }

struct PhoneConnectionTest : ::testing::Test {
    DeviceIdentity hostIdentity = DeviceIdentity::generate("host");
    DeviceIdentity phoneIdentity = DeviceIdentity::generate("phone");
    // Plays either side: as the host it has a key the phone did not pin, as the phone a key the
    // host does not admit.
    DeviceIdentity strangerIdentity = DeviceIdentity::generate("stranger");
};

TEST_F(PhoneConnectionTest, CarriesFramesToThePinnedHostAndSharesItsExporter) {
    testing::LoopbackHost host(hostIdentity, [&](const KeyPin& pin) { return pin == phoneIdentity.pin(); },
                               testing::LoopbackHost::welcoming("Desk", 15));
    PhoneConnection connection(phoneIdentity, hostIdentity.pin());
    connection.connect({"127.0.0.1", host.port()}, soon());
    ASSERT_EQ(connection.handshake(soon()), std::nullopt);
    // Asked for after the handshake, since the value is derived from the keys of the finished TLS
    // session.
    const std::optional<Bytes> exporter = connection.exporter();
    ASSERT_TRUE(exporter);
    EXPECT_EQ(exporter->size(), 32u);

    // At this level there are only frames, so the test wraps the hello itself and decodes the
    // payload of the answer.
    ASSERT_EQ(connection.write(ControlMessage{ControlMessage::Hello{15, "Phone"}}.frame(), soon()), std::nullopt);
    PhoneConnection::ReadResult result = connection.read(soon());
    // Checked first because read() returns either a Frame or an Ended, and std::get throws on the
    // wrong one.
    ASSERT_TRUE(std::holds_alternative<Frame>(result));
    EXPECT_EQ(ControlMessage::decode(std::get<Frame>(result).payload),
              (ControlMessage{ControlMessage::Welcome{15, "Desk"}}));

    connection.close();
    host.stop();
    // Both ends derived the same bytes. The phone's value is known to be set from the check above,
    // so two empty optionals cannot pass as equal.
    EXPECT_EQ(host.exporter, exporter);
    EXPECT_EQ(host.peerPin, phoneIdentity.pin());
}

TEST_F(PhoneConnectionTest, ConnectionsOfOnePhoneTakeTurnsOnItsContexts) {
    testing::LoopbackHost host(hostIdentity, [&](const KeyPin& pin) { return pin == phoneIdentity.pin(); },
                               testing::LoopbackHost::welcoming("Desk", 15), 2);
    // Declared outside the loop so that it outlives both connections, which share the TLS context
    // it keeps for this pin.
    PhoneTransport transport(phoneIdentity);
    // Fetched before the first connection and held to the end. While this pointer keeps the
    // context alive, a replacement could not have the same address, so the comparison below is
    // conclusive.
    const std::shared_ptr<asio::ssl::context> context = transport.context(hostIdentity.pin());
    for (int turn = 0; turn < 2; ++turn) {
        SCOPED_TRACE("connection " + std::to_string(turn + 1));
        // Made and closed within one turn, so the two connections never use the shared context at
        // the same time.
        PhoneConnection connection(transport, hostIdentity.pin());
        connection.connect({"127.0.0.1", host.port()}, soon());
        ASSERT_EQ(connection.handshake(soon()), std::nullopt);
        ASSERT_EQ(connection.write(ControlMessage{ControlMessage::Hello{15, "Phone"}}.frame(), soon()), std::nullopt);
        PhoneConnection::ReadResult result = connection.read(soon());
        ASSERT_TRUE(std::holds_alternative<Frame>(result));
        EXPECT_EQ(ControlMessage::decode(std::get<Frame>(result).payload),
                  (ControlMessage{ControlMessage::Welcome{15, "Desk"}}));
        // The read kept outstanding ends with the close, before the next connection starts.
        connection.close();
    }
    host.stop();
    EXPECT_EQ(transport.context(hostIdentity.pin()), context);
    // Another host's key gets a context of its own, which pins that key only.
    EXPECT_NE(transport.context(strangerIdentity.pin()), context);
}

TEST_F(PhoneConnectionTest, RefusesAHostWhoseKeyIsNotThePinnedOne) {
    // The host would admit anyone, so the only thing that can stop this connection is the phone's
    // check of the pin.
    testing::LoopbackHost host(strangerIdentity, [](const KeyPin&) { return true; },
                               testing::LoopbackHost::welcoming("Impostor", 15));
    PhoneConnection connection(phoneIdentity, hostIdentity.pin());
    connection.connect({"127.0.0.1", host.port()}, soon());
    const std::optional<PhoneConnection::Ended> ended = connection.handshake(soon());
    ASSERT_TRUE(ended);
    // TLSFailed, because the phone itself rejected the key. CertificateAlert is kept for the
    // opposite case, where the host rejects the phone's.
    EXPECT_EQ(ended->end, End::TLSFailed) << ended->description;
    connection.close();
    host.stop();
    EXPECT_FALSE(host.handshakeSucceeded);
}

TEST_F(PhoneConnectionTest, LearnsOfTheRefusalOfItsKeyOnTheFirstRead) {
    testing::LoopbackHost host(hostIdentity, [](const KeyPin&) { return false; },
                               testing::LoopbackHost::welcoming("Desk", 15));
    PhoneConnection connection(strangerIdentity, hostIdentity.pin());
    connection.connect({"127.0.0.1", host.port()}, soon());
    // The client's side of the TLS 1.3 handshake is over before the host has looked at the key.
    ASSERT_EQ(connection.handshake(soon()), std::nullopt);
    // Whether this write succeeds depends on whether the host's refusal has already arrived, so
    // the result is kept and judged below and not required to be either.
    const std::optional<PhoneConnection::Ended> writeEnd =
        connection.write(ControlMessage{ControlMessage::Hello{15, "Phone"}}.frame(), soon());
    // Read even if the write failed: the reason for the refusal must still be available here.
    PhoneConnection::ReadResult result = connection.read(soon());
    ASSERT_TRUE(std::holds_alternative<PhoneConnection::Ended>(result));
    const PhoneConnection::Ended ended = std::get<PhoneConnection::Ended>(result);
    EXPECT_EQ(ended.end, End::CertificateAlert) << ended.description;
    EXPECT_NE(ended.description.find("refused this phone's certificate"), std::string::npos) << ended.description;
    // If the write did fail, it has to give the same reason as the read and not a plain close, or
    // the message to the user would depend on timing.
    if (writeEnd) {
        EXPECT_EQ(writeEnd->end, End::CertificateAlert) << writeEnd->description;
    }
    host.stop();
}

TEST_F(PhoneConnectionTest, ReportsANonListeningPortAsUnreachable) {
    std::uint16_t port = 0;
    {
        asio::io_context io;
        // Binding to port 0 lets the system pick a free port. The acceptor closes at the end of
        // this block, so nothing of the test's own is listening when the phone connects.
        asio::ip::tcp::acceptor probe(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        port = probe.local_endpoint().port();
    }
    PhoneConnection connection(phoneIdentity, hostIdentity.pin());
    try {
        connection.connect({"127.0.0.1", port}, soon());
        // FAIL() records and returns without throwing a PhoneError, so the handler below does not
        // take it for the expected error.
        FAIL() << "connected to a closed port";
    } catch (const PhoneError& error) {
        EXPECT_EQ(error.kind(), PhoneError::Kind::Unreachable);
        // The text has to name the address and port that were tried.
        EXPECT_NE(std::string(error.what()).find("127.0.0.1 port " + std::to_string(port)), std::string::npos);
    }
}

TEST(PhoneConnectionClassify, SortsTransportErrorsByWhatTheUserShouldHear) {
    auto sslError = [](int reason) {
        // Builds the code in the form Asio gives it: OpenSSL's packed library and reason number,
        // cast to int, in the SSL category. The reason alone would not carry the library part.
        return std::error_code(static_cast<int>(ERR_PACK(ERR_LIB_SSL, 0, reason)), asio::error::get_ssl_category());
    };
    struct Case {
        const char* name;
        std::error_code error;
        End expected;
    };
    // Three groups. Ends without a TLS reason, the empty error code among them, count as Closed;
    // alerts about the certificate itself count as CertificateAlert. Other SSL errors are
    // TLSFailed, including the handshake failure alert, which does not say that the certificate
    // was the cause.
    const Case cases[] = {
        {"no error", {}, End::Closed},
        {"end of stream", asio::error::eof, End::Closed},
        {"truncated TLS stream", asio::ssl::error::stream_truncated, End::Closed},
        {"refused connection", asio::error::connection_refused, End::Closed},
        {"reset", asio::error::connection_reset, End::Closed},
        {"bad certificate alert", sslError(SSL_R_SSLV3_ALERT_BAD_CERTIFICATE), End::CertificateAlert},
        {"certificate unknown alert", sslError(SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN), End::CertificateAlert},
        {"unsupported certificate alert", sslError(SSL_R_SSLV3_ALERT_UNSUPPORTED_CERTIFICATE), End::CertificateAlert},
        {"handshake failure alert", sslError(SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE), End::TLSFailed},
        {"verify failed here", sslError(SSL_R_CERTIFICATE_VERIFY_FAILED), End::TLSFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhoneConnection::classify(c.error).end, c.expected);
    }
}

} // namespace
} // namespace skarvo
