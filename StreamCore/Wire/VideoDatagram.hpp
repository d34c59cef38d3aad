// VideoDatagram.hpp
//
// The datagram form of a serialized video packet on a relay tunnel: a 10-byte big-endian
// header (tag 'V', version, frame number, fragment index, fragment count) and a slice of the
// packet's bytes. Frame numbers wrap at 2^32; both ends compare them as signed differences.
#pragma once

#include <cstdint>

namespace skarvo::VideoDatagram {

inline constexpr std::uint8_t kTag = 0x56;
inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::int64_t kHeaderSize = 10;
inline constexpr std::int64_t kMaxFragments = 4096;

} // namespace skarvo::VideoDatagram
