// X11ClipboardTargets.cpp
#include "HostKit/Linux/X11ClipboardTargets.hpp"

#include "HostKit/Linux/PictureTranscoder.hpp"
#include "StreamCore/Clipboard/ClipboardLimits.hpp"
#include "StreamCore/Clipboard/ParsedUrl.hpp"
#include "StreamCore/Text/UnicodeText.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

namespace skarvo {
namespace {

using T = X11ClipboardTargets;

// A text/uri-list of many files can be long; its first line is all that matters.
constexpr std::size_t kUriListBytes = 1'048'576;

// A view into `bytes`, which must outlive it.
std::string_view asText(const Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Bytes asBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The first URI of a text/uri-list: lines end in CR LF (LF alone is accepted), '#' starts a
// comment line.
std::string firstUri(const Bytes& list) {
    std::string_view rest = asText(list);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty() || line.front() == '#')
            continue;
        return std::string(line);
    }
    // Empty when the list holds nothing but blank and comment lines.
    return {};
}

bool isFileUri(std::string_view uri) {
    if (uri.size() < 5)
        return false;
    std::string scheme(uri.substr(0, 5));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme == "file:";
}

// Each Latin-1 byte equals the Unicode code point of the same number. Bytes from 0x80 take two
// bytes in UTF-8 (0xE9 becomes C3 A9), so the reserved size is only a lower bound.
Bytes latin1ToUtf8(const Bytes& latin1) {
    std::string text;
    text.reserve(latin1.size());
    for (std::uint8_t byte : latin1)
        UnicodeText::appendScalar(text, byte);
    return asBytes(text);
}

// Reads one selection offer into a ReadResult. read asks for targets through fetch, which
// remembers the answers, and gathers one representation per format in a fixed order: plain text,
// RTF, HTML, URL, picture. It keeps a reference to the offer, so the offer must outlive it.
class OfferReader {
public:
    explicit OfferReader(const SelectionOffer& offer)
        : offer_(offer), offered_(offer.targets.begin(), offer.targets.end()) {}

    HostClipboard::ReadResult read() {
        ClipboardMarks marks = ClipboardMarks::fromTypeIdentifiers(offer_.targets);
        // The mark is set only when the hint is exactly "secret"; other values leave the marks as
        // the target names gave them.
        if (const std::optional<Bytes> hint = fetch(T::kKdePasswordHint, 64); hint && asText(*hint) == "secret")
            marks.insert(ClipboardMarks::concealed);
        // Copied files are turned away before any of the content targets is fetched. The check on
        // the URI below does the same for owners that offer files only as a URI list.
        if (offers(T::kGnomeCopiedFiles))
            return {HostClipboard::ReadResult::Unsupported{}};
        std::string uri;
        if (const std::optional<Bytes> list = fetch(T::kUriList, kUriListBytes))
            uri = firstUri(*list);
        if (isFileUri(uri))
            return {HostClipboard::ReadResult::Unsupported{}};

        std::vector<ClipboardRepresentation> representations;
        // Tells two empty outcomes apart: content was there but no ClipboardContent could be made
        // of it (TooLarge), or nothing known was offered (Unsupported).
        bool found = false;
        if (std::optional<Bytes> text = plainText()) {
            found = true;
            representations.push_back({ClipboardFormat::plainText, std::move(*text)});
        }
        const std::pair<const char*, ClipboardFormat> richTexts[] = {{T::kRtf, ClipboardFormat::rtf},
                                                                     {T::kHtml, ClipboardFormat::html}};
        for (const auto& [target, format] : richTexts) {
            if (std::optional<Bytes> bytes = fetch(target, capOf(format))) {
                found = true;
                representations.push_back({format, std::move(*bytes)});
            }
        }
        // A URI that does not parse is passed over without counting as found, so the other formats
        // decide the result.
        if (!uri.empty() && ParsedUrl::parse(uri)) {
            found = true;
            representations.push_back({ClipboardFormat::url, asBytes(uri)});
        }
        if (offersPicture()) {
            // Set as soon as a picture target is offered, before it is known whether a
            // representation comes of it.
            found = true;
            if (std::optional<ClipboardRepresentation> picture = pictureRepresentation())
                representations.push_back(std::move(*picture));
        }
        if (std::optional<ClipboardContent> content = ClipboardContent::make(representations))
            return {HostClipboard::ReadResult::Content{std::move(*content), marks}};
        if (found)
            return {HostClipboard::ReadResult::TooLarge{marks}};
        return {HostClipboard::ReadResult::Unsupported{}};
    }

private:
    // One byte over the cap is enough to know a representation is too large.
    static std::size_t capOf(ClipboardFormat format) { return static_cast<std::size_t>(maxBytes(format)) + 1; }

    bool offers(const std::string& target) const { return offered_.count(target) > 0; }

    bool offersPicture() const {
        return offers(T::kPng) || offers(T::kJpeg) || offers(T::kTiff) || offers(T::kBmp);
    }

    // Each target is asked for once, however many rules look at it.
    std::optional<Bytes> fetch(const std::string& target, std::size_t limit) {
        if (!offers(target) || !offer_.fetch)
            return std::nullopt;
        auto known = fetched_.find(target);
        // A failed fetch is stored as well, so the owner is not asked again. The limit of the
        // first call holds for later ones, so callers that share a target have to pass the same
        // limit, as the two loops over pictures do.
        if (known == fetched_.end())
            known = fetched_.emplace(target, offer_.fetch(target, limit)).first;
        return known->second;
    }

    // UTF-8 first; a target the owner fails on is skipped for the next.
    std::optional<Bytes> plainText() {
        for (const char* target : {T::kUtf8String, T::kPlainUtf8})
            if (std::optional<Bytes> text = fetch(target, capOf(ClipboardFormat::plainText)))
                return text;
        if (std::optional<Bytes> latin1 = fetch(T::kLatin1String, capOf(ClipboardFormat::plainText)))
            return latin1ToUtf8(*latin1);
        return std::nullopt;
    }

    // First tries to pass the owner's own PNG or JPEG on unchanged, which needs no decoding. If
    // the PNG is over the cap but the JPEG fits, the JPEG is taken. Only when neither fits is a
    // picture decoded and encoded anew, and that is also the only way for TIFF and BMP.
    std::optional<ClipboardRepresentation> pictureRepresentation() {
        const auto cap = static_cast<std::size_t>(ClipboardLimits::imageBytes);
        const std::pair<const char*, ClipboardFormat> direct[] = {{T::kPng, ClipboardFormat::png},
                                                                  {T::kJpeg, ClipboardFormat::jpeg}};
        for (const auto& [target, format] : direct)
            if (std::optional<Bytes> bytes = fetch(target, T::kPictureSourceBytes); bytes && bytes->size() <= cap)
                return ClipboardRepresentation{format, std::move(*bytes)};
        // The first candidate that decodes decides, even when neither encoding of it fits.
        for (const char* target : {T::kPng, T::kJpeg, T::kTiff, T::kBmp}) {
            const std::optional<Bytes> bytes = fetch(target, T::kPictureSourceBytes);
            if (!bytes || bytes->size() > T::kPictureSourceBytes)
                continue;
            // A candidate that does not decode leaves the turn to the next target.
            if (const std::optional<RgbaPicture> picture = PictureTranscoder::decode(*bytes))
                return PictureTranscoder::shareable(*picture, ClipboardLimits::imageBytes);
        }
        return std::nullopt;
    }

    const SelectionOffer& offer_;
    std::set<std::string> offered_;
    // No entry means not asked yet; an entry holding nullopt means asked without an answer.
    std::map<std::string, std::optional<Bytes>> fetched_;
};

} // namespace

// A new reader for each call, so no remembered bytes carry over from one offer to the next.
HostClipboard::ReadResult X11ClipboardTargets::read(const SelectionOffer& offer) { return OfferReader(offer).read(); }

// The opposite direction: lists the targets to offer for `content`, each with its bytes, in the
// order of its representations.
std::vector<std::pair<std::string, Bytes>> X11ClipboardTargets::targetsFor(const ClipboardContent& content) {
    std::vector<std::pair<std::string, Bytes>> targets;
    const bool hasText = content.data(ClipboardFormat::plainText) != nullptr;
    for (const ClipboardRepresentation& representation : content.representations()) {
        switch (representation.format) {
        case ClipboardFormat::plainText:
            // The same text goes out under two names, since applications differ in which one they
            // ask for.
            targets.emplace_back(kUtf8String, representation.data);
            targets.emplace_back(kPlainUtf8, representation.data);
            break;
        case ClipboardFormat::rtf: targets.emplace_back(kRtf, representation.data); break;
        case ClipboardFormat::html: targets.emplace_back(kHtml, representation.data); break;
        case ClipboardFormat::url: {
            // The text/uri-list format ends each line in CR LF; the copy keeps the representation
            // itself unchanged.
            Bytes line = representation.data;
            line.push_back('\r');
            line.push_back('\n');
            targets.emplace_back(kUriList, std::move(line));
            // Lets a URL be pasted where only text is accepted. When there is plain text, that
            // already fills the UTF-8 target, and a second entry would clash with it.
            if (!hasText)
                targets.emplace_back(kUtf8String, representation.data);
            break;
        }
        case ClipboardFormat::png: targets.emplace_back(kPng, representation.data); break;
        case ClipboardFormat::jpeg: targets.emplace_back(kJpeg, representation.data); break;
        }
    }
    return targets;
}

} // namespace skarvo
