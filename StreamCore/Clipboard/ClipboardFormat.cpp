// ClipboardFormat.cpp
#include "StreamCore/Clipboard/ClipboardFormat.hpp"

#include "StreamCore/Clipboard/ClipboardLimits.hpp"

namespace skarvo {
namespace {

// Ties each clipboard format to its byte cap, its picture flag and its JSON string. Names are
// found by enum position, so this table must follow the declaration order.
constexpr std::array<std::string_view, 6> kClipboardFormatNames{"plainText", "rtf", "html", "url", "png", "jpeg"};

} // namespace

std::int64_t maxBytes(ClipboardFormat format) {
    switch (format) {
    case ClipboardFormat::plainText: return ClipboardLimits::textBytes;
    case ClipboardFormat::rtf:
    case ClipboardFormat::html: return ClipboardLimits::richTextBytes;
    case ClipboardFormat::url: return ClipboardLimits::urlBytes;
    case ClipboardFormat::png:
    case ClipboardFormat::jpeg: return ClipboardLimits::imageBytes;
    }
    // Reached only by a value outside the enum; a cap of 0 then makes the size check in
    // ClipboardContent refuse its data.
    return 0;
}

bool isImage(ClipboardFormat format) {
    // There is no default label, so a compiler that warns about unhandled enum values can point
    // here when a format is added.
    switch (format) {
    case ClipboardFormat::png:
    case ClipboardFormat::jpeg: return true;
    case ClipboardFormat::plainText:
    case ClipboardFormat::rtf:
    case ClipboardFormat::html:
    case ClipboardFormat::url: return false;
    }
    return false;
}

std::string_view rawValue(ClipboardFormat format) { return kClipboardFormatNames.at(static_cast<std::size_t>(format)); }

std::optional<ClipboardFormat> clipboardFormatFromRawValue(std::string_view raw) {
    return enumFromRawValue<ClipboardFormat>(kClipboardFormatNames, raw);
}

void toJson(JsonOut& out, ClipboardFormat format) { encodeRawString(out, format, kClipboardFormatNames); }

void fromJson(const JsonIn& in, ClipboardFormat& format) {
    format = decodeRawString<ClipboardFormat>(in, kClipboardFormatNames, "ClipboardFormat");
}

} // namespace skarvo
