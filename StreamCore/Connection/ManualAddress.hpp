// ManualAddress.hpp
//
// An address the user typed for a host, checked and brought into the form the address memory
// keeps: an IP address in its canonical text, or a lower-case host name, and an optional port.
// Only unicast addresses a phone could dial pass; the unspecified and multicast ones do not.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace skarvo {

class ManualAddress {
public:
    enum class Problem { emptyHost, invalidHost, invalidPort };

    class Error : public std::runtime_error {
    public:
        Error(Problem problem, const std::string& message) : std::runtime_error(message), problem_(problem) {}
        Problem problem() const noexcept { return problem_; }

    private:
        Problem problem_;
    };

    // Checks the typed host, then the typed port (empty: the host's own port). Throws Error
    // with the first problem found; a bad host is reported even when the port is bad too.
    ManualAddress(std::string_view hostText, std::string_view portText);

    const std::string& host() const noexcept { return host_; }
    const std::optional<std::uint16_t>& port() const noexcept { return port_; }

    bool operator==(const ManualAddress&) const = default;

private:
    std::string host_;
    std::optional<std::uint16_t> port_;
};

} // namespace skarvo
