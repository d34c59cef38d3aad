// audio_packet.cpp
//
// Fuzzes the audio packet reader with any frame payload. A packet that reads back must write
// exactly the bytes it was read from (the layout has one spelling per packet) and read back
// equal; a payload that does not read fails only as truncated or as too large.
#include "StreamCore/Audio/AudioPacket.hpp"
#include "StreamCore/Wire/WireError.hpp"
#include "fuzz/FuzzCheck.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using skarvo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skarvo;
    try {
        const AudioPacket packet = AudioPacket::fromPayload(ByteView(data, size));
        check(packet.payload.size() <= AudioPacket::maxPayloadBytes);
        const Bytes written = packet.frame().payload;
        check(written.size() <= size);
        check(std::equal(written.begin(), written.end(), data));
        check(AudioPacket::fromPayload(written) == packet);
    } catch (const WireError& error) {
        check(error.kind() == WireError::Kind::Truncated || error.kind() == WireError::Kind::FrameTooLarge);
        if (error.kind() == WireError::Kind::FrameTooLarge)
            check(error.value() && *error.value() > static_cast<std::int64_t>(AudioPacket::maxPayloadBytes));
    }
    return 0;
}
