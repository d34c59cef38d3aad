// WindowInfo.cpp
#include "StreamCore/Messages/WindowInfo.hpp"

#include "StreamCore/Text/UnicodeText.hpp"

namespace skarvo {

// Compares window descriptions and carries them through JSON under the same five names. Equality
// covers the size and texts as well as the id, so a window that was only resized or retitled
// compares unequal.
bool WindowInfo::operator==(const WindowInfo& other) const {
    // The numbers are compared first, so the Unicode comparisons run only for the same id and
    // size.
    return id == other.id && width == other.width && height == other.height &&
           UnicodeText::isCanonicallyEquivalent(title, other.title) &&
           UnicodeText::isCanonicallyEquivalent(appName, other.appName);
}

void toJson(JsonOut& out, const WindowInfo& info) {
    out.encode("id", info.id);
    out.encode("title", info.title);
    out.encode("appName", info.appName);
    out.encode("width", info.width);
    out.encode("height", info.height);
}

void fromJson(const JsonIn& in, WindowInfo& info) {
    info.id = in.decode<std::uint32_t>("id");
    info.title = in.decode<std::string>("title");
    info.appName = in.decode<std::string>("appName");
    info.width = in.decode<std::int64_t>("width");
    info.height = in.decode<std::int64_t>("height");
}

} // namespace skarvo
