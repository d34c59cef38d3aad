// SpikeError.hpp
//
// The error of capture and window operations. Sessions tell only one case apart, a window that
// no longer exists (the phone is told `windowGone`); every other failure reaches the phone as
// a failed stream.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace skarvo {

class SpikeError : public std::runtime_error {
public:
    enum class Kind {
        windowGone,  // the window is not there (any more), or no capture runs
        unavailable, // this host has no capture or window service
        failed,      // the capture or encoder failed to start or run
    };

    static SpikeError windowGone(std::uint32_t windowID) {
        return {Kind::windowGone, "window " + std::to_string(windowID) + " is gone"};
    }
    static SpikeError unavailable(const std::string& what) {
        return {Kind::unavailable, what + " is not available on this host"};
    }
    static SpikeError failed(const std::string& detail) { return {Kind::failed, detail}; }

    Kind kind() const noexcept { return kind_; }
    bool operator==(const SpikeError& other) const noexcept { return kind_ == other.kind_; }

private:
    SpikeError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

} // namespace skarvo
