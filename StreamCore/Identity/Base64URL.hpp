// Base64URL.hpp
//
// The unpadded URL- and filename-safe Base64 text of identifiers. Decoding is strict: only the
// 64 alphabet characters, no padding, and only the one canonical text of each byte sequence
// (leftover bits past the last whole byte must be zero), so an identifier has exactly one
// spelling in URLs, TXT records, stored lists and JSON.
#pragma once

#include "StreamCore/Common/Bytes.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace skarvo {

struct Base64URL {
    // Standard Base64 with '-' for '+', '_' for '/' and no '='.
    static std::string encode(ByteView bytes);

    // Nothing unless the text is the canonical unpadded base64url form of some bytes.
    static std::optional<Bytes> decode(std::string_view text);
};

} // namespace skarvo
