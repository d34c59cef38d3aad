// X11ClipboardTargets.cpp
#include "HostKit/Selections/X11ClipboardTargets.hpp"

#include "HostKit/Selections/PictureTranscoder.hpp"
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

// The view borrows the bytes and is valid only while they live unchanged.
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
        // The last line may lack a line feed. Then `rest` must become empty explicitly: npos + 1
        // wraps to 0, and a last line that is a comment would be read forever.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // Tested after trimming, so a line of blanks counts as empty. From "#note\r\nabc:1\r\n"
        // the first line is skipped and "abc:1" is returned. A list with no URI gives an empty
        // string, which read() takes as none.
        if (line.empty() || line.front() == '#')
            continue;
        return std::string(line);
    }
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

// A Latin-1 byte is its own code point, so 0xE9 becomes the two bytes 0xC3 0xA9. Text can
// therefore grow to twice its size, past a limit it met when fetched.
Bytes latin1ToUtf8(const Bytes& latin1) {
    std::string text;
    text.reserve(latin1.size());
    for (std::uint8_t byte : latin1)
        UnicodeText::appendScalar(text, byte);
    return asBytes(text);
}

// Serves a single read: the flags and fetched bytes gather over its course and are not reset. It
// keeps a reference, so the offer must outlive it.
class OfferReader {
public:
    explicit OfferReader(const SelectionOffer& offer)
        : offer_(offer), offered_(offer.targets.begin(), offer.targets.end()) {}

    // The checks that refuse the whole offer come first, so content targets are not fetched for
    // copied files. The picture comes last, as the costliest.
    HostClipboard::ReadResult read() {
        ClipboardMarks marks = ClipboardMarks::fromTypeIdentifiers(offer_.targets);
        // The hint adds to the marks found from the target names. It must be exactly "secret", and
        // it is fetched as a non-content target so that an overlong answer does not make the read
        // count as too large.
        if (const std::optional<Bytes> hint = fetch(T::kKdePasswordHint, 64, false); hint && asText(*hint) == "secret")
            marks.insert(ClipboardMarks::concealed);
        // Offering the target is enough; its bytes are not fetched.
        if (offers(T::kGnomeCopiedFiles))
            return {HostClipboard::ReadResult::Unsupported{}};
        std::string uri;
        if (const std::optional<Bytes> list = fetch(T::kUriList, kUriListBytes, false))
            uri = firstUri(*list);
        // Must precede the text targets, or text offered beside the file would be shared in its
        // place.
        if (isFileUri(uri))
            return {HostClipboard::ReadResult::Unsupported{}};

        std::vector<ClipboardRepresentation> representations;
        if (std::optional<Bytes> text = plainText())
            keep(representations, ClipboardFormat::plainText, std::move(*text));
        const std::pair<const char*, ClipboardFormat> richTexts[] = {{T::kRtf, ClipboardFormat::rtf},
                                                                     {T::kHtml, ClipboardFormat::html}};
        for (const auto& [target, format] : richTexts)
            if (std::optional<Bytes> bytes = fetch(target, capOf(format)))
                keep(representations, format, std::move(*bytes));
        if (!uri.empty())
            keep(representations, ClipboardFormat::url, asBytes(uri));
        if (std::optional<ClipboardRepresentation> picture = pictureRepresentation())
            representations.push_back(std::move(*picture));
        // Content wins over the flags: good text beside an oversized picture is still returned as
        // content. The flags matter only when nothing usable is left, and then too large takes
        // precedence over invalid.
        if (std::optional<ClipboardContent> content = ClipboardContent::make(representations))
            return {HostClipboard::ReadResult::Content{std::move(*content), marks}};
        if (isTooLarge_)
            return {HostClipboard::ReadResult::TooLarge{marks}};
        if (isInvalid_)
            return {HostClipboard::ReadResult::Invalid{}};
        return {HostClipboard::ReadResult::Unsupported{}};
    }

private:
    static std::size_t capOf(ClipboardFormat format) { return static_cast<std::size_t>(maxBytes(format)); }

    bool offers(const std::string& target) const { return offered_.count(target) > 0; }

    // A representation goes on when it passes its format's check; one that does not is noted
    // as not what its type says.
    void keep(std::vector<ClipboardRepresentation>& representations, ClipboardFormat format, Bytes bytes) {
        // Fetched targets were already held to this cap, but Latin-1 text may have grown in
        // conversion since: a full cap of 0xE9 bytes arrives here at twice the cap.
        if (bytes.size() > capOf(format)) {
            isTooLarge_ = true;
            return;
        }
        if (!ClipboardContent::sanitize(format, bytes)) {
            isInvalid_ = true;
            return;
        }
        representations.push_back({format, std::move(bytes)});
    }

    // Each target is asked for once, however many rules look at it. More than `limit` counts
    // as too large when the target carries content rather than a hint.
    std::optional<Bytes> fetch(const std::string& target, std::size_t limit, bool isContent = true) {
        if (!offers(target) || !offer_.fetch)
            return std::nullopt;
        auto known = fetched_.find(target);
        if (known == fetched_.end()) {
            SelectionFetched fetched = offer_.fetch(target, limit);
            // Either the fetch reports the excess or it returns too many bytes; both lead to the
            // same result.
            if (fetched.isOverLimit || (fetched.bytes && fetched.bytes->size() > limit)) {
                isTooLarge_ = isTooLarge_ || isContent;
                fetched.bytes.reset();
            }
            // Failures are stored too, as an empty optional, so an owner that refused or timed out
            // is not asked again. The limit of the first call therefore decides for later calls on
            // the same target.
            known = fetched_.emplace(target, std::move(fetched.bytes)).first;
        }
        // Returns a copy; the stored bytes stay until the reader is gone.
        return known->second;
    }

    // UTF-8 first; a target the owner fails on is skipped for the next.
    std::optional<Bytes> plainText() {
        for (const char* target : {T::kUtf8String, T::kPlainUtf8})
            if (std::optional<Bytes> text = fetch(target, capOf(ClipboardFormat::plainText)))
                return text;
        // STRING comes last because Latin-1 cannot carry most characters.
        if (std::optional<Bytes> latin1 = fetch(T::kLatin1String, capOf(ClipboardFormat::plainText)))
            return latin1ToUtf8(*latin1);
        return std::nullopt;
    }

    // One picture format at a time, best first, each freed before the next is fetched: the
    // first that is shareable as it is, or that decodes and converts within the caps, wins.
    std::optional<ClipboardRepresentation> pictureRepresentation() {
        struct Candidate {
            const char* target;
            std::optional<ClipboardFormat> format; // taken as it is when within the cap
            std::size_t sourceBytes;
        };
        const Candidate candidates[] = {{T::kPng, ClipboardFormat::png, T::kCompressedPictureBytes},
                                        {T::kJpeg, ClipboardFormat::jpeg, T::kCompressedPictureBytes},
                                        {T::kTiff, std::nullopt, T::kUncompressedPictureBytes},
                                        {T::kBmp, std::nullopt, T::kUncompressedPictureBytes}};
        for (const Candidate& candidate : candidates) {
            if (!offers(candidate.target) || !offer_.fetch)
                continue;
            // Goes past fetch() on purpose: its map would keep every picture source in memory
            // until the read ends.
            SelectionFetched fetched = offer_.fetch(candidate.target, candidate.sourceBytes);
            if (fetched.isOverLimit || (fetched.bytes && fetched.bytes->size() > candidate.sourceBytes)) {
                isTooLarge_ = true;
                continue;
            }
            if (!fetched.bytes || fetched.bytes->empty())
                continue;
            Bytes bytes = std::move(*fetched.bytes);
            if (candidate.format) {
                // Only the first 16 bytes are passed, enough for the signature; min() covers a
                // shorter source.
                if (!ClipboardContent::sanitize(*candidate.format, ByteView(bytes.data(), std::min(bytes.size(), std::size_t{16})))) {
                    isInvalid_ = true; // its signature is not that of its type
                    continue;
                }
                // A PNG or JPEG over this cap but within the source limit falls through to be
                // decoded and encoded again, as TIFF and BMP are in every case.
                if (bytes.size() <= static_cast<std::size_t>(ClipboardLimits::imageBytes))
                    return ClipboardRepresentation{*candidate.format, std::move(bytes)};
            }
            // `bytes` is given up here and must not be used afterwards. At 10,000,000 pixels, 3840
            // x 2160 (8,294,400) passes and 4000 x 3000 (12,000,000) is refused as too large.
            PictureTranscoder::Decoded decoded = PictureTranscoder::decode(std::move(bytes), T::kPicturePixels);
            if (!decoded.picture) {
                (decoded.isTooLarge ? isTooLarge_ : isInvalid_) = true;
                continue;
            }
            if (std::optional<ClipboardRepresentation> shareable =
                    PictureTranscoder::shareable(*decoded.picture, ClipboardLimits::imageBytes))
                return shareable;
            // The picture decoded but gave no encoding within the cap. The next format is still
            // tried.
            isTooLarge_ = true;
        }
        return std::nullopt;
    }

    const SelectionOffer& offer_;
    std::set<std::string> offered_;
    // An entry without bytes means the target was asked for and gave nothing usable.
    std::map<std::string, std::optional<Bytes>> fetched_;
    bool isTooLarge_ = false;
    bool isInvalid_ = false;
};

} // namespace

HostClipboard::ReadResult X11ClipboardTargets::read(const SelectionOffer& offer) { return OfferReader(offer).read(); }

std::vector<std::pair<std::string, std::shared_ptr<const Bytes>>>
X11ClipboardTargets::targetsFor(ClipboardContent content) {
    std::vector<std::pair<std::string, std::shared_ptr<const Bytes>>> targets;
    // Read now, because release() below takes the representations out of the content.
    const bool hasText = content.data(ClipboardFormat::plainText) != nullptr;
    for (ClipboardRepresentation& representation : std::move(content).release()) {
        // One buffer per representation, shared by the targets that offer the same bytes.
        auto bytes = std::make_shared<const Bytes>(std::move(representation.data));
        switch (representation.format) {
        case ClipboardFormat::plainText:
            targets.emplace_back(kUtf8String, bytes);
            targets.emplace_back(kPlainUtf8, bytes);
            break;
        case ClipboardFormat::rtf: targets.emplace_back(kRtf, bytes); break;
        case ClipboardFormat::html: targets.emplace_back(kHtml, bytes); break;
        case ClipboardFormat::url: {
            // The list form needs a closing CR LF, so this one is a copy: "abc:1" becomes 7 bytes
            // there, while UTF8_STRING below gets the bare 5.
            Bytes line = *bytes;
            line.push_back('\r');
            line.push_back('\n');
            targets.emplace_back(kUriList, std::make_shared<const Bytes>(std::move(line)));
            // With plain text present, UTF8_STRING is already taken by it; a second entry of that
            // name would conflict.
            if (!hasText)
                targets.emplace_back(kUtf8String, bytes);
            break;
        }
        case ClipboardFormat::png: targets.emplace_back(kPng, bytes); break;
        case ClipboardFormat::jpeg: targets.emplace_back(kJpeg, bytes); break;
        }
    }
    return targets;
}

} // namespace skarvo
