// ClipboardContent.cpp
#include "StreamCore/Clipboard/ClipboardContent.hpp"

#include "StreamCore/Clipboard/ClipboardText.hpp"
#include "StreamCore/Clipboard/ParsedUrl.hpp"
#include "StreamCore/Text/UnicodeText.hpp"

#include <algorithm>
#include <array>

namespace skarvo {
namespace {

std::string_view asText(ByteView data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

bool startsWith(ByteView data, std::initializer_list<std::uint8_t> signature) {
    return data.size() >= signature.size() && std::equal(signature.begin(), signature.end(), data.begin());
}

} // namespace

std::optional<Bytes> ClipboardContent::sanitize(ClipboardFormat format, ByteView data) {
    if (data.empty())
        return std::nullopt;
    if (static_cast<std::int64_t>(data.size()) > maxBytes(format))
        return std::nullopt;
    switch (format) {
    case ClipboardFormat::plainText: {
        const std::string_view text = asText(data);
        if (!UnicodeText::isValidUTF8(text))
            return std::nullopt;
        const std::string unix = ClipboardText::unixLineEndings(text);
        // The cap was checked on the given bytes; normalising only ever shortens them.
        return Bytes(unix.begin(), unix.end());
    }
    case ClipboardFormat::rtf:
        if (!startsWith(data, {0x7B, 0x5C, 0x72, 0x74, 0x66})) // "{\rtf"
            return std::nullopt;
        return Bytes(data.begin(), data.end());
    case ClipboardFormat::html:
        if (!UnicodeText::isValidUTF8(asText(data)))
            return std::nullopt;
        return Bytes(data.begin(), data.end());
    case ClipboardFormat::url: {
        const std::string_view text = asText(data);
        if (!UnicodeText::isValidUTF8(text))
            return std::nullopt;
        const std::optional<ParsedUrl> url = ParsedUrl::parse(text);
        if (!url || url->scheme.empty() || url->isFileURL())
            return std::nullopt;
        return Bytes(data.begin(), data.end());
    }
    case ClipboardFormat::png:
        if (!startsWith(data, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}))
            return std::nullopt;
        return Bytes(data.begin(), data.end());
    case ClipboardFormat::jpeg:
        if (!startsWith(data, {0xFF, 0xD8, 0xFF}))
            return std::nullopt;
        return Bytes(data.begin(), data.end());
    }
    return std::nullopt;
}

std::optional<ClipboardContent> ClipboardContent::make(const std::vector<Representation>& representations) {
    std::array<std::optional<Bytes>, kAllClipboardFormats.size()> kept;
    bool hasImage = false;
    for (const Representation& representation : representations) {
        std::optional<Bytes>& slot = kept.at(static_cast<std::size_t>(representation.format));
        if (slot)
            continue;
        std::optional<Bytes> cleaned = sanitize(representation.format, representation.data);
        if (!cleaned)
            continue;
        if (isImage(representation.format)) {
            if (hasImage)
                continue;
            hasImage = true;
        }
        slot = std::move(cleaned);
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
    return make({{ClipboardFormat::plainText, Bytes(text.begin(), text.end())}});
}

const Bytes* ClipboardContent::data(ClipboardFormat format) const {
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
