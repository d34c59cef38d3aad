// StreamEnd.hpp
//
// Why the host ended a stream, carried by `streamEnded` so the phone can tell the user.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <optional>
#include <string_view>

namespace skarvo {

enum class StreamEnd { windowClosed, windowMinimized, captureFailed };

std::string_view rawValue(StreamEnd end);

// Exactly the raw strings, case-sensitive; anything else is nothing.
std::optional<StreamEnd> streamEndFromRawValue(std::string_view raw);

// JSON: the raw value as a string.
void toJson(JsonOut& out, StreamEnd end);
void fromJson(const JsonIn& in, StreamEnd& end);

} // namespace skarvo
