// TransportEndTests.cpp
//
// How the error that ended a connection is told to the phone's handshake: a certificate alert
// from the peer, another TLS failure, or a close.
#include "SecureLink/TLS/TLSLink.hpp"

#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <asio/ssl/error.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace skarvo {
namespace {

using End = ClientHandshake::TransportEnd;

// Checks how TLSLink sorts the error that ended a connection, without opening one. The helper
// packs an OpenSSL reason into the form the library reports and gives it asio's SSL category,
// while socket errors go in as they are. Each table row then passes through transportEnd and
// isTrustFailure.
std::error_code tlsError(int reason) {
    return {static_cast<int>(ERR_PACK(ERR_LIB_SSL, 0, reason)), asio::error::get_ssl_category()};
}

TEST(TLSLink, TellsCertificateAlertsFromOtherTLSFailuresAndFromCloses) {
    struct Case {
        const char* name;
        std::error_code error;
        End end;
        // In this table it is false exactly where the end is closed.
        bool trustFailure;
    };
    // The numbers in the names are the alerts' own. 42 to 46 concern the certificate; 40 does not,
    // so it falls under tlsFailed, as does a verification that failed on this side, where the peer
    // sent no alert. stream_truncated comes from asio's stream and has another category than
    // OpenSSL's errors, so it counts as a close.
    const Case cases[] = {
        {"no error", {}, End::closed, false},
        {"bad certificate (42)", tlsError(SSL_R_SSLV3_ALERT_BAD_CERTIFICATE), End::certificateAlert, true},
        {"unsupported certificate (43)", tlsError(SSL_R_SSLV3_ALERT_UNSUPPORTED_CERTIFICATE), End::certificateAlert, true},
        {"certificate revoked (44)", tlsError(SSL_R_SSLV3_ALERT_CERTIFICATE_REVOKED), End::certificateAlert, true},
        {"certificate expired (45)", tlsError(SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED), End::certificateAlert, true},
        {"certificate unknown (46)", tlsError(SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN), End::certificateAlert, true},
        {"handshake failure (40)", tlsError(SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE), End::tlsFailed, true},
        {"our own verification failed", tlsError(SSL_R_CERTIFICATE_VERIFY_FAILED), End::tlsFailed, true},
        {"not TLS at all", tlsError(SSL_R_WRONG_VERSION_NUMBER), End::tlsFailed, true},
        {"refused", asio::error::connection_refused, End::closed, false},
        {"reset", asio::error::connection_reset, End::closed, false},
        {"end of stream", asio::error::eof, End::closed, false},
        {"truncated", asio::ssl::error::stream_truncated, End::closed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TLSLink::transportEnd(c.error), c.end);
        EXPECT_EQ(TLSLink::isTrustFailure(c.error), c.trustFailure);
    }
}

} // namespace
} // namespace skarvo
