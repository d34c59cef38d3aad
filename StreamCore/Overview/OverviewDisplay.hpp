// OverviewDisplay.hpp
//
// One display of the Host, so the phone can group windows by the screen they are on.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <cstdint>
#include <string>

namespace skarvo {

struct OverviewDisplay {
    std::uint32_t id = 0; // the system's display number
    std::string name;
    std::int64_t x = 0;   // frame in points, in the windows' global coordinates
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool isMain = false;

    // Every field; the name compares as canonically equivalent Unicode.
    bool operator==(const OverviewDisplay& other) const;
};

void toJson(JsonOut& out, const OverviewDisplay& display);
void fromJson(const JsonIn& in, OverviewDisplay& display);

} // namespace skarvo
