// Framing.cpp
#include "StreamCore/Wire/Framing.hpp"

#include "StreamCore/Wire/ByteWriter.hpp"
#include "StreamCore/Wire/WireError.hpp"

namespace skarvo::Framing {

// Checks the length before reserving or writing anything, then appends the fields in wire order. A
// 3-byte payload gives a length of 4 and 8 bytes in all, exactly the capacity reserved.
Bytes encode(const Frame& frame) {
    const std::int64_t length = static_cast<std::int64_t>(frame.payload.size()) + 1;
    if (length > kMaxFrameSize)
        throw WireError::frameTooLarge(length, kMaxFrameSize);
    ByteWriter writer(frame.payload.size() + static_cast<std::size_t>(kHeaderSize) + 1);
    writer.u32(static_cast<std::uint32_t>(length));
    writer.u8(rawValue(frame.kind));
    writer.bytes(frame.payload);
    return writer.takeData();
}

} // namespace skarvo::Framing
