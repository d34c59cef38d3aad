// RefusalNotice.cpp
#include "HostKit/Trust/RefusalNotice.hpp"

#include "HostKit/Platform/HostLog.hpp"

#include <arpa/inet.h>

#include <array>

namespace skarvo {
namespace {

std::string text(ByteView address) {
    std::array<char, INET6_ADDRSTRLEN> text{};
    const int family = address.size() == 4 ? AF_INET : address.size() == 16 ? AF_INET6 : AF_UNSPEC;
    if (family == AF_UNSPEC || ::inet_ntop(family, address.data(), text.data(), text.size()) == nullptr)
        return "unknown address";
    return std::string(text.data());
}

} // namespace

std::string refusalAddressText(ByteView address) { return text(address); }

std::string_view describe(RefusalCause cause) {
    switch (cause) {
    case RefusalCause::refusedKey:
        return "refused TLS key";
    case RefusalCause::notPaired:
        return "refused: not paired";
    case RefusalCause::versionMismatch:
        return "refused: no common protocol version";
    case RefusalCause::unexpectedMessage:
        return "refused: unexpected message in the handshake";
    case RefusalCause::pairingFailed:
        return "refused: pairing failed";
    case RefusalCause::throttledAddress:
        return "throttled address";
    case RefusalCause::malformedFrame:
        return "malformed frame";
    case RefusalCause::handshakeTimedOut:
        return "handshake timed out";
    case RefusalCause::linkTimedOut:
        return "silent phone timed out";
    case RefusalCause::sessionReplaced:
        return "session replaced by another phone";
    case RefusalCause::deviceRevoked:
        return "session of a revoked device";
    }
    return "refused";
}

std::string refusalNotice(ByteView address, RefusalCause cause) {
    return text(address) + ": " + std::string(describe(cause));
}

void logRefusal(ByteView address, RefusalCause cause) {
    if (HostLog::isEnabled(LogLevel::info))
        HostLog::write(LogLevel::info, "refusal", refusalNotice(address, cause));
}

} // namespace skarvo
