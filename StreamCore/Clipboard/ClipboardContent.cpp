// ClipboardContent.cpp
#include "StreamCore/Clipboard/ClipboardContent.hpp"

#include "StreamCore/Clipboard/ClipboardText.hpp"
#include "StreamCore/Clipboard/ParsedUrl.hpp"
#include "StreamCore/Text/UnicodeText.hpp"

#include <algorithm>
#include <array>

namespace skarvo {
namespace {

// Checks copied representations and builds a content from those that pass. Both make and sanitize
// rely on passes, which judges the bytes by format and hands back new ones only when line endings
// changed. make files the survivors in one slot per format, then reads the slots in canonical
// order, so the input's order decides which duplicate wins but not how the result is sorted.
std::string_view asText(ByteView data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// The size comparison must come first: std::equal reads as many bytes from data as the signature
// has.
bool startsWith(ByteView data, std::initializer_list<std::uint8_t> signature) {
    return data.size() >= signature.size() && std::equal(signature.begin(), signature.end(), data.begin());
}

} // namespace

namespace {

// Whether the bytes pass their format's check; `cleaned` receives plain text whose line endings
// had to change (and stays empty when the given bytes are kept as they are).
bool passes(ClipboardFormat format, ByteView data, std::optional<Bytes>& cleaned) {
    if (data.empty())
        return false;
    // The cap is inclusive, so plain text of exactly 1,048,576 bytes passes. Testing it here keeps
    // oversized data away from the UTF-8 and URL checks below.
    if (static_cast<std::int64_t>(data.size()) > maxBytes(format))
        return false;
    switch (format) {
    case ClipboardFormat::plainText: {
        const std::string_view text = asText(data);
        if (!UnicodeText::isValidUTF8(text))
            return false;
        // The cap was checked on the given bytes; normalising only ever shortens them.
        if (text.find('\r') != std::string_view::npos) {
            const std::string unix = ClipboardText::unixLineEndings(text);
            cleaned = Bytes(unix.begin(), unix.end());
        }
        return true;
    }
    case ClipboardFormat::rtf: return startsWith(data, {0x7B, 0x5C, 0x72, 0x74, 0x66}); // "{\rtf"
    case ClipboardFormat::html: return UnicodeText::isValidUTF8(asText(data));
    case ClipboardFormat::url: {
        const std::string_view text = asText(data);
        if (!UnicodeText::isValidUTF8(text))
            return false;
        const std::optional<ParsedUrl> url = ParsedUrl::parse(text);
        // Parsing alone is not enough: a URL without a scheme is refused, and so is a file URL.
        return url && !url->scheme.empty() && !url->isFileURL();
    }
    case ClipboardFormat::png: return startsWith(data, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});
    case ClipboardFormat::jpeg: return startsWith(data, {0xFF, 0xD8, 0xFF});
    }
    return false;
}

} // namespace

// Judges one representation by itself; the limits of one per format and one picture are applied in
// make.
std::optional<Bytes> ClipboardContent::sanitize(ClipboardFormat format, ByteView data) {
    std::optional<Bytes> cleaned;
    if (!passes(format, data, cleaned))
        return std::nullopt;
    if (cleaned)
        return cleaned;
    return Bytes(data.begin(), data.end());
}

std::optional<ClipboardContent> ClipboardContent::make(const std::vector<Representation>& representations) {
    // The explicit temporary copy selects the rvalue overload and leaves the caller's list
    // untouched. Passing the parameter itself would call this same overload again without end.
    return make(std::vector<Representation>(representations));
}

std::optional<ClipboardContent> ClipboardContent::make(std::vector<Representation>&& representations) {
    std::array<std::optional<Bytes>, kAllClipboardFormats.size()> kept;
    bool hasImage = false;
    for (Representation& representation : representations) {
        std::optional<Bytes>& slot = kept.at(static_cast<std::size_t>(representation.format));
        // A slot is filled only by bytes that passed, so an invalid first entry leaves room for a
        // later valid one of its format.
        if (slot)
            continue;
        std::optional<Bytes> cleaned;
        if (!passes(representation.format, representation.data, cleaned))
            continue;
        // Looked at only after the check, so a broken PNG does not use up the picture place. With
        // a valid JPEG followed by a valid PNG, the JPEG stays, although PNG comes first in
        // canonical order.
        if (isImage(representation.format)) {
            if (hasImage)
                continue;
            hasImage = true;
        }
        // The bytes leave the input list here, which has to wait until passes is done viewing
        // them.
        slot = cleaned ? std::move(cleaned) : std::optional<Bytes>(std::move(representation.data));
    }
    std::vector<Representation> ordered;
    for (ClipboardFormat format : kAllClipboardFormats) {
        std::optional<Bytes>& slot = kept.at(static_cast<std::size_t>(format));
        if (slot)
            ordered.push_back({format, std::move(*slot)});
    }
    if (ordered.empty())
        return std::nullopt;
    return ClipboardContent(std::move(ordered));
}

std::optional<ClipboardContent> ClipboardContent::fromText(std::string_view text) {
    // Empty text gives nothing, since passes refuses empty data.
    return make({{ClipboardFormat::plainText, Bytes(text.begin(), text.end())}});
}

const Bytes* ClipboardContent::data(ClipboardFormat format) const {
    // The pointer leads into this content's own list, so it must not be used after the content is
    // destroyed or released.
    for (const Representation& representation : representations_)
        if (representation.format == format)
            return &representation.data;
    return nullptr;
}

std::vector<ClipboardFormat> ClipboardContent::formats() const {
    std::vector<ClipboardFormat> out;
    out.reserve(representations_.size());
    for (const Representation& representation : representations_)
        out.push_back(representation.format);
    return out;
}

std::int64_t ClipboardContent::byteCount() const {
    std::int64_t total = 0;
    for (const Representation& representation : representations_)
        total += static_cast<std::int64_t>(representation.data.size());
    return total;
}

std::optional<std::string> ClipboardContent::text() const {
    const Bytes* bytes = data(ClipboardFormat::plainText);
    if (!bytes || !UnicodeText::isValidUTF8(asText(*bytes)))
        return std::nullopt;
    return std::string(asText(*bytes));
}

std::optional<std::string> ClipboardContent::url() const {
    const Bytes* bytes = data(ClipboardFormat::url);
    if (!bytes || !UnicodeText::isValidUTF8(asText(*bytes)))
        return std::nullopt;
    std::optional<ParsedUrl> parsed = ParsedUrl::parse(asText(*bytes));
    if (!parsed)
        return std::nullopt;
    return std::move(parsed->text);
}

} // namespace skarvo
