// Frame.hpp
//
// One unit of the connection's byte stream: a kind and the payload it describes.
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Wire/FrameKind.hpp"

namespace skarvo {

struct Frame {
    FrameKind kind = FrameKind::Control;
    Bytes payload;

    bool operator==(const Frame&) const = default;
};

} // namespace skarvo
