// AddressKind.hpp
//
// How the phone can reach one of the host's addresses. The order of the cases is the order in
// which the host offers them: overlay first, then global, then local.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace skarvo {

class JsonIn;
class JsonOut;

enum class AddressKind {
    overlay, // on a tunnel interface, whatever the range
    global,  // a public IPv4 or global unicast IPv6 address
    local,   // a private or shared IPv4, or a unique local IPv6 address
    manual,  // known to the phone from elsewhere; never offered, dropped when the host sends it
};

inline constexpr std::array<AddressKind, 4> kAllAddressKinds{AddressKind::overlay, AddressKind::global,
                                                             AddressKind::local, AddressKind::manual};

std::string_view rawValue(AddressKind kind);
std::optional<AddressKind> addressKindFromRawValue(std::string_view text);

void toJson(JsonOut& out, AddressKind value);
void fromJson(const JsonIn& in, AddressKind& value);

} // namespace skarvo
