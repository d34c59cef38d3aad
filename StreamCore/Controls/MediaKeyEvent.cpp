// MediaKeyEvent.cpp
#include "StreamCore/Controls/MediaKeyEvent.hpp"

namespace skarvo {

// Turns a media key into its down and up events, and an event back into its key. pressOf places
// the code above the low 16 bits of data1, where key() compares it with the code of each listed
// key.
std::uint32_t MediaKeyEvent::code(MediaKey key) {
    switch (key) {
    case MediaKey::playPause: return 16;
    case MediaKey::next: return 19;
    case MediaKey::previous: return 20;
    }
    return 16;
}

std::array<MediaKeyEvent, 2> MediaKeyEvent::pressOf(MediaKey key) {
    // For next, 19 shifted gives 0x130000, so data1 is 0x130A00 down and 0x130B00 up.
    const std::int64_t upper = static_cast<std::int64_t>(code(key)) << 16;
    MediaKeyEvent down;
    down.modifierFlags = kKeyDown;
    down.data1 = upper | kKeyDown;
    MediaKeyEvent up;
    up.modifierFlags = kKeyUp;
    up.data1 = upper | kKeyUp;
    return {down, up};
}

std::optional<MediaKey> MediaKeyEvent::key() const {
    if (type != kSystemDefinedType || subtype != kMediaKeySubtype)
        return std::nullopt;
    for (MediaKey key : kAllMediaKeys)
        if (static_cast<std::int64_t>(code(key)) == ((data1 >> 16) & 0xFFFF))
            return key;
    return std::nullopt;
}

} // namespace skarvo
