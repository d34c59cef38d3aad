// FrameParser.cpp
#include "StreamCore/Wire/FrameParser.hpp"

#include "StreamCore/Wire/Framing.hpp"

namespace skarvo {

void FrameParser::append(ByteView bytes) {
    compact();
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void FrameParser::compact() {
    if (readIndex_ == 0)
        return;
    if (readIndex_ == buffer_.size()) {
        buffer_.clear();
        readIndex_ = 0;
        return;
    }
    if (readIndex_ > kCompactionThreshold) {
        // Moved in place: the buffer keeps its capacity for the frames still to come.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(readIndex_));
        readIndex_ = 0;
    }
}

std::optional<Frame> FrameParser::next() {
    constexpr std::size_t header = static_cast<std::size_t>(Framing::kHeaderSize);
    for (;;) {
        const std::size_t available = buffer_.size() - readIndex_;
        if (available < header)
            return std::nullopt;
        const std::uint8_t* at = buffer_.data() + readIndex_;
        const std::uint32_t length = (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
                                     (std::uint32_t{at[2]} << 8) | std::uint32_t{at[3]};
        if (length == 0)
            throw WireError::emptyFrame();
        if (static_cast<std::int64_t>(length) > maxFrameSize_)
            throw WireError::frameTooLarge(length, maxFrameSize_);
        const std::size_t frameBytes = std::size_t{length} + header;
        if (available < frameBytes)
            return std::nullopt;

        const std::uint8_t kindByte = at[header];
        if (const std::optional<FrameKind> kind = frameKindFromRaw(kindByte)) {
            Frame frame{*kind, Bytes(at + header + 1, at + frameBytes)};
            readIndex_ += frameBytes;
            return frame;
        }
        if (!skipsUnknownKinds_)
            throw WireError::unknownKind(kindByte);
        readIndex_ += frameBytes;
    }
}

} // namespace skarvo
