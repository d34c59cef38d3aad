// StreamEnd.cpp
#include "StreamCore/Messages/StreamEnd.hpp"

#include <array>

namespace skarvo {
namespace {

// One table links each reason's position in the enumeration to its string, and all four functions
// work from it. Its order must follow the enumeration: captureFailed is 2, the third name.
constexpr std::array<std::string_view, 3> kStreamEndNames{"windowClosed", "windowMinimized", "captureFailed"};

} // namespace

std::string_view rawValue(StreamEnd end) { return kStreamEndNames.at(static_cast<std::size_t>(end)); }

std::optional<StreamEnd> streamEndFromRawValue(std::string_view raw) {
    return enumFromRawValue<StreamEnd>(kStreamEndNames, raw);
}

void toJson(JsonOut& out, StreamEnd end) { encodeRawString(out, end, kStreamEndNames); }

void fromJson(const JsonIn& in, StreamEnd& end) { end = decodeRawString<StreamEnd>(in, kStreamEndNames, "StreamEnd"); }

} // namespace skarvo
