// SpikeError.hpp
//
// The error of capture, encoding and window operations. Its text is what the host shows and
// logs, so the first four cases print fixed texts the phone-side tooling also recognises.
// Sessions tell only one case apart, a window that no longer exists (the phone is told
// `windowGone`); every other failure reaches the phone as a failed stream. This host adds three
// cases of its own: a service the machine lacks, a window too large to capture, and a failure
// described in words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace skarvo {

class SpikeError : public std::runtime_error {
public:
    enum class Kind {
        encoder,         // no video compression session could be made; carries the status
        audioEncoder,    // the Opus encoder could not be set up; carries the status
        windowGone,      // the window is not there (any more), or no capture runs
        soundSourceGone, // the display or the app to capture sound from is not there
        unavailable,     // this host has no capture or window service
        tooLarge,        // the window has more pixels than are read at once; carries the window
        failed,          // the capture failed to start or run, for a reason given in words
    };

    static SpikeError encoder(std::int32_t status) {
        return {Kind::encoder, status, "video encoder failed (" + std::to_string(status) + ")"};
    }
    static SpikeError audioEncoder(std::int32_t status) {
        return {Kind::audioEncoder, status, "audio encoder failed (" + std::to_string(status) + ")"};
    }
    // The window number, when known, is kept for diagnostics; the text stays the same.
    static SpikeError windowGone(std::optional<std::uint32_t> windowID = std::nullopt) {
        return {Kind::windowGone, windowID, "window gone"};
    }
    static SpikeError soundSourceGone() { return {Kind::soundSourceGone, std::nullopt, "sound source gone"}; }
    static SpikeError unavailable(const std::string& what) {
        return {Kind::unavailable, std::nullopt, what + " is not available on this host"};
    }
    // A window of `width` × `height` pixels, more than `limitBytes` of them read at once.
    static SpikeError tooLarge(std::uint32_t windowID, std::int64_t width, std::int64_t height, std::size_t limitBytes) {
        return {Kind::tooLarge, windowID,
                "window " + std::to_string(windowID) + " is " + std::to_string(width) + " × " + std::to_string(height) +
                    " pixels, more than can be captured (" + std::to_string(limitBytes >> 20) + " MiB a picture)"};
    }
    static SpikeError failed(const std::string& detail) { return {Kind::failed, std::nullopt, detail}; }

    Kind kind() const noexcept { return kind_; }
    // The status of `encoder` and `audioEncoder`, the window of `tooLarge`, and of `windowGone`
    // when known.
    std::optional<std::int64_t> value() const noexcept { return value_; }

    bool operator==(const SpikeError& other) const noexcept { return kind_ == other.kind_ && value_ == other.value_; }

private:
    SpikeError(Kind kind, std::optional<std::int64_t> value, const std::string& message)
        : std::runtime_error(message), kind_(kind), value_(value) {}
    Kind kind_;
    std::optional<std::int64_t> value_;
};

} // namespace skarvo
