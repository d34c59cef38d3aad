// ClipboardTransfer.hpp
//
// The header of one clipboard content on its way: its ID, why it is sent, the format and byte
// count of each representation in the order their bytes follow, and whether it is concealed.
// The bytes come after it in clipboard chunks carrying the same ID.
#pragma once

#include "StreamCore/Clipboard/ClipboardChunk.hpp"
#include "StreamCore/Clipboard/ClipboardContent.hpp"
#include "StreamCore/Clipboard/ClipboardFormat.hpp"
#include "StreamCore/Clipboard/ClipboardReason.hpp"
#include "StreamCore/Json/JsonCoding.hpp"

#include <cstdint>
#include <vector>

namespace skarvo {

struct ClipboardTransferEntry {
    ClipboardFormat format = ClipboardFormat::plainText;
    std::int64_t byteCount = 0;
    bool operator==(const ClipboardTransferEntry&) const = default;
};

struct ClipboardTransfer {
    using Entry = ClipboardTransferEntry;

    std::uint32_t id = 0;
    ClipboardReason reason = ClipboardReason::paste;
    std::vector<Entry> entries;
    // Set by the Host only on a requested content it was allowed to send; a receiving Host does
    // not act on it.
    bool isConcealed = false;

    // The header announcing this content: one entry per representation, in the content's order.
    static ClipboardTransfer forContent(std::uint32_t id, ClipboardReason reason, const ClipboardContent& content,
                                        bool isConcealed);

    // 1...6 entries, no format twice, at most one picture, each entry 1...its format's cap, and
    // 32 MiB at most in all. A receiver refuses any other header before buffering anything.
    bool isWithinLimits() const;

    // The sum of the entries' byte counts. Saturates rather than overflowing on a header that
    // breaks the limits, so it can be logged or compared safely.
    std::int64_t byteCount() const;

    // The content's bytes cut into chunks of at most 64 KiB, all carrying the ID; none for no bytes.
    static std::vector<ClipboardChunk> chunks(const ClipboardContent& content, std::uint32_t id);

    bool operator==(const ClipboardTransfer&) const = default;
};

void toJson(JsonOut& out, const ClipboardTransfer::Entry& entry);
void fromJson(const JsonIn& in, ClipboardTransfer::Entry& entry);
void toJson(JsonOut& out, const ClipboardTransfer& transfer);
void fromJson(const JsonIn& in, ClipboardTransfer& transfer);

} // namespace skarvo
