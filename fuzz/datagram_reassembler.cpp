// datagram_reassembler.cpp
//
// Fuzzes the video datagram reassembler with a sequence of arbitrary datagrams, as a relay
// tunnel could deliver them. The input is a list of datagrams, each a 16-bit big-endian length
// and that many bytes (cut short at the input's end). Besides not crashing, the reassembler
// must stay within its limits, deliver frames in increasing order, and put a loss report only
// in front of a frame.
#include "StreamCore/Wire/VideoDatagramReassembler.hpp"
#include "fuzz/FuzzCheck.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <variant>

using skarvo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skarvo;
    using Event = VideoDatagramReassembler::Event;
    VideoDatagramReassembler reassembler;
    std::size_t at = 0;
    while (at < size) {
        std::size_t length = data[at++];
        if (at < size)
            length = length << 8 | data[at++];
        length = std::min(length, size - at);
        const std::optional<std::uint32_t> lastBefore = reassembler.last();
        const std::vector<Event> events = reassembler.receive(ByteView(data + at, length));
        at += length;

        check(reassembler.framesInFlight() <= VideoDatagramReassembler::kMaxFramesInFlight);
        check(reassembler.bytesInFlight() >= 0);
        check(reassembler.bytesInFlight() <= VideoDatagramReassembler::kMaxBytesInFlight);
        if (reassembler.framesInFlight() == 0)
            check(reassembler.bytesInFlight() == 0);

        check(events.size() <= 2);
        if (events.empty())
            continue;
        check(events.back().kind() == Event::Kind::Frame);
        check(reassembler.last().has_value());
        if (lastBefore) {
            const std::uint32_t step = *reassembler.last() - *lastBefore;
            check(step >= 1 && step <= 0x7FFFFFFFu);
            const std::int64_t lost = events.size() == 2 ? std::get<Event::Lost>(events.front().value).count : 0;
            check(lost == static_cast<std::int64_t>(step) - 1);
        }
        if (events.size() == 2)
            check(std::get<Event::Lost>(events.front().value).count >= 1);
    }
    return 0;
}
