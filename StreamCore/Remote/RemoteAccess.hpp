// RemoteAccess.hpp
//
// Whether a peer's own remote access is switched off, switched on (starting and failed
// included), or not available at all, as each side tells the other.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace skarvo {

class JsonIn;
class JsonOut;

enum class RemoteAccess { off, on, unsupported };

inline constexpr std::array<RemoteAccess, 3> kAllRemoteAccesses{RemoteAccess::off, RemoteAccess::on,
                                                                RemoteAccess::unsupported};

std::string_view rawValue(RemoteAccess access);
std::optional<RemoteAccess> remoteAccessFromRawValue(std::string_view raw);

void toJson(JsonOut& out, RemoteAccess value);
void fromJson(const JsonIn& in, RemoteAccess& value);

} // namespace skarvo
