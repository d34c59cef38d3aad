// PlatformError.hpp
//
// The error of the platform layer: a system service the host relies on could not be reached or
// set up. Carries what failed and, for failed system calls, the errno value.
#pragma once

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace skarvo {

class PlatformError : public std::runtime_error {
public:
    enum class Kind {
        Unavailable, // the service is not there (no display, no daemon, no bus)
        SystemCall,  // a system call failed; `code` holds errno
    };

    static PlatformError unavailable(const std::string& what) {
        return {Kind::Unavailable, std::nullopt, what};
    }

    // `what` names the step, e.g. "netlink socket"; the message adds the system's text for `code`.
    static PlatformError systemCall(const std::string& what, int code) {
        return {Kind::SystemCall, code, what + ": " + std::strerror(code) + " (errno " + std::to_string(code) + ")"};
    }

    Kind kind() const noexcept { return kind_; }
    std::optional<int> code() const noexcept { return code_; }

    bool operator==(const PlatformError& other) const { return kind_ == other.kind_ && code_ == other.code_; }

private:
    PlatformError(Kind kind, std::optional<int> code, const std::string& message)
        : std::runtime_error(message), kind_(kind), code_(code) {}

    Kind kind_;
    std::optional<int> code_;
};

} // namespace skarvo
