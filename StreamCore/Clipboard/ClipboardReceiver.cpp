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

    // The bytes move on rather than being copied: the largest representation keeps the buffer
    // (its bytes shifted to the front in place), and only the others are copied out of it.
    const std::vector<ClipboardTransfer::Entry>& entries = transfer->entries;
    std::vector<ClipboardContent::Representation> representations(entries.size());
    std::size_t largest = 0;
    for (std::size_t index = 1; index < entries.size(); ++index)
        if (entries[index].byteCount > entries[largest].byteCount)
            largest = index;
    std::size_t offset = 0;
    std::size_t largestOffset = 0;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const auto length = static_cast<std::size_t>(entries[index].byteCount);
        representations[index].format = entries[index].format;
        if (index == largest)
            largestOffset = offset;
        else
            representations[index].data.assign(buffer.begin() + static_cast<std::ptrdiff_t>(offset),
                                               buffer.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
    }
    if (!entries.empty()) {
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(largestOffset));
        buffer.resize(static_cast<std::size_t>(entries[largest].byteCount));
        representations[largest].data = std::move(buffer);
    }
    std::optional<ClipboardContent> content = ClipboardContent::make(std::move(representations));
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
