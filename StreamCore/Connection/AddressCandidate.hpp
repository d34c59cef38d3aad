// AddressCandidate.hpp
//
// One address to dial: a host, the port to use on it, and the kind it was remembered as.
#pragma once

#include "StreamCore/Network/AddressKind.hpp"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace skarvo {

struct AddressCandidate {
    std::string host;
    std::uint16_t port = 0;
    AddressKind kind = AddressKind::manual;

    // "host:port", with the host in brackets when it is an IPv6 address.
    std::string description() const;

    bool operator==(const AddressCandidate&) const = default;
};

inline std::ostream& operator<<(std::ostream& stream, const AddressCandidate& value) {
    return stream << value.description();
}

} // namespace skarvo

template <> struct std::hash<skarvo::AddressCandidate> {
    std::size_t operator()(const skarvo::AddressCandidate& value) const noexcept;
};
