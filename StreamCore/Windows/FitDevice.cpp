// FitDevice.cpp
#include "StreamCore/Windows/FitDevice.hpp"

namespace skarvo {
namespace {

constexpr std::array<std::string_view, 2> kNames{"phone", "pad"};

} // namespace

std::string_view rawValue(FitDevice device) { return kNames.at(static_cast<std::size_t>(device)); }

std::optional<FitDevice> fitDeviceFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == raw)
            return static_cast<FitDevice>(i);
    return std::nullopt;
}

void toJson(JsonOut& out, FitDevice device) { encodeRawString(out, device, kNames); }

void fromJson(const JsonIn& in, FitDevice& device) { device = decodeRawString<FitDevice>(in, kNames, "FitDevice"); }

} // namespace skarvo
