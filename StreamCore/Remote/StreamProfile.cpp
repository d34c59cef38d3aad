// StreamProfile.cpp
#include "StreamCore/Remote/StreamProfile.hpp"

#include "StreamCore/Json/JsonCoding.hpp"

namespace skarvo {
namespace {
// Gives each profile its text and reads it back, for JSON too, through one table; rawValue indexes
// it by the enumerator's number, so the order must match the enum: relayed is 1, the second name.
constexpr std::array<std::string_view, 2> kStreamProfileNames{"full", "relayed"};
} // namespace

std::string_view rawValue(StreamProfile profile) { return kStreamProfileNames.at(static_cast<std::size_t>(profile)); }

std::optional<StreamProfile> streamProfileFromRawValue(std::string_view raw) {
    return enumFromRawValue<StreamProfile>(kStreamProfileNames, raw);
}

void toJson(JsonOut& out, StreamProfile value) { encodeRawString(out, value, kStreamProfileNames); }
void fromJson(const JsonIn& in, StreamProfile& value) {
    value = decodeRawString<StreamProfile>(in, kStreamProfileNames, "StreamProfile");
}

} // namespace skarvo
