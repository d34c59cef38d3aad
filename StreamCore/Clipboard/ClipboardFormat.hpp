// ClipboardFormat.hpp
//
// The representations a shared clipboard content may carry. The declaration order is the
// canonical order of representations in a content; the receiver relies on it to check that
// a transfer rebuilt exactly as announced.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace skarvo {

enum class ClipboardFormat { plainText, rtf, html, url, png, jpeg };

inline constexpr std::array<ClipboardFormat, 6> kAllClipboardFormats{
    ClipboardFormat::plainText, ClipboardFormat::rtf, ClipboardFormat::html,
    ClipboardFormat::url,       ClipboardFormat::png, ClipboardFormat::jpeg};

// The cap of one representation of this format, in bytes.
std::int64_t maxBytes(ClipboardFormat format);
// PNG and JPEG: a content holds at most one picture.
bool isImage(ClipboardFormat format);

std::string_view rawValue(ClipboardFormat format);
std::optional<ClipboardFormat> clipboardFormatFromRawValue(std::string_view raw);

void toJson(JsonOut& out, ClipboardFormat format);
void fromJson(const JsonIn& in, ClipboardFormat& format);

} // namespace skarvo

template <> struct std::hash<skarvo::ClipboardFormat> {
    std::size_t operator()(skarvo::ClipboardFormat format) const noexcept {
        return std::hash<std::string_view>{}(skarvo::rawValue(format));
    }
};
