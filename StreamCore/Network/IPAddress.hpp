// IPAddress.hpp
//
// An IPv4 or IPv6 address as its bytes in network order, with the text forms both sides print
// and accept and the range tests the reachability rules are built from. Deliberately without a
// zone or scope: addresses travel to the phone, where the host's interface index means nothing,
// so a link-local address is its 16 bytes only and a "%en0" suffix is not accepted.
#pragma once

#include "StreamCore/Common/Bytes.hpp"

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace skarvo {

class JsonIn;
class JsonOut;

class IPAddress {
public:
    static constexpr std::size_t kIPv4Size = 4;
    static constexpr std::size_t kIPv6Size = 16;

    // 0.0.0.0; present so decoders and containers can default-construct a value.
    IPAddress() : bytes_(kIPv4Size, 0) {}

    // Exactly 4 or 16 bytes give an address; any other length nothing.
    static std::optional<IPAddress> fromBytes(ByteView bytes);

    // The dotted IPv4 form of the whole text, else the IPv6 form (RFC 4291 groups, "::" and an
    // IPv4 tail). No spaces, brackets or zone suffix; nothing when the text is neither.
    static std::optional<IPAddress> parse(std::string_view text);
    // Only the dotted IPv4 form (four decimal parts of at most 255, no leading zeros): 4 bytes.
    static std::optional<IPAddress> parseIPv4(std::string_view text);
    // Only the IPv6 form, "::" and a dotted IPv4 tail included: 16 bytes.
    static std::optional<IPAddress> parseIPv6(std::string_view text);

    const Bytes& bytes() const { return bytes_; }
    bool isIPv4() const { return bytes_.size() == kIPv4Size; }

    // Dotted decimal for IPv4, "::ffff:a.b.c.d" for an IPv4-mapped IPv6 address, otherwise the
    // RFC 5952 form (lower case, the longest run of two or more zero groups as "::").
    std::string description() const;

    bool isLoopback() const;
    bool isUnspecified() const;
    bool isLinkLocal() const;
    bool isMulticast() const;
    bool isPrivateIPv4() const;
    bool isSharedIPv4() const;
    bool isUniqueLocalIPv6() const;
    bool isGlobalUnicastIPv6() const;
    // An IPv4 address outside every reserved, private, shared and special-purpose range the
    // phone could not reach across the Internet. The documentation ranges count as public.
    bool isPublicIPv4() const;

    bool operator==(const IPAddress&) const = default;

private:
    explicit IPAddress(Bytes bytes) : bytes_(std::move(bytes)) {}

    Bytes bytes_;
};

// One string, the description; reading fails with data corrupted for a text that is not an address.
void toJson(JsonOut& out, const IPAddress& value);
void fromJson(const JsonIn& in, IPAddress& value);

inline std::ostream& operator<<(std::ostream& stream, const IPAddress& value) { return stream << value.description(); }

} // namespace skarvo

template <> struct std::hash<skarvo::IPAddress> {
    // The byte count, then every byte.
    std::size_t operator()(const skarvo::IPAddress& address) const noexcept;
};
