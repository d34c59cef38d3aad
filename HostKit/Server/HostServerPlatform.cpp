// HostServerPlatform.cpp
#include "HostKit/Server/HostServerPlatform.hpp"

#include "HostKit/Platform/ContinuousNanosClock.hpp"
#include "HostKit/Platform/MonotonicClock.hpp"
#include "SecureLink/Network/InterfaceAddresses.hpp"

#include <unistd.h>

#include <array>
#include <chrono>
#include <climits>
#include <cstring>

namespace skarvo {

// Supplies the system's side of the platform value and fills in what the caller left empty.
// withSystemDefaults works on a copy and tests each service by itself, so a fake clock or listing
// passed in survives next to real ones. systemHostName and admissionAddress are plain functions
// that it installs as defaults, and they keep no state between calls.
std::optional<std::string> systemHostName() {
    // gethostname may leave a truncated name unterminated. The array starts zeroed and the call is
    // told of one byte less, so the last byte stays zero and strnlen stops there.
    std::array<char, HOST_NAME_MAX + 1> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0)
        return std::nullopt;
    std::string text(name.data(), ::strnlen(name.data(), name.size()));
    if (text.empty())
        return std::nullopt;
    return text;
}

Bytes admissionAddress(const asio::ip::tcp::endpoint& endpoint) {
    const asio::ip::address address = endpoint.address();
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        return Bytes(bytes.begin(), bytes.end());
    }
    const asio::ip::address_v6 v6 = address.to_v6();
    // A mapped address is cut from 16 bytes to its 4 IPv4 bytes, so one peer gets the same key
    // whether an IPv4 or a dual-stack socket accepted it.
    if (v6.is_v4_mapped()) {
        const auto bytes = asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_bytes();
        return Bytes(bytes.begin(), bytes.end());
    }
    const auto bytes = v6.to_bytes();
    return Bytes(bytes.begin(), bytes.end());
}

HostServerPlatform HostServerPlatform::withSystemDefaults(const asio::any_io_executor& mainExecutor) const {
    HostServerPlatform platform = *this;
    if (!platform.interfaceAddresses)
        platform.interfaceAddresses = [] { return InterfaceAddresses::current(); };
    if (!platform.hostName)
        platform.hostName = systemHostName;
    if (!platform.uptimeClock)
        platform.uptimeClock = std::make_shared<MonotonicClock>();
    if (!platform.wallClock)
        platform.wallClock = systemWallClock;
    if (!platform.trustClock)
        platform.trustClock = std::make_shared<ContinuousNanosClock>();
    // The factory captures its own copy of the executor, because it is called long after the
    // reference parameter may have gone.
    if (!platform.makeTimer)
        platform.makeTimer = [mainExecutor] { return makeSteadyMainTimer(mainExecutor); };
    if (!platform.addressOf)
        platform.addressOf = admissionAddress;
    if (!platform.networkLinks)
        // Judged by the interfaces' names alone; the assembly hands in the kernel's description.
        platform.networkLinks = [] { return std::vector<NetworkLink>{}; };
    if (!platform.arrivalLink)
        platform.arrivalLink = [](const asio::ip::address&, const asio::ip::address&) {
            return std::optional<std::string>();
        };
    return platform;
}

} // namespace skarvo
