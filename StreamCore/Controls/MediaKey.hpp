// MediaKey.hpp
//
// The media keys the phone can press on the Host.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string_view>

namespace skarvo {

// Defines the media keys, their text and JSON conversions, and a hash for unordered containers.
// The enumerators' values index the name table, so adding or reordering one means changing that
// table too.
enum class MediaKey { playPause, next, previous };

// MediaKeyEvent::key searches this list, so a key left out would not be recognised.
inline constexpr std::array<MediaKey, 3> kAllMediaKeys{MediaKey::playPause, MediaKey::next, MediaKey::previous};

std::string_view rawValue(MediaKey key);
std::optional<MediaKey> mediaKeyFromRawValue(std::string_view raw);

void toJson(JsonOut& out, MediaKey key);
void fromJson(const JsonIn& in, MediaKey& key);

} // namespace skarvo

template <> struct std::hash<skarvo::MediaKey> {
    std::size_t operator()(skarvo::MediaKey key) const noexcept {
        return std::hash<std::string_view>{}(skarvo::rawValue(key));
    }
};
