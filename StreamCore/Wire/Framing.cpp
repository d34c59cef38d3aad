// Framing.cpp
#include "StreamCore/Wire/Framing.hpp"

#include "StreamCore/Wire/ByteWriter.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace skarvo::Framing {

Bytes encode(const Frame& frame) {
    const std::uint64_t length = static_cast<std::uint64_t>(frame.payload.size()) + 1;
    if (length > std::numeric_limits<std::uint32_t>::max()) {
        std::fprintf(stderr, "Framing::encode: payload of %zu bytes does not fit a frame\n", frame.payload.size());
        std::abort();
    }
    ByteWriter writer(frame.payload.size() + static_cast<std::size_t>(kHeaderSize) + 1);
    writer.u32(static_cast<std::uint32_t>(length));
    writer.u8(rawValue(frame.kind));
    writer.bytes(frame.payload);
    return writer.takeData();
}

} // namespace skarvo::Framing
