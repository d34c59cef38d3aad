// MediaKey.cpp
#include "StreamCore/Controls/MediaKey.hpp"

namespace skarvo {
namespace {

// Converts media keys to and from their names, for plain text and JSON alike, through this one
// table. It is indexed by the enumerator's value, so its order must follow MediaKey.
constexpr std::array<std::string_view, 3> kMediaKeyNames{"playPause", "next", "previous"};

} // namespace

std::string_view rawValue(MediaKey key) { return kMediaKeyNames.at(static_cast<std::size_t>(key)); }

std::optional<MediaKey> mediaKeyFromRawValue(std::string_view raw) {
    return enumFromRawValue<MediaKey>(kMediaKeyNames, raw);
}

void toJson(JsonOut& out, MediaKey key) { encodeRawString(out, key, kMediaKeyNames); }

void fromJson(const JsonIn& in, MediaKey& key) { key = decodeRawString<MediaKey>(in, kMediaKeyNames, "MediaKey"); }

} // namespace skarvo
