// StringSanitizing.hpp
//
// The bounds on identifiers that arrive from the phone in lists and single requests (app icons,
// app launches): 1 to 255 UTF-8 bytes each, a list without repeats and at most 64 long.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace skarvo {

inline constexpr std::size_t kMaxSanitizedStringBytes = 255;
inline constexpr std::size_t kMaxSanitizedStrings = 64;

// The strings of 1…255 bytes in order, each once, the first 64 of them.
std::vector<std::string> sanitizedStrings(const std::vector<std::string>& strings);
// The string when it has 1…255 bytes, else nothing.
std::optional<std::string> sanitizedString(const std::string& string);

} // namespace skarvo
