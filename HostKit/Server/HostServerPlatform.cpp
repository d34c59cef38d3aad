// HostServerPlatform.cpp
#include "HostKit/Server/HostServerPlatform.hpp"

#include "SecureLink/Network/InterfaceAddresses.hpp"
#include "HostKit/Platform/ContinuousNanosClock.hpp"
#include "HostKit/Platform/MonotonicClock.hpp"

#include <unistd.h>

#include <array>
#include <chrono>
#include <climits>
#include <cstring>

namespace skarvo {

std::optional<std::string> systemHostName() {
    std::array<char, HOST_NAME_MAX + 1> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0)
        return std::nullopt;
    std::string text(name.data(), ::strnlen(name.data(), name.size()));
    if (text.empty())
        return std::nullopt;
    return text;
}

HostServerPlatform HostServerPlatform::withSystemDefaults() const {
    HostServerPlatform platform = *this;
    if (!platform.interfaceAddresses)
        platform.interfaceAddresses = [] { return InterfaceAddresses::current(); };
    if (!platform.hostName)
        platform.hostName = systemHostName;
    if (!platform.uptimeSeconds)
        platform.uptimeSeconds = [] { return static_cast<double>(MonotonicClock().nowNanos()) / 1e9; };
    if (!platform.currentDate)
        platform.currentDate = [] { return Date::fromSystemClock(std::chrono::system_clock::now()); };
    if (!platform.trustClock)
        platform.trustClock = std::make_shared<ContinuousNanosClock>();
    return platform;
}

} // namespace skarvo
