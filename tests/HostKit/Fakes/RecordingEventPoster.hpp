// RecordingEventPoster.hpp
//
// An event poster that records every event it is asked to post, with all of it (click counts,
// the marker, text chunks), and can be told to fail key events, as a desktop that cannot make
// them would.
#pragma once

#include "HostKit/Platform/EventPoster.hpp"

#include <variant>
#include <vector>

namespace skarvo {

struct PostedScroll {
    PlanePoint point;
    std::int64_t dy = 0, dx = 0;
    Modifiers flags;
    bool operator==(const PostedScroll&) const = default;
};
struct PostedKey {
    std::uint16_t virtualKey = 0;
    KeyDirection direction = KeyDirection::down;
    Modifiers flags;
    OptionRole option = OptionRole::alt;
    bool operator==(const PostedKey&) const = default;
};
struct PostedFlags {
    std::uint16_t virtualKey = 0;
    KeyDirection direction = KeyDirection::down;
    Modifiers flags;
    bool operator==(const PostedFlags&) const = default;
};
struct PostedText {
    std::u16string chunk;
    bool operator==(const PostedText&) const = default;
};

using PostedEvent = std::variant<PointerPost, PostedScroll, PostedKey, PostedFlags, PostedText>;

class RecordingEventPoster final : public EventPoster {
public:
    std::vector<PostedEvent> posted;
    bool failsKeys = false;

    bool pointer(const PointerPost& event) override {
        posted.emplace_back(event);
        return true;
    }
    bool scroll(PlanePoint point, std::int64_t dy, std::int64_t dx, Modifiers flags) override {
        posted.emplace_back(PostedScroll{point, dy, dx, flags});
        return true;
    }
    bool key(std::uint16_t virtualKey, KeyDirection direction, Modifiers flags, OptionRole option) override {
        if (failsKeys)
            return false;
        posted.emplace_back(PostedKey{virtualKey, direction, flags, option});
        return true;
    }
    bool flagsChanged(std::uint16_t virtualKey, KeyDirection direction, Modifiers flags) override {
        posted.emplace_back(PostedFlags{virtualKey, direction, flags});
        return true;
    }
    bool text(const std::u16string& chunk) override {
        posted.emplace_back(PostedText{chunk});
        return true;
    }
};

} // namespace skarvo
