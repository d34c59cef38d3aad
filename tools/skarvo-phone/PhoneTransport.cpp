// PhoneTransport.cpp
#include "tools/skarvo-phone/PhoneTransport.hpp"

#include "SecureLink/TLS/TLSLink.hpp"

namespace skarvo {

PhoneTransport::PhoneTransport(DeviceIdentity identity)
    : identity_(std::move(identity)), io_(std::make_shared<asio::io_context>()) {}

std::shared_ptr<asio::ssl::context> PhoneTransport::context(const KeyPin& hostPin) {
    if (context_ && contextPin_ == hostPin)
        return context_;
    // A connection still open to the former host keeps the context it was made with.
    context_ = std::make_shared<asio::ssl::context>(TLSLink::clientParameters(identity_, hostPin));
    contextPin_ = hostPin;
    return context_;
}

} // namespace skarvo
