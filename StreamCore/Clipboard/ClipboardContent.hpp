// ClipboardContent.hpp
//
// One copied thing as a short list of representations (text, RTF, HTML, a URL, one picture).
// The only way to make one is through the cleaning rules, so every content that exists holds
// at least one representation, at most one per format and at most one picture, each non-empty,
// within its format's cap and past its format's check, in the canonical format order. Contents
// from the peer and from the pasteboard are therefore safe to write or send as they are.
#pragma once

#include "StreamCore/Clipboard/ClipboardFormat.hpp"
#include "StreamCore/Common/Bytes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skarvo {

struct ClipboardRepresentation {
    ClipboardFormat format = ClipboardFormat::plainText;
    Bytes data;
    bool operator==(const ClipboardRepresentation&) const = default;
};

class ClipboardContent {
public:
    using Representation = ClipboardRepresentation;

    // Walks the list keeping the first valid representation of each format and the first valid
    // picture; nothing when none survives.
    static std::optional<ClipboardContent> make(const std::vector<Representation>& representations);
    // The same, taking the bytes over instead of copying them.
    static std::optional<ClipboardContent> make(std::vector<Representation>&& representations);
    // One plain-text representation of the text's UTF-8 bytes (line endings normalised, 1 MiB cap).
    static std::optional<ClipboardContent> fromText(std::string_view text);

    // The check of one representation: the cleaned bytes, or nothing when they may not be shared.
    static std::optional<Bytes> sanitize(ClipboardFormat format, ByteView data);

    const std::vector<Representation>& representations() const { return representations_; }
    // Hands the representations over without copying their bytes; the content is used up.
    std::vector<Representation> release() && { return std::move(representations_); }
    // The bytes of that format's representation, or nothing.
    const Bytes* data(ClipboardFormat format) const;
    std::vector<ClipboardFormat> formats() const;
    std::int64_t byteCount() const;
    // The plain text, or nothing when there is none or it is not UTF-8.
    std::optional<std::string> text() const;
    // The URL representation's text when it parses as a URL, or nothing.
    std::optional<std::string> url() const;

    bool operator==(const ClipboardContent&) const = default;

private:
    explicit ClipboardContent(std::vector<Representation> representations)
        : representations_(std::move(representations)) {}

    std::vector<Representation> representations_;
};

} // namespace skarvo
