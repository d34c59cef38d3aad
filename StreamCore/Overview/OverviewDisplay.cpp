// OverviewDisplay.cpp
#include "StreamCore/Overview/OverviewDisplay.hpp"

#include "StreamCore/Text/UnicodeText.hpp"

namespace skarvo {

// Compares two displays field by field, stopping at the first difference, and moves them to and
// from JSON, where toJson and fromJson must keep the same seven keys and value types for a display
// to survive the round trip.
bool OverviewDisplay::operator==(const OverviewDisplay& other) const {
    return id == other.id && UnicodeText::isCanonicallyEquivalent(name, other.name) && x == other.x &&
           y == other.y && width == other.width && height == other.height && isMain == other.isMain;
}

void toJson(JsonOut& out, const OverviewDisplay& display) {
    out.encode("id", display.id);
    out.encode("name", display.name);
    out.encode("x", display.x);
    out.encode("y", display.y);
    out.encode("width", display.width);
    out.encode("height", display.height);
    out.encode("isMain", display.isMain);
}

// Fills the caller's object one field at a time, so a decode that throws part way leaves the
// earlier fields already overwritten.
void fromJson(const JsonIn& in, OverviewDisplay& display) {
    display.id = in.decode<std::uint32_t>("id");
    display.name = in.decode<std::string>("name");
    display.x = in.decode<std::int64_t>("x");
    display.y = in.decode<std::int64_t>("y");
    display.width = in.decode<std::int64_t>("width");
    display.height = in.decode<std::int64_t>("height");
    display.isMain = in.decode<bool>("isMain");
}

} // namespace skarvo
