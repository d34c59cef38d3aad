// TypedAddress.cpp
#include "tools/skarvo-phone/TypedAddress.hpp"

namespace skarvo {

// Splits a typed address into host and port text and leaves the checks to ManualAddress, whose
// refusals the other function words for the user. "[::1]:80" is cut after the bracket into "[::1]"
// and "80". Without brackets a port is split off only at a single colon, so "::1" stays whole with
// an empty port.
ManualAddress parseTypedAddress(std::string_view text) {
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close != std::string_view::npos && close + 1 < text.size() && text[close + 1] == ':')
            return ManualAddress(text.substr(0, close + 1), text.substr(close + 2));
        // Brackets followed by anything but ":" go on uncut, so stray text reaches ManualAddress
        // as part of the host.
        return ManualAddress(text, "");
    }
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos)
        return ManualAddress(text.substr(0, colon), text.substr(colon + 1));
    return ManualAddress(text, "");
}

std::string describeProblem(ManualAddress::Problem problem) {
    switch (problem) {
    case ManualAddress::Problem::emptyHost:
        return "no host was given";
    case ManualAddress::Problem::invalidHost:
        return "the host is neither a dialable IP address nor a host name";
    case ManualAddress::Problem::invalidPort:
        return "the port is not a number from 1 to 65535";
    }
    return "the address cannot be used";
}

} // namespace skarvo
