// StreamEnd.cpp
#include "StreamCore/Messages/StreamEnd.hpp"

#include <array>

namespace skarvo {
namespace {

constexpr std::array<std::string_view, 3> kNames{"windowClosed", "windowMinimized", "captureFailed"};

} // namespace

std::string_view rawValue(StreamEnd end) { return kNames.at(static_cast<std::size_t>(end)); }

std::optional<StreamEnd> streamEndFromRawValue(std::string_view raw) {
    return enumFromRawValue<StreamEnd>(kNames, raw);
}

void toJson(JsonOut& out, StreamEnd end) { encodeRawString(out, end, kNames); }

void fromJson(const JsonIn& in, StreamEnd& end) { end = decodeRawString<StreamEnd>(in, kNames, "StreamEnd"); }

} // namespace skarvo
