// TLSLink.cpp
//
// The peer check replaces OpenSSL's certificate verification as a whole
// (SSL_CTX_set_cert_verify_callback): there is no chain to build, no trust store and no date
// or name to check, only the leaf's key. Done this way the decision is asked once per
// handshake, and the error left for OpenSSL decides the alert the peer gets: X509_V_OK on
// acceptance, X509_V_ERR_CERT_REJECTED (sent as bad_certificate) on refusal.
#include "SecureLink/TLS/TLSLink.hpp"

#include "SecureLink/Identity/OpenSSLHandles.hpp"
#include "SecureLink/Stores/SecureLinkError.hpp"
#include "StreamCore/Identity/PairingProof.hpp"

#include <asio/error.hpp>
#include <asio/ssl/error.hpp>

#include <openssl/err.h>

#include <mutex>

namespace skarvo {

namespace {

enum class Side { Host, Client };

// Lives as long as the SSL_CTX it is attached to (freed by the ex-data callback below).
struct PinCheck {
    TLSLink::Admission admits;
};

// Serialises the pin checks of every connection of the process.
std::mutex& pinCheckMutex() {
    static std::mutex mutex;
    return mutex;
}

void freePinCheck(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<PinCheck*>(pointer); }

int pinCheckIndex() {
    static const int index = CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_SSL_CTX, 0, nullptr, nullptr, nullptr, freePinCheck);
    return index;
}

// The pin of the leaf the peer check accepted, kept with the connection (freed with it), so that
// reading the peer's pin after the handshake does not derive it from the certificate again.
void freeAcceptedPin(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<KeyPin*>(pointer); }

int acceptedPinIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, freeAcceptedPin);
    return index;
}

// Never throws: it runs inside OpenSSL. Whatever fails leaves no pin kept, and peerPin then
// derives it from the certificate.
void keepAcceptedPin(X509_STORE_CTX* store, const KeyPin& pin) noexcept {
    auto* connection = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (!connection || acceptedPinIndex() < 0)
        return;
    KeyPin* kept = nullptr;
    try {
        kept = new KeyPin(pin);
    } catch (...) {
        return;
    }
    auto* previous = static_cast<KeyPin*>(SSL_get_ex_data(connection, acceptedPinIndex()));
    if (SSL_set_ex_data(connection, acceptedPinIndex(), kept) != 1) {
        delete kept; // only a slot never set can fail to be set, so none was kept before
        return;
    }
    delete previous;
}

int verifyPeer(X509_STORE_CTX* store, void* argument) {
    const auto* check = static_cast<const PinCheck*>(argument);
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    bool accepted = false;
    if (const std::optional<KeyPin> pin = DeviceIdentity::pin(leaf)) {
        {
            std::lock_guard guard(pinCheckMutex());
            try {
                accepted = check->admits(*pin);
            } catch (...) {
                accepted = false; // nothing may unwind through OpenSSL
            }
        }
        if (accepted)
            keepAcceptedPin(store, *pin);
    }
    X509_STORE_CTX_set_current_cert(store, leaf);
    X509_STORE_CTX_set_error_depth(store, 0);
    X509_STORE_CTX_set_error(store, accepted ? X509_V_OK : X509_V_ERR_CERT_REJECTED);
    return accepted ? 1 : 0;
}

void require(bool succeeded, const char* step) {
    if (!succeeded)
        throw SecureLinkError::security(std::string("TLS setup failed at ") + step + ": " + openSSLErrorText());
}

asio::ssl::context makeContext(Side side, const DeviceIdentity& identity, TLSLink::Admission admits) {
    asio::ssl::context context(side == Side::Host ? asio::ssl::context::tls_server : asio::ssl::context::tls_client);
    SSL_CTX* native = context.native_handle();

    require(SSL_CTX_set_min_proto_version(native, TLS1_3_VERSION) == 1, "minimum version");
    require(SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION) == 1, "maximum version");
    require(SSL_CTX_use_certificate(native, identity.certificate()) == 1, "certificate");
    require(SSL_CTX_use_PrivateKey(native, identity.privateKey()) == 1, "private key");
    require(SSL_CTX_check_private_key(native) == 1, "key check");

    // No resumption of any kind: no stateless tickets, none issued at all, no session cache.
    SSL_CTX_set_options(native, SSL_OP_NO_TICKET);
    require(SSL_CTX_set_num_tickets(native, 0) == 1, "ticket count");
    SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_OFF);

    const int mode = side == Side::Host ? SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT : SSL_VERIFY_PEER;
    SSL_CTX_set_verify(native, mode, nullptr);
    auto* check = new PinCheck{std::move(admits)};
    if (SSL_CTX_set_ex_data(native, pinCheckIndex(), check) != 1) {
        delete check;
        require(false, "peer check");
    }
    SSL_CTX_set_cert_verify_callback(native, verifyPeer, check);
    return context;
}

// The alerts by which a peer says it refuses the certificate it was shown.
bool isCertificateAlert(int reason) {
    switch (reason) {
    case SSL_R_SSLV3_ALERT_BAD_CERTIFICATE:
    case SSL_R_SSLV3_ALERT_UNSUPPORTED_CERTIFICATE:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_REVOKED:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN:
        return true;
    default:
        return false;
    }
}

} // namespace

bool TLSLink::isTrustFailure(const std::error_code& error) {
    return error && error.category() == asio::error::get_ssl_category();
}

ClientHandshake::TransportEnd TLSLink::transportEnd(const std::error_code& error) {
    // An end of stream without TLS's own close message is still just a close; asio reports it
    // in its stream category, not as a TLS error.
    if (!isTrustFailure(error))
        return ClientHandshake::TransportEnd::closed;
    const int reason = ERR_GET_REASON(static_cast<unsigned long>(static_cast<unsigned int>(error.value())));
    return isCertificateAlert(reason) ? ClientHandshake::TransportEnd::certificateAlert
                                      : ClientHandshake::TransportEnd::tlsFailed;
}

asio::ssl::context TLSLink::hostParameters(const DeviceIdentity& identity, Admission admits) {
    return makeContext(Side::Host, identity, std::move(admits));
}

asio::ssl::context TLSLink::clientParameters(const DeviceIdentity& identity, const KeyPin& hostPin) {
    return makeContext(Side::Client, identity, [hostPin](const KeyPin& pin) { return pin == hostPin; });
}

void TLSLink::applyTCPOptions(asio::ip::tcp::socket& socket) { socket.set_option(asio::ip::tcp::no_delay(true)); }

std::optional<KeyPin> TLSLink::peerPin(const SSL* connection) {
    if (!connection)
        return std::nullopt;
    X509* leaf = SSL_get0_peer_certificate(connection);
    if (!leaf)
        return std::nullopt;
    if (const auto* accepted = static_cast<const KeyPin*>(SSL_get_ex_data(connection, acceptedPinIndex())))
        return *accepted;
    return DeviceIdentity::pin(leaf);
}

std::optional<Bytes> TLSLink::exporter(SSL* connection) {
    if (!connection || !SSL_is_init_finished(connection))
        return std::nullopt;
    Bytes out(PairingProof::exporterByteCount);
    const std::string_view label = PairingProof::exporterLabel;
    if (SSL_export_keying_material(connection, out.data(), out.size(), label.data(), label.size(), nullptr, 0,
                                   /*use_context=*/0) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    return out;
}

std::optional<std::uint16_t> TLSLink::negotiatedVersion(const SSL* connection) {
    if (!connection || !SSL_is_init_finished(connection))
        return std::nullopt;
    return static_cast<std::uint16_t>(SSL_version(connection));
}

} // namespace skarvo
