// ReachableAddress.cpp
#include "StreamCore/Network/ReachableAddress.hpp"

#include "StreamCore/Json/JsonIn.hpp"
#include "StreamCore/Json/JsonOut.hpp"

namespace skarvo {

// Carries an offered address through JSON under the same two keys in both directions, and hashes
// the same two fields that equality compares.
void toJson(JsonOut& out, const ReachableAddress& value) {
    out.encode("address", value.address);
    out.encode("kind", value.kind);
}

void fromJson(const JsonIn& in, ReachableAddress& value) {
    value.address = in.decode<IPAddress>("address");
    value.kind = in.decode<AddressKind>("kind");
}

} // namespace skarvo

std::size_t std::hash<skarvo::ReachableAddress>::operator()(const skarvo::ReachableAddress& value) const noexcept {
    // Adding the kind gives one address a different hash under each kind.
    return std::hash<skarvo::IPAddress>{}(value.address) * 31 + static_cast<std::size_t>(value.kind);
}
