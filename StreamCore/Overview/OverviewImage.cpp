// OverviewImage.cpp
#include "StreamCore/Overview/OverviewImage.hpp"

#include "StreamCore/Text/UnicodeText.hpp"
#include "StreamCore/Wire/ByteReader.hpp"
#include "StreamCore/Wire/ByteWriter.hpp"
#include "StreamCore/Wire/WireError.hpp"

#include <algorithm>

namespace skarvo {
namespace {

// Turns a thumbnail or icon into an image frame and back, with frame writing the fields in the
// order fromPayload reads them. The first byte decides what follows the fixed fields: a four-byte
// window id, or a length byte and that many identifier bytes. The writer clamps dimensions and
// trims identifiers to fit, while the reader throws on an unknown format, an unknown subject or
// text that is not UTF-8. The subject's hash normalises identifiers so that it agrees with their
// equality.
constexpr std::uint8_t kWindowSubject = 1;
constexpr std::uint8_t kAppSubject = 2;
// Everything but the image bytes, with room for the longest app subject.
constexpr std::size_t kReservedHeaderBytes = 32;

// Clamping comes before narrowing because a bare cast would wrap: 65536 would become 0 and -1
// would become 65535, where this gives 65535 and 0.
std::uint16_t clampedDimension(std::int64_t value) {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, 0xFFFF));
}

// At most maxBundleIDBytes bytes, never ending inside a scalar.
std::string wireBundleID(const std::string& bundleID) {
    // Repair comes before the cut, since the search for a scalar's start below relies on
    // well-formed UTF-8.
    std::string text = UnicodeText::repairedUTF8(bundleID);
    if (text.size() <= OverviewImage::maxBundleIDBytes)
        return text;
    std::size_t cut = OverviewImage::maxBundleIDBytes;
    // Index cut is in range because the text is longer than the limit here. With a three-byte
    // scalar at bytes 254 to 256, text[255] is a continuation byte, so cut steps back to 254 and
    // the whole scalar is dropped.
    while (cut > 0 && (static_cast<std::uint8_t>(text[cut]) & 0xC0) == 0x80)
        --cut; // text[cut] continues the scalar that starts before it
    text.resize(cut);
    return text;
}

} // namespace

bool OverviewImageSubjectApp::operator==(const OverviewImageSubjectApp& other) const {
    return UnicodeText::isCanonicallyEquivalent(bundleID, other.bundleID);
}

Frame OverviewImage::frame() const {
    ByteWriter writer(data.size() + kReservedHeaderBytes);
    writer.u8(subject.kind() == Subject::Kind::app ? kAppSubject : kWindowSubject);
    writer.u8(rawValue(format));
    writer.u16(clampedDimension(pixelWidth));
    writer.u16(clampedDimension(pixelHeight));
    writer.u64(capturedNanos);
    writer.u32(captureMicros);
    writer.u32(encodeMicros);
    // kind() casts the variant's index, so Kind must list its values in the order of the variant's
    // alternatives for the std::get calls below to match.
    switch (subject.kind()) {
    case Subject::Kind::window:
        writer.u32(std::get<Subject::Window>(subject.value).id);
        break;
    case Subject::Kind::app: {
        const std::string bundleID = wireBundleID(std::get<Subject::App>(subject.value).bundleID);
        // The size fits one byte because wireBundleID returns at most 255 bytes.
        writer.u8(static_cast<std::uint8_t>(bundleID.size()));
        writer.bytes(ByteView(reinterpret_cast<const std::uint8_t*>(bundleID.data()), bundleID.size()));
        break;
    }
    }
    writer.u32(static_cast<std::uint32_t>(data.size()));
    writer.bytes(data);
    return Frame{FrameKind::Image, writer.takeData()};
}

OverviewImage OverviewImage::fromPayload(ByteView payload) {
    ByteReader reader(payload);
    OverviewImage image;
    const std::uint8_t subjectKind = reader.u8();
    const std::uint8_t formatByte = reader.u8();
    const auto knownFormat = overviewImageFormatFromRawValue(formatByte);
    if (!knownFormat)
        throw WireError::unknownImageFormat(formatByte);
    image.format = *knownFormat;
    image.pixelWidth = reader.u16();
    image.pixelHeight = reader.u16();
    image.capturedNanos = reader.u64();
    image.captureMicros = reader.u32();
    image.encodeMicros = reader.u32();
    // The subject byte is judged only now, once the fixed fields are known to be there.
    switch (subjectKind) {
    case kWindowSubject:
        image.subject = Subject::window(reader.u32());
        break;
    case kAppSubject: {
        const std::uint8_t length = reader.u8();
        const Bytes bytes = reader.bytes(length);
        std::string bundleID(bytes.begin(), bytes.end());
        if (!UnicodeText::isValidUTF8(bundleID))
            throw WireError::invalidText();
        image.subject = Subject::app(std::move(bundleID));
        break;
    }
    default:
        throw WireError::unknownImageSubject(subjectKind);
    }
    const std::uint32_t length = reader.u32();
    image.data = reader.bytes(length);
    return image;
}

} // namespace skarvo

std::size_t std::hash<skarvo::OverviewImage::Subject>::operator()(const skarvo::OverviewImage::Subject& subject) const {
    using Subject = skarvo::OverviewImage::Subject;
    std::size_t payload = 0;
    switch (subject.kind()) {
    case Subject::Kind::window:
        payload = std::hash<std::uint32_t>{}(std::get<Subject::Window>(subject.value).id);
        break;
    case Subject::Kind::app:
        // Equal keys must hash alike, and NFC gives an é stored as one code point and an e with a
        // combining accent the same bytes.
        payload = std::hash<std::string>{}(skarvo::UnicodeText::nfc(std::get<Subject::App>(subject.value).bundleID));
        break;
    }
    // Adding the kind separates the two sorts of subject: a payload of 5 gives 155 for a window
    // and 156 for an app.
    return payload * 31 + static_cast<std::size_t>(subject.kind());
}
