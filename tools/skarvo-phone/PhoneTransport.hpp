// PhoneTransport.hpp
//
// What every connection of one phone shares: the I/O context its connections run on, in turn,
// on the calling thread, and the TLS client context, with the phone's certificate and the
// pinned host's key check, built once per host key and kept. Building a context means loading
// the key and certificate into OpenSSL, which costs about as much as the handshake itself; a
// phone that reconnects keeps it, so reconnecting costs the handshake alone.
// Used by one thread at a time, like the connections on it.
#pragma once

#include "SecureLink/Identity/DeviceIdentity.hpp"
#include "StreamCore/Identity/KeyPin.hpp"

#include <asio/io_context.hpp>
#include <asio/ssl/context.hpp>

#include <memory>
#include <optional>

namespace skarvo {

class PhoneTransport {
public:
    explicit PhoneTransport(DeviceIdentity identity);

    const std::shared_ptr<asio::io_context>& io() const { return io_; }

    // The client context that presents this phone's certificate and accepts only `hostPin`;
    // built on first use and again only when the host's key differs from the last one.
    std::shared_ptr<asio::ssl::context> context(const KeyPin& hostPin);

private:
    DeviceIdentity identity_;
    std::shared_ptr<asio::io_context> io_;
    std::optional<KeyPin> contextPin_;
    std::shared_ptr<asio::ssl::context> context_;
};

} // namespace skarvo
