// StreamScale.hpp
//
// The pixel density a stream request asks for. The phone chooses it; the capture applies it.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <optional>
#include <string_view>

namespace skarvo {

enum class StreamScale {
    native,   // the window's own pixel density when above one pixel per point, else one
    standard, // one pixel per point
};

std::string_view rawValue(StreamScale scale);

// Exactly the raw strings, case-sensitive; anything else is nothing.
std::optional<StreamScale> streamScaleFromRawValue(std::string_view raw);

// JSON: the raw value as a string.
void toJson(JsonOut& out, StreamScale scale);
void fromJson(const JsonIn& in, StreamScale& scale);

} // namespace skarvo
