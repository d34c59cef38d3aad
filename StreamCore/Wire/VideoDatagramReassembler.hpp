// VideoDatagramReassembler.hpp
//
// Joins video datagrams from a relay tunnel back into whole frames. Datagrams may be lost,
// reordered or repeated: frames are delivered in increasing frame order only, a frame that
// completes drops every older unfinished one, and each delivery says how many frame numbers
// were skipped before it. Unfinished frames are bounded in number and in bytes so a lossy or
// hostile tunnel cannot make the phone hold more than a few megabytes.
//
// A plain value, used from its owner's queue.
#pragma once

#include "StreamCore/Common/Bytes.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace skarvo {

// A whole frame, its fragments joined in index order.
struct VideoDatagramFrameEvent {
    Bytes bytes;
    bool operator==(const VideoDatagramFrameEvent&) const = default;
};

// Frame numbers skipped before the frame that follows this event.
struct VideoDatagramLostEvent {
    std::int64_t count = 0;
    bool operator==(const VideoDatagramLostEvent&) const = default;
};

struct VideoDatagramEvent {
    using Frame = VideoDatagramFrameEvent;
    using Lost = VideoDatagramLostEvent;
    enum class Kind { Frame, Lost };

    std::variant<Frame, Lost> value;

    Kind kind() const noexcept { return value.index() == 0 ? Kind::Frame : Kind::Lost; }
    bool operator==(const VideoDatagramEvent&) const = default;
};

class VideoDatagramReassembler {
public:
    using Event = VideoDatagramEvent;

    static constexpr std::size_t kMaxFramesInFlight = 16;
    static constexpr std::int64_t kMaxBytesInFlight = 8 * 1024 * 1024;

    // Takes one datagram. Usually gives nothing; when the datagram completes a frame, the
    // frame, preceded by a Lost event when frame numbers were skipped.
    std::vector<Event> receive(ByteView datagram);

    // Bytes held in unfinished frames.
    std::int64_t bytesInFlight() const noexcept { return bytesInFlight_; }
    std::size_t framesInFlight() const noexcept { return partials_.size(); }
    // The last frame delivered; before the first delivery, one less than the first frame accepted.
    std::optional<std::uint32_t> last() const noexcept { return last_; }

private:
    struct Partial {
        std::uint16_t count = 0;
        std::map<std::uint16_t, Bytes> fragments;
        std::int64_t bytes = 0;
    };

    void removePartial(std::map<std::uint32_t, Partial>::iterator at);
    void trim();

    std::map<std::uint32_t, Partial> partials_;
    std::int64_t bytesInFlight_ = 0;
    std::optional<std::uint32_t> last_;
};

} // namespace skarvo
