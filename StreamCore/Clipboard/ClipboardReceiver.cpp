// ClipboardReceiver.cpp
#include "StreamCore/Clipboard/ClipboardReceiver.hpp"

#include "StreamCore/Clipboard/ClipboardLimits.hpp"

namespace skarvo {

bool ClipboardReceiver::begin(const ClipboardTransfer& header) {
    reset();
    if (!header.isWithinLimits())
        return false;
    transfer = header;
    buffer.reserve(static_cast<std::size_t>(header.byteCount()));
    return true;
}

void ClipboardReceiver::reset() {
    transfer.reset();
    // Give the memory back: a finished transfer may have held tens of MiB.
    Bytes().swap(buffer);
}

ClipboardReceiver::Event ClipboardReceiver::fail() {
    Event event{Event::Failed{*transfer}};
    reset();
    return event;
}

ClipboardReceiver::Event ClipboardReceiver::receive(const ClipboardChunk& chunk) {
    if (!transfer || chunk.id != transfer->id)
        return {Event::Pending{}};
    if (chunk.data.empty() || chunk.data.size() > ClipboardLimits::chunkBytes)
        return fail();
    // Within the limits the total is at most 32 MiB, so these sizes cannot overflow.
    const std::int64_t total = transfer->byteCount();
    const auto arrived = static_cast<std::int64_t>(buffer.size() + chunk.data.size());
    if (arrived > total)
        return fail();
    buffer.insert(buffer.end(), chunk.data.begin(), chunk.data.end());
    if (arrived < total)
        return {Event::Pending{}};

    std::vector<ClipboardContent::Representation> representations;
    representations.reserve(transfer->entries.size());
    std::size_t offset = 0;
    for (const ClipboardTransfer::Entry& entry : transfer->entries) {
        const auto start = buffer.begin() + static_cast<std::ptrdiff_t>(offset);
        const auto length = static_cast<std::ptrdiff_t>(entry.byteCount);
        representations.push_back({entry.format, Bytes(start, start + length)});
        offset += static_cast<std::size_t>(entry.byteCount);
    }
    std::optional<ClipboardContent> content = ClipboardContent::make(representations);
    std::vector<ClipboardFormat> announced;
    announced.reserve(transfer->entries.size());
    for (const ClipboardTransfer::Entry& entry : transfer->entries)
        announced.push_back(entry.format);
    // The content comes out in canonical order with every representation checked, so a header
    // out of order or any representation failing its check fails the whole transfer.
    if (!content || content->formats() != announced)
        return fail();
    Event event{Event::Complete{*transfer, std::move(*content)}};
    reset();
    return event;
}

} // namespace skarvo
