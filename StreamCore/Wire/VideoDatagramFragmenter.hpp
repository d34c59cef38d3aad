// VideoDatagramFragmenter.hpp
//
// Cuts each serialized video packet into numbered datagrams that fit the tunnel's largest
// datagram. One per session, used from the session's queue; the frame number advances on
// every call, also when the packet cannot be sent, so the receiver counts it as lost.
#pragma once

#include "StreamCore/Common/Bytes.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace skarvo {

class VideoDatagramFragmenter {
public:
    explicit VideoDatagramFragmenter(std::uint32_t nextFrame = 0) noexcept : nextFrame_(nextFrame) {}

    // The packet's datagrams in index order, or nothing when a datagram has no room for
    // packet bytes or the packet would need more than VideoDatagram::kMaxFragments of them.
    std::optional<std::vector<Bytes>> fragments(ByteView packet, std::int64_t maxDatagramBytes);

    std::uint32_t nextFrame() const noexcept { return nextFrame_; }

private:
    std::uint32_t nextFrame_;
};

} // namespace skarvo
