// clipboard_chunk.cpp
//
// Fuzzes the clipboard chunk reader and the receiver with what a peer controls: chunk frame
// payloads of any bytes, and headers and chunks in any order. The input is a little script:
//
//   0x00 id count (format, size-hi, size-lo)*count   begin a transfer with small entries
//   0x01 len-hi len-lo payload[len]                   a chunk frame payload
//   0x02                                              reset
//   0x03 id format                                    begin with one entry of an extreme size
//
// Besides not crashing, the receiver must hold no bytes when idle, never more than the
// announced total, and complete only with the formats it announced.
#include "StreamCore/Clipboard/ClipboardChunk.hpp"
#include "StreamCore/Clipboard/ClipboardReceiver.hpp"
#include "StreamCore/Wire/WireError.hpp"
#include "fuzz/FuzzCheck.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>

using skarvo::fuzz::check;

namespace {

using namespace skarvo;

class Script {
public:
    Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool atEnd() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    ByteView take(std::size_t count) {
        const std::size_t available = std::min(count, size_ - at_);
        ByteView view(data_ + at_, available);
        at_ += available;
        return view;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void checkInvariants(const ClipboardReceiver& receiver) {
    if (!receiver.current()) {
        check(receiver.buffer.empty());
        return;
    }
    check(receiver.current()->isWithinLimits());
    check(static_cast<std::int64_t>(receiver.buffer.size()) < receiver.current()->byteCount());
}

ClipboardFormat format(std::uint8_t byte) { return static_cast<ClipboardFormat>(byte % kAllClipboardFormats.size()); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The whole input as one frame payload.
    try {
        const ClipboardChunk chunk = ClipboardChunk::fromPayload(ByteView(data, size));
        check(size >= 4 && chunk.data.size() == size - 4);
        check(chunk.frame() == Bytes(data, data + size));
    } catch (const WireError& error) {
        check(error.kind() == WireError::Kind::Truncated && size < 4);
    }

    ClipboardReceiver receiver;
    Script script(data, size);
    while (!script.atEnd()) {
        switch (script.byte() % 4) {
        case 0: {
            ClipboardTransfer header{script.byte(), ClipboardReason::paste, {}, false};
            const std::uint8_t count = script.byte() % 8;
            for (std::uint8_t i = 0; i < count; ++i) {
                const ClipboardFormat entryFormat = format(script.byte());
                const std::int64_t high = script.byte();
                header.entries.push_back({entryFormat, (high << 8 | script.byte()) - 16});
            }
            check(receiver.begin(header) == header.isWithinLimits());
            break;
        }
        case 1: {
            const std::size_t high = script.byte();
            const std::size_t length = high << 8 | script.byte();
            const ByteView payload = script.take(length);
            try {
                const ClipboardChunk chunk = ClipboardChunk::fromPayload(payload);
                const std::optional<ClipboardTransfer> before = receiver.current();
                const ClipboardReceiver::Event event = receiver.receive(chunk);
                if (const auto* done = std::get_if<ClipboardReceiver::Event::Complete>(&event.value)) {
                    check(before && done->transfer == *before);
                    std::vector<ClipboardFormat> announced;
                    for (const auto& entry : before->entries)
                        announced.push_back(entry.format);
                    check(done->content.formats() == announced);
                    check(done->content.byteCount() <= before->byteCount());
                }
            } catch (const WireError& error) {
                check(error.kind() == WireError::Kind::Truncated && payload.size() < 4);
            }
            break;
        }
        case 2: receiver.reset(); break;
        case 3: {
            const std::uint8_t id = script.byte();
            const ClipboardFormat entryFormat = format(script.byte());
            // The cap itself is left to the unit tests: reserving tens of MiB per run would
            // starve the fuzzer of runs.
            const std::int64_t extremes[] = {std::numeric_limits<std::int64_t>::min(), -1, 0,
                                             maxBytes(entryFormat) + 1, std::numeric_limits<std::int64_t>::max()};
            const std::int64_t byteCount = extremes[script.byte() % std::size(extremes)];
            ClipboardTransfer header{id, ClipboardReason::store, {{entryFormat, byteCount}}, false};
            check(receiver.begin(header) == header.isWithinLimits());
            break;
        }
        }
        checkInvariants(receiver);
    }
    return 0;
}
