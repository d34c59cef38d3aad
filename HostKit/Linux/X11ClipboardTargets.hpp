// X11ClipboardTargets.hpp
//
// What the clipboard's formats are called on an X selection, and how an owner's offer becomes a
// clipboard content. Reading follows the owner's target list: the marks come from marker
// targets (and KDE's password-manager hint); files (a `file:` URI first in text/uri-list, or
// GNOME's copied files) are not shared; text, RTF, HTML, the first URI and one picture are
// fetched and cleaned by ClipboardContent's rules. A picture offered only as TIFF or BMP, or a
// PNG over the cap, is converted to PNG (JPEG when the PNG would still be too large).
//
// The X connection is not touched here: the offer's fetch does that, so the rules are tested
// against a table of offers.
#pragma once

#include "HostKit/Platform/HostClipboard.hpp"
#include "StreamCore/Common/Bytes.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace skarvo {

// The owner's side of one read.
struct SelectionOffer {
    // The target names the owner answered TARGETS with.
    std::vector<std::string> targets;
    // The bytes of one target; none when the owner refused it or did not answer in time. A
    // fetch may stop once it has more than `limit` bytes: the caller treats more than its cap as
    // too large, whatever the exact size.
    std::function<std::optional<Bytes>(const std::string& target, std::size_t limit)> fetch;
};

struct X11ClipboardTargets {
    X11ClipboardTargets() = delete;

    static constexpr const char* kUtf8String = "UTF8_STRING";
    static constexpr const char* kPlainUtf8 = "text/plain;charset=utf-8";
    static constexpr const char* kLatin1String = "STRING";
    static constexpr const char* kRtf = "text/rtf";
    static constexpr const char* kHtml = "text/html";
    static constexpr const char* kUriList = "text/uri-list";
    static constexpr const char* kPng = "image/png";
    static constexpr const char* kJpeg = "image/jpeg";
    static constexpr const char* kTiff = "image/tiff";
    static constexpr const char* kBmp = "image/bmp";
    static constexpr const char* kGnomeCopiedFiles = "x-special/gnome-copied-files";
    static constexpr const char* kKdePasswordHint = "x-kde-passwordManagerHint";

    // The most a picture to convert may weigh: four times the cap covers an uncompressed
    // screenshot of a large screen.
    static constexpr std::size_t kPictureSourceBytes = 4 * 25'165'824;

    // The owner's content by the rules above.
    static HostClipboard::ReadResult read(const SelectionOffer& offer);

    // The targets (name, bytes) a content is offered as, in the content's order: text also as
    // text/plain;charset=utf-8, a URL as a one-line text/uri-list and, when there is no plain
    // text, as UTF8_STRING too.
    static std::vector<std::pair<std::string, Bytes>> targetsFor(const ClipboardContent& content);
};

} // namespace skarvo
