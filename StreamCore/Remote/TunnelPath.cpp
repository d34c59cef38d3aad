// TunnelPath.cpp
#include "StreamCore/Remote/TunnelPath.hpp"

#include "StreamCore/Json/JsonCoding.hpp"

namespace skarvo {
namespace {
// Gives each path kind its text and reads it back, for JSON too, through one table; rawValue
// indexes it by the enumerator's number, so the order must match the enum: direct is 0, the first
// name.
constexpr std::array<std::string_view, 2> kTunnelPathKindNames{"direct", "relayed"};
} // namespace

std::string_view rawValue(TunnelPathKind kind) { return kTunnelPathKindNames.at(static_cast<std::size_t>(kind)); }

std::optional<TunnelPathKind> tunnelPathKindFromRawValue(std::string_view raw) {
    return enumFromRawValue<TunnelPathKind>(kTunnelPathKindNames, raw);
}

void toJson(JsonOut& out, TunnelPathKind value) { encodeRawString(out, value, kTunnelPathKindNames); }
void fromJson(const JsonIn& in, TunnelPathKind& value) {
    value = decodeRawString<TunnelPathKind>(in, kTunnelPathKindNames, "Kind");
}

} // namespace skarvo
