// StreamProfile.hpp
//
// The stream quality profile chosen from a tunnel's path: full, or capped for a relayed path
// where every byte crosses the relay.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace skarvo {

class JsonIn;
class JsonOut;

enum class StreamProfile { full, relayed };

inline constexpr std::array<StreamProfile, 2> kAllStreamProfiles{StreamProfile::full, StreamProfile::relayed};

std::string_view rawValue(StreamProfile profile);
std::optional<StreamProfile> streamProfileFromRawValue(std::string_view raw);

void toJson(JsonOut& out, StreamProfile value);
void fromJson(const JsonIn& in, StreamProfile& value);

} // namespace skarvo
