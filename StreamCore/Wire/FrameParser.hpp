// FrameParser.hpp
//
// Cuts the received byte stream into frames. TLS delivers chunks of any size, so the parser
// keeps what belongs to unfinished frames between calls. Each payload is copied once, straight
// from the caller's read buffer into the frame's own bytes, which next() then moves out: a frame
// whose length is known gets its payload buffer at once and every later chunk appends to it.
//
// Lengths are checked when next() reaches their frame, against the limit of that moment, so an
// owner that raises the limit after the first frames (once the peer is authorised) admits the
// larger frames that followed in the same chunk. A length that is above the limit (or zero) when
// it arrives stops the cutting there: what follows is held as it came, so a large announced body
// is not prepared for, and is cut once next() finds the length admitted.
//
// A plain value: its owner feeds it and takes frames out on one thread. Any error means the
// stream can no longer be trusted; the parser stays where it failed and the owner closes
// the connection.
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Wire/Frame.hpp"
#include "StreamCore/Wire/WireError.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace skarvo {

class FrameParser {
public:
    explicit FrameParser(std::int64_t maxFrameSize) : maxFrameSize_(maxFrameSize) {}

    // Takes received bytes of any length, also none. The bytes are not referred to afterwards.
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

    // The received bytes held that no frame handed out has taken yet.
    std::size_t bufferedBytes() const noexcept;

private:
    // A frame whose length field has arrived.
    struct Pending {
        std::uint32_t length;              // the kind byte and the payload
        std::optional<std::uint8_t> kind;  // once its byte arrived
        Bytes payload;                     // up to length - 1 bytes

        bool isComplete() const noexcept { return kind && payload.size() + 1 == length; }
    };

    // Cuts `bytes` into the pending frames, or holds them behind a length not admitted.
    void cut(ByteView bytes);

    std::int64_t maxFrameSize_;
    bool skipsUnknownKinds_ = false;
    std::deque<Pending> pending_; // in stream order; only the last one can be incomplete
    std::array<std::uint8_t, 4> lengthField_{};
    std::size_t lengthFieldBytes_ = 0;
    bool isHolding_ = false; // the last pending length was not admitted when it arrived
    Bytes held_;             // the bytes that followed it
};

} // namespace skarvo
