// FrameKind.cpp
#include "StreamCore/Wire/FrameKind.hpp"

namespace skarvo {

// Gives each kind a fixed lower-case name; a value cast from a byte outside the enumeration falls
// past the switch to "unknown".
const char* toString(FrameKind kind) {
    switch (kind) {
    case FrameKind::Control: return "control";
    case FrameKind::Video: return "video";
    case FrameKind::Image: return "image";
    case FrameKind::Clipboard: return "clipboard";
    case FrameKind::Audio: return "audio";
    }
    return "unknown";
}

} // namespace skarvo
