// video_packet.cpp
//
// Fuzzes the video packet reader with any frame payload. A packet that reads back must write
// itself again and read back equal, and what it wrote must be the input's prefix apart from
// the keyframe byte, which the reader takes from its lowest bit only.
#include "StreamCore/Wire/VideoPacket.hpp"
#include "StreamCore/Wire/WireError.hpp"
#include "fuzz/FuzzCheck.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using skarvo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skarvo;
    try {
        const VideoPacket packet = VideoPacket::fromPayload(ByteView(data, size));
        const Bytes written = packet.frame().payload;
        check(VideoPacket::fromPayload(written) == packet);
        check(written.size() <= size);
        check(written[4] == (data[4] & 1));
        check(std::equal(written.begin(), written.begin() + 4, data));
        check(std::equal(written.begin() + 5, written.end(), data + 5));
    } catch (const WireError& error) {
        check(error.kind() == WireError::Kind::Truncated || error.kind() == WireError::Kind::UnknownCodec);
    }
    return 0;
}
