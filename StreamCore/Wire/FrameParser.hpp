// FrameParser.hpp
//
// Cuts the received byte stream into frames. TLS delivers chunks of any size, so the parser
// keeps the unread tail between calls. Consumed bytes are not moved after every frame: the
// buffer is emptied when everything was read and the tail is moved to the front only once
// more than kCompactionThreshold bytes lie consumed before it, so a stream of small frames
// costs no copying of the buffer. A length above the limit is refused as soon as its four
// bytes are there, before the frame's body is buffered.
//
// A plain value: its owner feeds it and takes frames out on one thread. Any error means the
// stream can no longer be trusted; the parser stays where it failed and the owner closes
// the connection.
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Wire/Frame.hpp"
#include "StreamCore/Wire/WireError.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace skarvo {

class FrameParser {
public:
    // Consumed bytes kept in front of a partial frame before the tail is moved to the front.
    static constexpr std::size_t kCompactionThreshold = 256 * 1024;

    explicit FrameParser(std::int64_t maxFrameSize) : maxFrameSize_(maxFrameSize) {}

    // Takes received bytes of any length, also none.
    void append(ByteView bytes);

    // The next complete frame, or nothing while more bytes are needed. Throws
    // WireError::emptyFrame, ::frameTooLarge(length) and ::unknownKind(byte); call it until it
    // gives nothing after every append.
    std::optional<Frame> next();

    // The largest frame length accepted; a length equal to it passes.
    std::int64_t maxFrameSize() const noexcept { return maxFrameSize_; }
    void setMaxFrameSize(std::int64_t maxFrameSize) noexcept { maxFrameSize_ = maxFrameSize; }

    // Whether frames of unknown kinds are dropped instead of refused.
    bool skipsUnknownKinds() const noexcept { return skipsUnknownKinds_; }
    void setSkipsUnknownKinds(bool skips) noexcept { skipsUnknownKinds_ = skips; }

    // Where the first unconsumed byte lies in the buffer, and how many bytes it holds in all,
    // consumed ones included.
    std::size_t readIndex() const noexcept { return readIndex_; }
    std::size_t bufferedBytes() const noexcept { return buffer_.size(); }

private:
    void compact();

    std::int64_t maxFrameSize_;
    bool skipsUnknownKinds_ = false;
    Bytes buffer_;
    std::size_t readIndex_ = 0;
};

} // namespace skarvo
