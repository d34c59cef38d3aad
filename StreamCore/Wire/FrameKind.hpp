// FrameKind.hpp
//
// What a frame's payload is. The wire byte is fixed by the protocol; a byte that names no
// kind is the parser's business (refused, or skipped once the peer speaks a version that
// may send kinds this side does not know).
#pragma once

#include <cstdint>
#include <optional>

namespace skarvo {

enum class FrameKind : std::uint8_t {
    Control = 1,   // a JSON control message
    Video = 2,     // a video packet
    Image = 3,     // a window thumbnail or app icon
    Clipboard = 4, // a clipboard chunk
    Audio = 5,     // an audio packet
};

constexpr std::uint8_t rawValue(FrameKind kind) noexcept { return static_cast<std::uint8_t>(kind); }

// The kind of a wire byte, or nothing for 0 and 6…255.
constexpr std::optional<FrameKind> frameKindFromRaw(std::uint8_t byte) noexcept {
    if (byte < rawValue(FrameKind::Control) || byte > rawValue(FrameKind::Audio))
        return std::nullopt;
    return static_cast<FrameKind>(byte);
}

const char* toString(FrameKind kind);

} // namespace skarvo
