// WireError.hpp
//
// The one error of every binary codec of the wire protocol: the frame parser, the video
// packet reader and the readers of audio packets, window images and clipboard chunks. Each
// case carries the offending value so the session can say what the peer sent before it
// closes the connection; equality compares the case and that value only.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace skarvo {

class WireError : public std::runtime_error {
public:
    enum class Kind {
        FrameTooLarge,       // value: the declared length
        UnknownKind,         // value: the frame kind byte
        UnknownCodec,        // value: the video codec byte
        UnknownImageSubject, // value: the image subject byte
        UnknownImageFormat,  // value: the image format byte
        Truncated,
        EmptyFrame,
        InvalidText,
    };

    // A length above the reader's limit. The limit, when given, only enriches the message.
    static WireError frameTooLarge(std::int64_t declaredLength, std::optional<std::int64_t> limit = std::nullopt);
    static WireError unknownKind(std::uint8_t kindByte);
    static WireError unknownCodec(std::uint8_t codecByte);
    static WireError unknownImageSubject(std::uint8_t subjectByte);
    static WireError unknownImageFormat(std::uint8_t formatByte);
    static WireError truncated();
    // The same case; the counts only make the message say how short the input was.
    static WireError truncated(std::int64_t neededBytes, std::int64_t remainingBytes);
    static WireError emptyFrame();
    static WireError invalidText();

    Kind kind() const noexcept { return kind_; }
    // The case's payload: the length for FrameTooLarge, the byte for the Unknown* cases,
    // nothing for the others.
    std::optional<std::int64_t> value() const noexcept { return value_; }

    bool operator==(const WireError& other) const noexcept {
        return kind_ == other.kind_ && value_ == other.value_;
    }

private:
    WireError(Kind kind, std::optional<std::int64_t> value, const std::string& message)
        : std::runtime_error(message), kind_(kind), value_(value) {}

    Kind kind_;
    std::optional<std::int64_t> value_;
};

const char* toString(WireError::Kind kind);

} // namespace skarvo
