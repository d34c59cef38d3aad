// FitDevice.cpp
#include "StreamCore/Windows/FitDevice.hpp"

namespace skarvo {
namespace {

// Converts FitDevice to and from its JSON strings through one table indexed by the enumerator's
// value, so the names must stay in the enum's order: phone at 0, pad at 1.
constexpr std::array<std::string_view, 2> kFitDeviceNames{"phone", "pad"};

} // namespace

std::string_view rawValue(FitDevice device) { return kFitDeviceNames.at(static_cast<std::size_t>(device)); }

std::optional<FitDevice> fitDeviceFromRawValue(std::string_view raw) {
    return enumFromRawValue<FitDevice>(kFitDeviceNames, raw);
}

void toJson(JsonOut& out, FitDevice device) { encodeRawString(out, device, kFitDeviceNames); }

void fromJson(const JsonIn& in, FitDevice& device) { device = decodeRawString<FitDevice>(in, kFitDeviceNames, "FitDevice"); }

} // namespace skarvo
