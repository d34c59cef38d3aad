// VideoDatagramFragmenter.cpp
#include "StreamCore/Wire/VideoDatagramFragmenter.hpp"

#include "StreamCore/Wire/ByteWriter.hpp"
#include "StreamCore/Wire/VideoDatagram.hpp"

#include <algorithm>

namespace skarvo {

// Cuts one packet into datagrams that each repeat the frame number and fragment count before their
// slice. nextFrame_ carries the numbering from call to call, and a packet that cannot be sent
// within the limits gives nothing rather than a partial list.
std::optional<std::vector<Bytes>> VideoDatagramFragmenter::fragments(ByteView packet, std::int64_t maxDatagramBytes) {
    // Taken before the checks, so a refused packet uses up a number too.
    const std::uint32_t frame = nextFrame_++;

    const std::int64_t chunk = maxDatagramBytes - VideoDatagram::kHeaderSize;
    if (maxDatagramBytes <= VideoDatagram::kHeaderSize)
        return std::nullopt;
    const std::uint64_t size = packet.size();
    const std::uint64_t perDatagram = static_cast<std::uint64_t>(chunk);
    // Rounds up: 2500 bytes with a limit of 1200 leave 1190 per datagram, so 2 + 1 = 3. An empty
    // packet still gets one datagram, with the header alone.
    const std::uint64_t count = std::max<std::uint64_t>(1, size / perDatagram + (size % perDatagram != 0));
    // This bound also keeps index and count within their 16-bit fields.
    if (count > static_cast<std::uint64_t>(VideoDatagram::kMaxFragments))
        return std::nullopt;

    std::vector<Bytes> datagrams;
    datagrams.reserve(count);
    for (std::uint64_t index = 0; index < count; ++index) {
        const std::uint64_t begin = index * perDatagram;
        // The last slice may be shorter: in that example it runs from 2380 to 2500, 120 bytes.
        const std::uint64_t end = std::min(begin + perDatagram, size);
        const ByteView slice = begin < size ? packet.subspan(begin, end - begin) : ByteView{};
        ByteWriter writer(static_cast<std::size_t>(VideoDatagram::kHeaderSize) + slice.size());
        writer.u8(VideoDatagram::kTag);
        writer.u8(VideoDatagram::kVersion);
        writer.u32(frame);
        writer.u16(static_cast<std::uint16_t>(index));
        writer.u16(static_cast<std::uint16_t>(count));
        writer.bytes(slice);
        datagrams.push_back(writer.takeData());
    }
    return datagrams;
}

} // namespace skarvo
