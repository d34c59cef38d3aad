// TLSLinkTests.cpp
//
// Real TLS handshakes over loopback sockets: who gets in, which alert a refused peer sees,
// what both ends export, and that no connection resumes another.
#include "SecureLink/TLS/TLSLink.hpp"

#include "SecureLink/Crypto/SystemPairingCrypto.hpp"
#include "SecureLink/Identity/TestCredentials.hpp"
#include "StreamCore/Identity/PairingProof.hpp"

#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/read.hpp>
#include <asio/ssl/error.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/write.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace skarvo {
namespace {

using testing::TestKeyKind;
using Stream = asio::ssl::stream<asio::ip::tcp::socket>;

// What each end saw of one connection attempt.
struct Outcome {
    // would_block marks a step whose handler never ran. It is a non-zero error, so an attempt that
    // stalls or stops early counts as not connected without a separate flag.
    asio::error_code serverHandshake = asio::error::would_block;
    asio::error_code clientHandshake = asio::error::would_block;
    // The client's first read, where a TLS 1.3 client learns that its certificate was refused.
    asio::error_code clientRead = asio::error::would_block;
    // The optional fields stay empty unless the handler for that end got far enough to fill them,
    // so an empty one can also mean that the connection failed before the value was asked for.
    std::optional<KeyPin> serverSeesPin, clientSeesPin;
    std::optional<Bytes> serverExporter, clientExporter;
    std::optional<std::uint16_t> serverVersion;
    bool serverResumed = false, clientResumed = false;
    std::shared_ptr<SSL_SESSION> clientSession;

    // The read has to be part of this: a TLS 1.3 client may finish its handshake before the host
    // has judged its certificate, so two clean handshake results on the client's side alone would
    // not prove admission.
    bool connected() const { return !serverHandshake && !clientHandshake && !clientRead; }
};

// OpenSSL packs the library and the reason into one number, so the reason is taken out before
// comparing. The category is checked first, because the same number in another category means
// something else.
bool isAlert(const asio::error_code& error, int reason) {
    return error.category() == asio::error::get_ssl_category() && ERR_GET_REASON(error.value()) == reason;
}

// One connection between the two contexts over loopback. The host writes one byte once its
// handshake is done and the client reads it, so a refusal reaches the client either way.
Outcome connectOnce(asio::ssl::context& host, asio::ssl::context& client, SSL_SESSION* resume = nullptr) {
    asio::io_context io;
    // Port 0 lets the system pick a free port, which local_endpoint() gives back below. The
    // acceptor is already listening once constructed, so the client's connect cannot come too
    // early.
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    auto serverStream = std::make_shared<Stream>(io, host);
    auto clientStream = std::make_shared<Stream>(io, client);
    // The session has to be set before the handshake starts, since the client offers it in its
    // first message.
    if (resume)
        SSL_set_session(clientStream->native_handle(), resume);
    Outcome outcome;
    // Both bytes live in this function's frame because the asynchronous write and read keep only a
    // pointer to them; the io_context runs inside the function, so the handlers run while they
    // still exist.
    std::uint8_t serverByte = 'h', clientByte = 0;

    acceptor.async_accept(serverStream->lowest_layer(), [&](const asio::error_code& accepted) {
        // A failed accept is stored as the host's handshake error, so the caller sees the cause
        // and not the would_block marker.
        if (accepted) {
            outcome.serverHandshake = accepted;
            return;
        }
        TLSLink::applyTCPOptions(serverStream->next_layer());
        serverStream->async_handshake(asio::ssl::stream_base::server, [&](const asio::error_code& error) {
            outcome.serverHandshake = error;
            if (error) {
                // Closing the socket ends the client's pending read, so a refused attempt finishes
                // at once and does not use up the ten seconds below.
                serverStream->lowest_layer().close();
                return;
            }
            SSL* ssl = serverStream->native_handle();
            outcome.serverSeesPin = TLSLink::peerPin(ssl);
            outcome.serverExporter = TLSLink::exporter(ssl);
            outcome.serverVersion = TLSLink::negotiatedVersion(ssl);
            outcome.serverResumed = SSL_session_reused(ssl) == 1;
            asio::async_write(*serverStream, asio::buffer(&serverByte, 1), [](const asio::error_code&, std::size_t) {});
        });
    });
    clientStream->lowest_layer().async_connect(acceptor.local_endpoint(), [&](const asio::error_code& connected) {
        if (connected) {
            outcome.clientHandshake = connected;
            return;
        }
        clientStream->async_handshake(asio::ssl::stream_base::client, [&](const asio::error_code& error) {
            outcome.clientHandshake = error;
            if (error)
                return;
            SSL* ssl = clientStream->native_handle();
            outcome.clientSeesPin = TLSLink::peerPin(ssl);
            outcome.clientResumed = SSL_session_reused(ssl) == 1;
            // This read tells the client whether the host took its certificate. The exporter is
            // taken only when the byte arrived, while the session is copied in either case, so
            // clientSession alone does not show that the connection succeeded.
            asio::async_read(*clientStream, asio::buffer(&clientByte, 1), [&](const asio::error_code& readError, std::size_t) {
                outcome.clientRead = readError;
                if (!readError)
                    outcome.clientExporter = TLSLink::exporter(clientStream->native_handle());
                // A copy, taken while the connection is alive: closing a connection without a
                // TLS shutdown marks its own session unusable, which would hide a resumption.
                outcome.clientSession.reset(SSL_SESSION_dup(SSL_get0_session(clientStream->native_handle())),
                                            SSL_SESSION_free);
            });
        });
    });
    // run_for returns when no work is left or when the time is up. Only in the first case is the
    // context stopped, which is how the next line tells a finished attempt from one that hangs.
    io.run_for(std::chrono::seconds(10));
    EXPECT_TRUE(io.stopped()) << "the connection attempt did not finish";
    return outcome;
}

// A client context made without TLSLink, for peers that do not follow its rules.
asio::ssl::context foreignClient(EVP_PKEY* key, X509* certificate, int maxVersion = TLS1_3_VERSION) {
    asio::ssl::context context(asio::ssl::context::tls_client);
    // This caps the version the client offers. With TLS1_2_VERSION the client cannot agree on TLS
    // 1.3, which is how a test provokes a refusal over the version.
    SSL_CTX_set_max_proto_version(context.native_handle(), maxVersion);
    // Without a certificate the client still connects, and answers the host's request for one with
    // an empty list.
    if (certificate) {
        SSL_CTX_use_certificate(context.native_handle(), certificate);
        SSL_CTX_use_PrivateKey(context.native_handle(), key);
    }
    // The client accepts whatever certificate the host shows, so a refusal in these tests comes
    // from the host.
    context.set_verify_mode(asio::ssl::verify_none);
    return context;
}

// Each test gets newly generated identities for both ends and an empty record of the pins asked
// about. The admission callback captures the fixture and runs inside connectOnce on the test's own
// thread, so the record needs no lock.
class TLSLinkTest : public ::testing::Test {
protected:
    // The host's admission: records every pin it is asked about, admits the phone's.
    asio::ssl::context hostAdmittingPhone() {
        return TLSLink::hostParameters(host_, [this](const KeyPin& pin) {
            asked_.push_back(pin);
            return pin == phone_.pin();
        });
    }

    DeviceIdentity host_ = DeviceIdentity::generate("host");
    DeviceIdentity phone_ = DeviceIdentity::generate("phone");
    std::vector<KeyPin> asked_;
};

TEST_F(TLSLinkTest, PinnedEndsConnectAndExportTheSameSecret) {
    auto host = hostAdmittingPhone();
    auto client = TLSLink::clientParameters(phone_, host_.pin());
    const Outcome outcome = connectOnce(host, client);

    ASSERT_TRUE(outcome.connected()) << outcome.serverHandshake.message() << " / " << outcome.clientHandshake.message()
                                     << " / " << outcome.clientRead.message();
    EXPECT_EQ(outcome.serverSeesPin, phone_.pin());
    EXPECT_EQ(outcome.clientSeesPin, host_.pin());
    // 0x0304 is the number TLS 1.3 has on the wire.
    EXPECT_EQ(outcome.serverVersion, std::optional<std::uint16_t>(0x0304));
    EXPECT_EQ(asked_, std::vector<KeyPin>{phone_.pin()}); // asked once, with the phone's key pin

    ASSERT_TRUE(outcome.serverExporter.has_value());
    EXPECT_EQ(outcome.serverExporter->size(), PairingProof::exporterByteCount);
    EXPECT_EQ(outcome.serverExporter, outcome.clientExporter);

    // The same two contexts serve again, but each full handshake brings new random values and key
    // shares. The exported secret therefore has to match between the ends and differ from the
    // first connection's, which binds a proof built on it to one connection.
    const Outcome second = connectOnce(host, client);
    ASSERT_TRUE(second.connected());
    EXPECT_EQ(second.serverExporter, second.clientExporter);
    EXPECT_NE(second.serverExporter, outcome.serverExporter);
}

TEST_F(TLSLinkTest, ExporterIsTheEmptyContextExporterOfTheLabel) {
    // Both ends must agree with any TLS 1.3 peer that exports with no context, which RFC 8446
    // defines as the empty context.
    auto host = hostAdmittingPhone();
    auto client = TLSLink::clientParameters(phone_, host_.pin());
    // The connection is built by hand here because the exporters are read from the live SSL
    // objects afterwards, and connectOnce lets its streams go when it returns.
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    Stream server(io, host), phone(io, client);
    acceptor.async_accept(server.lowest_layer(), [&](const asio::error_code& error) {
        // A failed ASSERT inside a handler leaves only that lambda. The test goes on, and the
        // export check further down then stops it if no handshake was completed.
        ASSERT_FALSE(error);
        server.async_handshake(asio::ssl::stream_base::server, [](const asio::error_code& e) { ASSERT_FALSE(e); });
    });
    phone.lowest_layer().async_connect(acceptor.local_endpoint(), [&](const asio::error_code& error) {
        ASSERT_FALSE(error);
        phone.async_handshake(asio::ssl::stream_base::client, [](const asio::error_code& e) { ASSERT_FALSE(e); });
    });
    io.run_for(std::chrono::seconds(10));

    const std::string_view label = PairingProof::exporterLabel;
    Bytes withEmptyContext(32);
    // The last three arguments are the context, its length 0 and the flag 1 for "a context is
    // given". This asks for the empty context explicitly, where a flag of 0 would mean none; in
    // TLS 1.3 both give the same bytes.
    ASSERT_EQ(SSL_export_keying_material(server.native_handle(), withEmptyContext.data(), 32, label.data(),
                                         label.size(), reinterpret_cast<const unsigned char*>(""), 0, 1),
              1);
    EXPECT_EQ(TLSLink::exporter(server.native_handle()), withEmptyContext);
    EXPECT_EQ(TLSLink::exporter(phone.native_handle()), withEmptyContext);
}

TEST_F(TLSLinkTest, HostRefusesAnUnknownPinWithBadCertificate) {
    auto host = TLSLink::hostParameters(host_, [this](const KeyPin& pin) {
        asked_.push_back(pin);
        return false;
    });
    // The client expects the host's true pin and so has no objection of its own, which leaves the
    // host's callback as the one cause of the failure.
    auto client = TLSLink::clientParameters(phone_, host_.pin());
    const Outcome outcome = connectOnce(host, client);

    EXPECT_FALSE(outcome.connected());
    EXPECT_TRUE(outcome.serverHandshake);
    // The pin is recorded before the callback says no, so this shows that the refusal was an
    // answer about this phone and not an earlier failure.
    EXPECT_EQ(asked_, std::vector<KeyPin>{phone_.pin()});
    // The client's handshake completes; the refusal arrives on its first read.
    EXPECT_FALSE(outcome.clientHandshake);
    EXPECT_TRUE(isAlert(outcome.clientRead, SSL_R_SSLV3_ALERT_BAD_CERTIFICATE)) << outcome.clientRead.message();
}

TEST_F(TLSLinkTest, HostRefusesClientsItCannotPin) {
    struct Case {
        const char* name;
        std::optional<TestKeyKind> key; // nothing: no certificate at all
        int maxVersion;
        int clientSees; // the alert reason the client reads
    };
    const Case cases[] = {
        {"RSA key", TestKeyKind::RSA2048, TLS1_3_VERSION, SSL_R_SSLV3_ALERT_BAD_CERTIFICATE},
        {"P-384 key", TestKeyKind::P384, TLS1_3_VERSION, SSL_R_SSLV3_ALERT_BAD_CERTIFICATE},
        {"Ed25519 key", TestKeyKind::Ed25519, TLS1_3_VERSION, SSL_R_SSLV3_ALERT_BAD_CERTIFICATE},
        {"no certificate", std::nullopt, TLS1_3_VERSION, SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED},
        {"TLS 1.2 only", TestKeyKind::P256, TLS1_2_VERSION, SSL_R_TLSV1_ALERT_PROTOCOL_VERSION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so a pin recorded in an earlier turn would otherwise count
        // against this one.
        asked_.clear();
        const auto credential = c.key ? std::optional(testing::makeTestCredential(*c.key)) : std::nullopt;
        auto host = TLSLink::hostParameters(host_, [this](const KeyPin& pin) {
            asked_.push_back(pin);
            return true; // would admit anyone it is asked about
        });
        auto client = credential ? foreignClient(credential->key.get(), credential->certificate.get(), c.maxVersion)
                                 : foreignClient(nullptr, nullptr, c.maxVersion);
        const Outcome outcome = connectOnce(host, client);

        EXPECT_FALSE(outcome.connected());
        EXPECT_TRUE(outcome.serverHandshake);
        // The callback would have said yes, so an empty record shows that these clients were
        // turned away before admission was asked.
        EXPECT_TRUE(asked_.empty());
        // The alert can arrive at two points. The TLS 1.2 client is refused during its handshake,
        // so the error is there; a TLS 1.3 client with an unsuitable certificate has finished its
        // handshake by then and reads the alert afterwards.
        const asio::error_code& seen = outcome.clientHandshake ? outcome.clientHandshake : outcome.clientRead;
        EXPECT_TRUE(isAlert(seen, c.clientSees)) << seen.message();
    }
}

TEST_F(TLSLinkTest, HostAdmitsAForeignP256CertificateByItsKeyPin) {
    const auto credential = testing::makeTestCredential(TestKeyKind::P256, "made elsewhere");
    // The expected pin is worked out from the certificate itself, apart from any connection, so
    // the comparison below checks what the host derived during the handshake.
    const std::optional<KeyPin> pin = DeviceIdentity::pin(credential.certificate.get());
    ASSERT_TRUE(pin.has_value());
    auto host = TLSLink::hostParameters(host_, [&](const KeyPin& asked) { return asked == *pin; });
    auto client = foreignClient(credential.key.get(), credential.certificate.get());
    const Outcome outcome = connectOnce(host, client);
    EXPECT_TRUE(outcome.connected()) << outcome.serverHandshake.message();
    EXPECT_EQ(outcome.serverSeesPin, pin);
}

TEST_F(TLSLinkTest, ClientRefusesAHostWithAnotherPin) {
    struct Case {
        const char* name;
        std::optional<TestKeyKind> hostKey; // nothing: a host with its own identity
    };
    for (const Case& c : {Case{"another P-256 key", std::nullopt}, Case{"an RSA key", TestKeyKind::RSA2048}}) {
        SCOPED_TRACE(c.name);
        // The impostor carries the same name as the real host but has a key of its own, so the
        // name cannot be what tells them apart.
        const DeviceIdentity impostor = DeviceIdentity::generate("host");
        // This host admits everyone, so the refusal has to come from the client.
        asio::ssl::context host = TLSLink::hostParameters(impostor, [](const KeyPin&) { return true; });
        if (c.hostKey) {
            // The context takes its own references to the certificate and the key, so the
            // credential may go at the end of this block, before the connection is made.
            const auto credential = testing::makeTestCredential(*c.hostKey, "host");
            SSL_CTX_use_certificate(host.native_handle(), credential.certificate.get());
            SSL_CTX_use_PrivateKey(host.native_handle(), credential.key.get());
        }
        auto client = TLSLink::clientParameters(phone_, host_.pin());
        const Outcome outcome = connectOnce(host, client);

        EXPECT_TRUE(outcome.clientHandshake);
        EXPECT_FALSE(outcome.connected());
        // The host learns of the refusal within its own handshake, because in TLS 1.3 it still
        // waits for the client's last messages and gets the alert in their place. The opposite
        // direction needs the extra read.
        EXPECT_TRUE(isAlert(outcome.serverHandshake, SSL_R_SSLV3_ALERT_BAD_CERTIFICATE))
            << outcome.serverHandshake.message();
    }
}

TEST_F(TLSLinkTest, ConnectionsNeverResumeASession) {
    auto host = hostAdmittingPhone();
    auto client = TLSLink::clientParameters(phone_, host_.pin());
    // Even a client that keeps sessions and offers one back gets a full handshake, also from
    // a host context given the session-ID context that resumption with client certificates
    // would otherwise need.
    SSL_CTX_set_session_cache_mode(client.native_handle(), SSL_SESS_CACHE_CLIENT);
    const unsigned char sessionContext[] = "skarvo";
    // The length leaves out the terminating null of the literal, so the context is the six bytes
    // of the word.
    ASSERT_EQ(SSL_CTX_set_session_id_context(host.native_handle(), sessionContext, sizeof sessionContext - 1), 1);

    const Outcome first = connectOnce(host, client);
    ASSERT_TRUE(first.connected());
    ASSERT_TRUE(first.clientSession);
    EXPECT_EQ(SSL_SESSION_is_resumable(first.clientSession.get()), 0); // no ticket was issued

    const Outcome second = connectOnce(host, client, first.clientSession.get());
    ASSERT_TRUE(second.connected());
    // Both ends are asked, as each keeps its own view of whether the handshake was a resumption.
    EXPECT_FALSE(second.serverResumed);
    EXPECT_FALSE(second.clientResumed);
    EXPECT_EQ(asked_.size(), 2u); // the phone's pin was checked on both connections
}

TEST_F(TLSLinkTest, ReadersGiveNothingBeforeAHandshake) {
    // The stream has an SSL object but is never connected, so the readers have to report the
    // absence of a handshake as an empty optional. The last check passes no SSL object at all,
    // which peerPin also has to accept.
    auto client = TLSLink::clientParameters(phone_, host_.pin());
    asio::io_context io;
    Stream stream(io, client);
    EXPECT_EQ(TLSLink::peerPin(stream.native_handle()), std::nullopt);
    EXPECT_EQ(TLSLink::exporter(stream.native_handle()), std::nullopt);
    EXPECT_EQ(TLSLink::negotiatedVersion(stream.native_handle()), std::nullopt);
    EXPECT_EQ(TLSLink::peerPin(nullptr), std::nullopt);
}

} // namespace
} // namespace skarvo
