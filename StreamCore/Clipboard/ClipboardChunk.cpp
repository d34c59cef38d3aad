// ClipboardChunk.cpp
#include "StreamCore/Clipboard/ClipboardChunk.hpp"

#include "StreamCore/Wire/ByteReader.hpp"
#include "StreamCore/Wire/ByteWriter.hpp"

namespace skarvo {

// Splits a clipboard payload into transfer ID and data, and joins them again. The ID must be read
// first, so that remaining() counts only the data.
ClipboardChunk ClipboardChunk::fromPayload(ByteView payload) {
    ByteReader reader(payload);
    ClipboardChunk chunk;
    chunk.id = reader.u32();
    chunk.data = reader.bytes(static_cast<std::int64_t>(reader.remaining()));
    return chunk;
}

Bytes ClipboardChunk::frame() const {
    ByteWriter writer(4 + data.size());
    writer.u32(id);
    writer.bytes(data);
    return writer.takeData();
}

} // namespace skarvo
