// control_message.cpp
//
// Fuzzes the reader of control frames, the first thing the host runs on an unauthenticated
// peer's bytes. Besides not crashing, every message that decodes must encode again (unless it
// holds a non-finite number, which a JSON number too large for a double reads as) and decode
// to an equal message, through the frame as well, so what one side writes the other reads.
#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Messages/ControlMessage.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace skarvo;

[[noreturn]] void mismatch(const ControlMessage& message, const std::string& text) {
    std::fprintf(stderr, "%s message did not survive a round trip: %s\n", std::string(toString(message.kind())).c_str(),
                 text.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ControlMessage message;
    try {
        message = ControlMessage::decode(ByteView(data, size));
    } catch (const DecodingError&) {
        return 0;
    }
    if (static_cast<std::size_t>(message.kind()) >= ControlMessage::kindCount)
        std::abort();
    Frame frame;
    try {
        frame = message.frame();
    } catch (const EncodingError&) {
        return 0;
    }
    if (!(message == message))
        return 0; // a NaN equals nothing, itself included
    const std::string text(frame.payload.begin(), frame.payload.end());
    if (frame.kind != FrameKind::Control)
        mismatch(message, text);
    try {
        const ControlMessage again = ControlMessage::decode(frame.payload);
        if (!(again == message) || again.frame() != frame)
            mismatch(message, text);
    } catch (const DecodingError&) {
        mismatch(message, text);
    }
    return 0;
}
