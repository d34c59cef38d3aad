// FitDevice.hpp
//
// Which kind of device the phone app runs on; it decides how many Host points a phone point
// is worth when a window is fitted.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <optional>
#include <string_view>

namespace skarvo {

enum class FitDevice { phone, pad };

std::string_view rawValue(FitDevice device);
std::optional<FitDevice> fitDeviceFromRawValue(std::string_view raw);

void toJson(JsonOut& out, FitDevice device);
void fromJson(const JsonIn& in, FitDevice& device);

} // namespace skarvo
