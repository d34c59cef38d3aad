// ClipboardTransfer.cpp
#include "StreamCore/Clipboard/ClipboardTransfer.hpp"

#include "StreamCore/Clipboard/ClipboardLimits.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace skarvo {

// Builds the header for a clipboard content, checks a header against the limits, and cuts the
// content's bytes into chunks. forContent and chunks both walk representations() in the same
// order, and that order is what ties bytes to formats: a chunk carries just the ID and bytes, and
// may hold the end of one representation and the start of the next. isWithinLimits works from the
// entries alone, so a header can be judged before its bytes arrive; forContent and chunks do not
// call it.
ClipboardTransfer ClipboardTransfer::forContent(std::uint32_t id, ClipboardReason reason,
                                                const ClipboardContent& content, bool isConcealed) {
    ClipboardTransfer transfer{id, reason, {}, isConcealed};
    transfer.entries.reserve(content.representations().size());
    for (const ClipboardContent::Representation& representation : content.representations())
        transfer.entries.push_back({representation.format, static_cast<std::int64_t>(representation.data.size())});
    return transfer;
}

bool ClipboardTransfer::isWithinLimits() const {
    if (entries.empty() || entries.size() > ClipboardLimits::representations)
        return false;
    std::array<bool, kAllClipboardFormats.size()> seen{};
    int images = 0;
    std::int64_t total = 0;
    for (const Entry& entry : entries) {
        // The format's value is the index, so the enumerators must run from 0 without reaching the
        // size of kAllClipboardFormats; `at` throws for one that does.
        bool& formatSeen = seen.at(static_cast<std::size_t>(entry.format));
        if (formatSeen)
            return false;
        formatSeen = true;
        // The && stops before the increment for other formats, so only images are counted.
        if (isImage(entry.format) && ++images > 1)
            return false;
        // Has to come before the addition: a negative count could otherwise offset a large one and
        // bring the total back under the cap.
        if (entry.byteCount < 1 || entry.byteCount > maxBytes(entry.format))
            return false;
        // Each count is at most 24 MiB here, so the sum of six cannot overflow.
        total += entry.byteCount;
    }
    return total <= ClipboardLimits::transferBytes;
}

std::int64_t ClipboardTransfer::byteCount() const {
    std::int64_t total = 0;
    for (const Entry& entry : entries) {
        std::int64_t sum = 0;
        // An addition overflows only when both operands have the same sign, so the sign of this
        // entry tells which end was passed. The result is returned at once, and later entries no
        // longer pull it back.
        if (__builtin_add_overflow(total, entry.byteCount, &sum))
            return entry.byteCount > 0 ? std::numeric_limits<std::int64_t>::max()
                                       : std::numeric_limits<std::int64_t>::min();
        total = sum;
    }
    return total;
}

std::vector<ClipboardChunk> ClipboardTransfer::chunks(const ClipboardContent& content, std::uint32_t id) {
    Bytes buffer;
    buffer.reserve(static_cast<std::size_t>(content.byteCount()));
    for (const ClipboardContent::Representation& representation : content.representations())
        buffer.insert(buffer.end(), representation.data.begin(), representation.data.end());
    std::vector<ClipboardChunk> out;
    // Rounds up to whole chunks: with 64 KiB chunks, 65,537 bytes give 131,072 / 65,536 = 2, and
    // no bytes give 0.
    out.reserve((buffer.size() + ClipboardLimits::chunkBytes - 1) / ClipboardLimits::chunkBytes);
    for (std::size_t offset = 0; offset < buffer.size(); offset += ClipboardLimits::chunkBytes) {
        // The last chunk takes what is left, so 65,537 bytes become chunks of 65,536 and 1.
        const std::size_t length = std::min(ClipboardLimits::chunkBytes, buffer.size() - offset);
        const auto start = buffer.begin() + static_cast<std::ptrdiff_t>(offset);
        out.push_back({id, Bytes(start, start + static_cast<std::ptrdiff_t>(length))});
    }
    return out;
}

void toJson(JsonOut& out, const ClipboardTransfer::Entry& entry) {
    out.encode("format", entry.format);
    out.encode("byteCount", entry.byteCount);
}

void fromJson(const JsonIn& in, ClipboardTransfer::Entry& entry) {
    entry.format = in.decode<ClipboardFormat>("format");
    entry.byteCount = in.decode<std::int64_t>("byteCount");
}

void toJson(JsonOut& out, const ClipboardTransfer& transfer) {
    out.encode("id", transfer.id);
    out.encode("reason", transfer.reason);
    out.encode("entries", transfer.entries);
    out.encode("isConcealed", transfer.isConcealed);
}

void fromJson(const JsonIn& in, ClipboardTransfer& transfer) {
    transfer.id = in.decode<std::uint32_t>("id");
    transfer.reason = in.decode<ClipboardReason>("reason");
    transfer.entries = in.decode<std::vector<ClipboardTransfer::Entry>>("entries");
    transfer.isConcealed = in.decode<bool>("isConcealed");
}

} // namespace skarvo
