// Framing.hpp
//
// The frame format of the connection's byte stream and its size limits. A frame is a
// big-endian 32-bit length, a kind byte and the payload; the length counts the kind byte
// and the payload. The limits keep what an unauthenticated or merely paired peer can make
// the host buffer small.
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Wire/Frame.hpp"

#include <cstdint>

namespace skarvo::Framing {

// Bytes of the length field in front of every frame; the kind byte is counted inside the length.
inline constexpr std::int64_t kHeaderSize = 4;
// The largest length the format allows at all.
inline constexpr std::int64_t kMaxFrameSize = 16 * 1024 * 1024;
// The limit for a peer that has not been authorised yet.
inline constexpr std::int64_t kMaxUnauthorizedFrameSize = 64 * 1024;
// The limit for an authorised phone.
inline constexpr std::int64_t kMaxClientFrameSize = 1024 * 1024;

// The frame's bytes on the wire. Throws WireError::frameTooLarge with the length (payload and
// kind byte) when that is above kMaxFrameSize: no receiver reads such a frame, so it is never
// written, and the sender answers whatever asked for it in another way.
Bytes encode(const Frame& frame);

} // namespace skarvo::Framing
