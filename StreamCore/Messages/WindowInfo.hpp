// WindowInfo.hpp
//
// One shareable window in the `windowList` answer. Its identity is `id`; the title and app
// name come from other programs and are shown as they are.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <cstdint>
#include <string>

namespace skarvo {

struct WindowInfo {
    std::uint32_t id = 0;   // the system's window number
    std::string title;
    std::string appName;    // the owning application's name
    std::int64_t width = 0; // in points, the fraction dropped
    std::int64_t height = 0;

    // Texts compare as canonically equivalent Unicode: the same title in NFC and NFD is equal.
    bool operator==(const WindowInfo& other) const;
};

void toJson(JsonOut& out, const WindowInfo& info);
void fromJson(const JsonIn& in, WindowInfo& info);

} // namespace skarvo
