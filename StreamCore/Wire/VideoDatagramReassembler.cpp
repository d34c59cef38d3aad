// VideoDatagramReassembler.cpp
#include "StreamCore/Wire/VideoDatagramReassembler.hpp"

#include "StreamCore/Wire/ByteReader.hpp"
#include "StreamCore/Wire/VideoDatagram.hpp"

namespace skarvo {

namespace {
// How far `frame` lies ahead of `reference` when numbers wrap at 2^32: negative when behind.
std::int32_t framesAhead(std::uint32_t frame, std::uint32_t reference) {
    return static_cast<std::int32_t>(frame - reference);
}
} // namespace

void VideoDatagramReassembler::removePartial(std::map<std::uint32_t, Partial>::iterator at) {
    bytesInFlight_ -= at->second.bytes;
    partials_.erase(at);
}

std::vector<VideoDatagramReassembler::Event> VideoDatagramReassembler::receive(ByteView datagram) {
    if (datagram.size() < static_cast<std::size_t>(VideoDatagram::kHeaderSize))
        return {};
    ByteReader reader(datagram);
    if (reader.u8() != VideoDatagram::kTag || reader.u8() != VideoDatagram::kVersion)
        return {};
    const std::uint32_t frame = reader.u32();
    const std::uint16_t index = reader.u16();
    const std::uint16_t count = reader.u16();
    if (count == 0 || count > VideoDatagram::kMaxFragments || index >= count)
        return {};

    if (!last_)
        last_ = frame - 1;
    if (framesAhead(frame, *last_) <= 0)
        return {}; // delivered already, or older than what was delivered

    auto found = partials_.find(frame);
    if (found != partials_.end() && found->second.count != count) {
        // The sender cannot have cut one frame two ways; neither version can be trusted.
        removePartial(found);
        return {};
    }
    if (found != partials_.end() && found->second.fragments.contains(index))
        return {};
    if (found == partials_.end())
        found = partials_.emplace(frame, Partial{count, {}, 0}).first;

    Partial& partial = found->second;
    const ByteView body = datagram.subspan(static_cast<std::size_t>(VideoDatagram::kHeaderSize));
    partial.fragments.emplace(index, Bytes(body.begin(), body.end()));
    partial.bytes += static_cast<std::int64_t>(body.size());
    bytesInFlight_ += static_cast<std::int64_t>(body.size());

    std::vector<Event> events;
    if (partial.fragments.size() == partial.count) {
        Bytes joined;
        joined.reserve(static_cast<std::size_t>(partial.bytes));
        for (const auto& [fragmentIndex, bytes] : partial.fragments) // a map walks indices in order
            joined.insert(joined.end(), bytes.begin(), bytes.end());
        removePartial(found);
        for (auto it = partials_.begin(); it != partials_.end();) {
            const auto current = it++;
            if (framesAhead(frame, current->first) > 0)
                removePartial(current);
        }
        const std::int64_t lost = static_cast<std::int64_t>(frame - *last_) - 1;
        if (lost >= 1)
            events.push_back({VideoDatagramLostEvent{lost}});
        last_ = frame;
        events.push_back({VideoDatagramFrameEvent{std::move(joined)}});
    }
    trim();
    return events;
}

void VideoDatagramReassembler::trim() {
    while (partials_.size() > kMaxFramesInFlight || bytesInFlight_ > kMaxBytesInFlight) {
        // Every held frame lies ahead of the last delivered one, so the oldest is the one
        // nearest to it.
        auto oldest = partials_.begin();
        for (auto it = partials_.begin(); it != partials_.end(); ++it) {
            if (static_cast<std::uint32_t>(it->first - *last_) < static_cast<std::uint32_t>(oldest->first - *last_))
                oldest = it;
        }
        removePartial(oldest);
    }
}

} // namespace skarvo
