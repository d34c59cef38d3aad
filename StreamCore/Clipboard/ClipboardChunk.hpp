// ClipboardChunk.hpp
//
// One piece of a clipboard transfer's bytes, as the payload of a clipboard frame: the transfer
// ID as four big-endian bytes, then the data. The frame's length bounds the data, so there is
// no length field of its own.
#pragma once

#include "StreamCore/Common/Bytes.hpp"

#include <cstdint>

namespace skarvo {

struct ClipboardChunk {
    std::uint32_t id = 0;
    Bytes data;

    // Parses a frame payload. Throws WireError::truncated when it has fewer than four bytes;
    // the data may be empty (the receiver, not the parser, refuses that).
    static ClipboardChunk fromPayload(ByteView payload);

    // The frame payload: the ID, then the data.
    Bytes frame() const;

    bool operator==(const ClipboardChunk&) const = default;
};

} // namespace skarvo
