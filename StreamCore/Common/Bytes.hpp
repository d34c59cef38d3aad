// Bytes.hpp
//
// Owned byte buffers and the standard padded Base64 text form that JSON uses for them.
// Base64 goes through OpenSSL's encoder; the decoder is strict (padding required, no
// whitespace, nothing outside the alphabet) because OpenSSL's own decoder is lenient.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skarvo {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

std::string base64Encode(ByteView bytes);

// Nothing when the text is not canonical padded standard Base64.
std::optional<Bytes> base64Decode(std::string_view text);

// Lower-case hexadecimal, for tests and diagnostics of non-secret values.
std::string hexString(ByteView bytes);

} // namespace skarvo
