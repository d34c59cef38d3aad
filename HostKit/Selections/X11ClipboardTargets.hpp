// X11ClipboardTargets.hpp
//
// What the clipboard's formats are called on an X selection, and how an owner's offer becomes a
// clipboard content. Reading follows the owner's target list: the marks come from marker
// targets (and KDE's password-manager hint); files (a `file:` URI first in text/uri-list, or
// GNOME's copied files) are not shared; text, RTF, HTML, the first URI and one picture are
// fetched and cleaned by ClipboardContent's rules. Pictures are tried one format at a time, best
// first (PNG, JPEG, TIFF, BMP): a PNG or JPEG within the cap goes as it is; otherwise the
// picture is decoded and converted to PNG (JPEG when the PNG would still be too large). Nothing
// shareable left reads as too large when something was over a cap, as invalid when something
// was not what its type says (text that is not UTF-8, a "PNG" without the PNG signature).
//
// The X connection is not touched here: the offer's fetch does that, so the rules are tested
// against a table of offers.
#pragma once

#include "HostKit/Platform/HostClipboard.hpp"
#include "StreamCore/Common/Bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace skarvo {

// What the owner gave for one target.
struct SelectionFetched {
    std::optional<Bytes> bytes; // none when it refused, did not answer in time, or sent too much
    bool isOverLimit = false;   // it had more than the limit asked for; those bytes were not kept

    SelectionFetched() = default;
    SelectionFetched(std::optional<Bytes> fetched) : bytes(std::move(fetched)) {}
    static SelectionFetched overLimit() {
        SelectionFetched over;
        over.isOverLimit = true;
        return over;
    }
};

// The owner's side of one read.
struct SelectionOffer {
    // The target names the owner answered TARGETS with.
    std::vector<std::string> targets;
    // The bytes of one target, at most `limit` of them: a target with more is over the limit
    // (a fetch that keeps them anyway is treated the same way).
    std::function<SelectionFetched(const std::string& target, std::size_t limit)> fetch;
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

    // A picture is read one format at a time, so these bound what a read holds: the source,
    // then its pixels, then its new encoding. The pixels cover a 4K screen; a compressed
    // source may be twice what the phone takes (it is converted then); an uncompressed one is
    // about as large as its pixels.
    static constexpr std::int64_t kPicturePixels = 10'000'000;
    static constexpr std::size_t kCompressedPictureBytes = 2 * 25'165'824;
    static constexpr std::size_t kUncompressedPictureBytes = kPicturePixels * 4 + 1'048'576;

    // The owner's content by the rules above.
    static HostClipboard::ReadResult read(const SelectionOffer& offer);

    // The targets (name, bytes) a content is offered as, in the content's order: text also as
    // text/plain;charset=utf-8, a URL as a one-line text/uri-list and, when there is no plain
    // text, as UTF8_STRING too. The content's bytes are moved, not copied, and targets of the
    // same bytes share them.
    static std::vector<std::pair<std::string, std::shared_ptr<const Bytes>>> targetsFor(ClipboardContent content);
};

} // namespace skarvo
