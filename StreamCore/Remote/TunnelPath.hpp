// TunnelPath.hpp
//
// The route a tunnel reports: straight to the peer or through the relay, with its round-trip
// time when the tunnel knows one. Read once when a tunnel is bound and then every second; the
// path itself never travels, only its kind has a text form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace skarvo {

class JsonIn;
class JsonOut;

enum class TunnelPathKind { direct, relayed };

inline constexpr std::array<TunnelPathKind, 2> kAllTunnelPathKinds{TunnelPathKind::direct, TunnelPathKind::relayed};

std::string_view rawValue(TunnelPathKind kind);
std::optional<TunnelPathKind> tunnelPathKindFromRawValue(std::string_view raw);

void toJson(JsonOut& out, TunnelPathKind value);
void fromJson(const JsonIn& in, TunnelPathKind& value);

struct TunnelPath {
    using Kind = TunnelPathKind;

    Kind kind = Kind::direct;
    std::optional<std::int64_t> roundTripMillis;

    bool operator==(const TunnelPath&) const = default;
};

} // namespace skarvo
