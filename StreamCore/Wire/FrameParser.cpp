// FrameParser.cpp
#include "StreamCore/Wire/FrameParser.hpp"

#include "StreamCore/Wire/Framing.hpp"

#include <algorithm>

namespace skarvo {

// Bytes enter through append() and cut(), which fills the last pending frame and opens another for
// each complete length field, while next() takes finished frames from the front of the same deque.
// Both compare lengths with maxFrameSize_, but cut() only decides whether to go on and next()
// alone throws. Once isHolding_ is set, later bytes collect in held_ until next() has handed out
// the frames ahead and calls cut() again.
void FrameParser::append(ByteView bytes) { cut(bytes); }

void FrameParser::cut(ByteView bytes) {
    static_assert(Framing::kHeaderSize == 4, "the length field is four bytes");
    while (!bytes.empty()) {
        if (isHolding_) {
            held_.insert(held_.end(), bytes.begin(), bytes.end());
            return;
        }
        if (!pending_.empty() && !pending_.back().isComplete()) {
            Pending& frame = pending_.back();
            if (!frame.kind) {
                frame.kind = bytes.front();
                bytes = bytes.subspan(1);
            }
            // The length includes the kind byte: a length of 5 with 1 payload byte present leaves
            // 5 - 1 - 1 = 3 to take. A length of 1 leaves nothing, so that frame is complete with
            // its kind.
            const std::size_t missing = std::size_t{frame.length} - 1 - frame.payload.size();
            const std::size_t taken = std::min(missing, bytes.size());
            frame.payload.insert(frame.payload.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
            bytes = bytes.subspan(taken);
            continue;
        }
        // A length field may be split between chunks. If three bytes came earlier,
        // lengthFieldBytes_ is 3 and the next byte goes to index 3.
        const std::size_t taken = std::min(lengthField_.size() - lengthFieldBytes_, bytes.size());
        std::copy_n(bytes.begin(), taken, lengthField_.begin() + static_cast<std::ptrdiff_t>(lengthFieldBytes_));
        lengthFieldBytes_ += taken;
        bytes = bytes.subspan(taken);
        if (lengthFieldBytes_ < lengthField_.size())
            return;
        lengthFieldBytes_ = 0;
        const std::uint32_t length = (std::uint32_t{lengthField_[0]} << 24) | (std::uint32_t{lengthField_[1]} << 16) |
                                     (std::uint32_t{lengthField_[2]} << 8) | std::uint32_t{lengthField_[3]};
        pending_.push_back(Pending{length, std::nullopt, {}});
        if (length == 0 || static_cast<std::int64_t>(length) > maxFrameSize_)
            isHolding_ = true;
        else
            pending_.back().payload.reserve(length - 1);
    }
}

std::optional<Frame> FrameParser::next() {
    for (;;) {
        if (pending_.empty())
            return std::nullopt;
        Pending& frame = pending_.front();
        if (frame.length == 0)
            throw WireError::emptyFrame();
        if (static_cast<std::int64_t>(frame.length) > maxFrameSize_)
            throw WireError::frameTooLarge(frame.length, maxFrameSize_);
        // With one frame left it is the one that stopped the cutting, and its length has just
        // passed both checks above. Its kind and payload are still at the start of held_.
        if (isHolding_ && pending_.size() == 1) {
            // The limit went up since the length arrived: cut what was held behind it. Only
            // this rare turn copies bytes twice.
            isHolding_ = false;
            frame.payload.reserve(frame.length - 1);
            // The bytes are moved out and isHolding_ is cleared before the call; otherwise cut()
            // would put them straight back into held_. It may start holding again at a later
            // length.
            const Bytes held = std::move(held_);
            held_.clear();
            cut(held);
            continue;
        }
        if (!frame.isComplete())
            return std::nullopt;
        const std::uint8_t kindByte = *frame.kind;
        if (const std::optional<FrameKind> kind = frameKindFromRaw(kindByte)) {
            Frame complete{*kind, std::move(frame.payload)};
            pending_.pop_front();
            return complete;
        }
        // The frame stays at the front, so calling again under the same setting throws the same
        // error.
        if (!skipsUnknownKinds_)
            throw WireError::unknownKind(kindByte);
        pending_.pop_front();
    }
}

std::size_t FrameParser::bufferedBytes() const noexcept {
    std::size_t total = lengthFieldBytes_ + held_.size();
    for (const Pending& frame : pending_)
        total += lengthField_.size() + (frame.kind ? 1 : 0) + frame.payload.size();
    return total;
}

} // namespace skarvo
