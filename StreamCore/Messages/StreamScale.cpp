// StreamScale.cpp
#include "StreamCore/Messages/StreamScale.hpp"

#include <array>

namespace skarvo {
namespace {

// Both directions of the scale's text form use this one table, indexed by the enumeration's
// numeric value. A new scale needs its name at the matching position: native is 0, standard is 1.
constexpr std::array<std::string_view, 2> kStreamScaleNames{"native", "standard"};

} // namespace

std::string_view rawValue(StreamScale scale) { return kStreamScaleNames.at(static_cast<std::size_t>(scale)); }

std::optional<StreamScale> streamScaleFromRawValue(std::string_view raw) {
    return enumFromRawValue<StreamScale>(kStreamScaleNames, raw);
}

void toJson(JsonOut& out, StreamScale scale) { encodeRawString(out, scale, kStreamScaleNames); }

void fromJson(const JsonIn& in, StreamScale& scale) { scale = decodeRawString<StreamScale>(in, kStreamScaleNames, "StreamScale"); }

} // namespace skarvo
