// FitDevice.cpp
#include "StreamCore/Windows/FitDevice.hpp"

namespace skarvo {
namespace {

constexpr std::array<std::string_view, 2> kNames{"phone", "pad"};

} // namespace

std::string_view rawValue(FitDevice device) { return kNames.at(static_cast<std::size_t>(device)); }

std::optional<FitDevice> fitDeviceFromRawValue(std::string_view raw) {
    return enumFromRawValue<FitDevice>(kNames, raw);
}

void toJson(JsonOut& out, FitDevice device) { encodeRawString(out, device, kNames); }

void fromJson(const JsonIn& in, FitDevice& device) { device = decodeRawString<FitDevice>(in, kNames, "FitDevice"); }

} // namespace skarvo
