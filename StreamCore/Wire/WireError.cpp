// WireError.cpp
#include "StreamCore/Wire/WireError.hpp"

namespace skarvo {

namespace {
// Builds the errors the wire readers throw, pairing a kind with an optional value and a readable
// message. The factories are the only way for other code to make one from parts, since the
// constructor is private. Details placed only in the message do not affect equality. Bytes are
// shown in decimal and hex through this helper, so 26 reads "26 (0x1a)": the high four bits pick
// '1', the low four pick 'a'.
std::string byteText(std::uint8_t byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    return std::to_string(byte) + " (0x" + kDigits[byte >> 4] + kDigits[byte & 0x0F] + ")";
}
} // namespace

WireError WireError::frameTooLarge(std::int64_t declaredLength, std::optional<std::int64_t> limit) {
    std::string message = "frame length " + std::to_string(declaredLength) + " is above the limit";
    // Two errors with the same declared length but different limits still compare equal, because
    // the limit never reaches the stored value.
    if (limit)
        message += " of " + std::to_string(*limit) + " bytes";
    return {Kind::FrameTooLarge, declaredLength, message};
}

WireError WireError::unknownKind(std::uint8_t kindByte) {
    return {Kind::UnknownKind, kindByte, "unknown frame kind " + byteText(kindByte)};
}

WireError WireError::unknownCodec(std::uint8_t codecByte) {
    return {Kind::UnknownCodec, codecByte, "unknown video codec " + byteText(codecByte)};
}

WireError WireError::unknownImageSubject(std::uint8_t subjectByte) {
    return {Kind::UnknownImageSubject, subjectByte, "unknown image subject " + byteText(subjectByte)};
}

WireError WireError::unknownImageFormat(std::uint8_t formatByte) {
    return {Kind::UnknownImageFormat, formatByte, "unknown image format " + byteText(formatByte)};
}

WireError WireError::truncated() {
    return {Kind::Truncated, std::nullopt, "fewer bytes left than the next field needs"};
}

WireError WireError::truncated(std::int64_t neededBytes, std::int64_t remainingBytes) {
    // The counts stay out of the value, so this compares equal to the error from truncated()
    // without arguments.
    return {Kind::Truncated, std::nullopt,
            "truncated: the next field needs " + std::to_string(neededBytes) + " bytes but " +
                std::to_string(remainingBytes) + " are left"};
}

WireError WireError::emptyFrame() {
    return {Kind::EmptyFrame, std::nullopt, "frame length is 0"};
}

WireError WireError::invalidText() {
    return {Kind::InvalidText, std::nullopt, "text field is not valid UTF-8"};
}

// The switch has no default, which lets compilers warn when a new kind lacks a name here.
const char* toString(WireError::Kind kind) {
    switch (kind) {
    case WireError::Kind::FrameTooLarge: return "frameTooLarge";
    case WireError::Kind::UnknownKind: return "unknownKind";
    case WireError::Kind::UnknownCodec: return "unknownCodec";
    case WireError::Kind::UnknownImageSubject: return "unknownImageSubject";
    case WireError::Kind::UnknownImageFormat: return "unknownImageFormat";
    case WireError::Kind::Truncated: return "truncated";
    case WireError::Kind::EmptyFrame: return "emptyFrame";
    case WireError::Kind::InvalidText: return "invalidText";
    }
    // Reached only by a value outside the listed kinds, such as one cast from an integer.
    return "unknown";
}

} // namespace skarvo
