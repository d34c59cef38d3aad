// AddressCandidate.cpp
#include "StreamCore/Connection/AddressCandidate.hpp"

#include <string_view>

namespace skarvo {

// Formats a candidate as text and hashes it over the same three fields that equality compares, so
// equal candidates hash alike in an unordered set.
std::string AddressCandidate::description() const {
    const std::string port_ = std::to_string(port);
    // The brackets keep the host's own colons apart from the one before the port: fe80::1 with
    // port 80 gives [fe80::1]:80.
    if (host.find(':') != std::string::npos)
        return "[" + host + "]:" + port_;
    return host + ":" + port_;
}

} // namespace skarvo

std::size_t std::hash<skarvo::AddressCandidate>::operator()(const skarvo::AddressCandidate& value) const noexcept {
    std::size_t seed = std::hash<std::string>{}(value.host);
    auto combine = [&seed](std::size_t more) { seed ^= more + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    combine(std::hash<std::uint16_t>{}(value.port));
    combine(std::hash<std::string_view>{}(skarvo::rawValue(value.kind)));
    return seed;
}
