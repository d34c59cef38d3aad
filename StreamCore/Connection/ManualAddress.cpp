// ManualAddress.cpp
#include "StreamCore/Connection/ManualAddress.hpp"

#include "StreamCore/Network/IPAddress.hpp"
#include "StreamCore/Text/UnicodeText.hpp"

#include <algorithm>
#include <vector>

namespace skarvo {
namespace {

// Turns the two typed texts into stored values, or throws at the first one that fails. The
// constructor runs checkedHost() and then checkedPort(), and each trims white space before it
// looks at the text. A host is tried as IPv4, then as IPv6, and only text that is neither gets
// judged as a dotted name by isHostName(). No name is looked up here.
constexpr std::size_t kMaxHostNameBytes = 253;
constexpr std::size_t kMaxLabelBytes = 63;

std::string trimmed(std::string_view text) { return UnicodeText::trimmingScalars(text, UnicodeText::isWhitespace); }

// Errors never repeat more of the typed text than a short prefix.
std::string shown(std::string_view text) {
    constexpr std::size_t kMaxShown = 64;
    return "\"" + std::string(text.substr(0, kMaxShown)) + (text.size() > kMaxShown ? "...\"" : "\"");
}

// Plain ASCII ranges keep the answer independent of the locale, and the bytes of non-ASCII letters
// fail.
bool isLabelByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool isHostName(std::string_view name) {
    if (name.size() > kMaxHostNameBytes)
        return false;
    std::vector<std::string_view> labels;
    std::size_t start = 0;
    // Empty pieces are kept: "a..b" splits into "a", "" and "b", and the empty label is then
    // refused. At least one label is pushed even for an empty name, which labels.back() below
    // relies on.
    for (;;) {
        const std::size_t dot = name.find('.', start);
        labels.push_back(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    for (std::string_view label : labels) {
        if (label.empty() || label.size() > kMaxLabelBytes || !std::all_of(label.begin(), label.end(), isLabelByte) ||
            label.front() == '-' || label.back() == '-')
            return false;
    }
    // A last label of digits only would make a malformed IPv4 address (10.0.0.300) a name.
    const std::string_view last = labels.back();
    return !std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string checkedHost(std::string_view typed) {
    std::string host = trimmed(typed);
    // The size test has to come first, since front() and back() need a non-empty string. "[::1]"
    // becomes "::1".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // One trailing dot is dropped, so "mac.local." and "mac.local" are stored alike. "mac.." keeps
    // a dot and fails later on its empty last label.
    if (!host.empty() && host.back() == '.' && host.find(':') == std::string::npos)
        host.pop_back();
    if (host.empty())
        throw ManualAddress::Error(ManualAddress::Problem::emptyHost, "no host was given");

    std::optional<IPAddress> address = IPAddress::parseIPv4(host);
    if (!address)
        address = IPAddress::parseIPv6(host);
    if (address) {
        if (address->isUnspecified())
            throw ManualAddress::Error(ManualAddress::Problem::invalidHost,
                                       "the host " + shown(host) + " is the unspecified address");
        if (address->isIPv4() ? (address->bytes()[0] >= 224 && address->bytes()[0] <= 239) : address->bytes()[0] == 0xff)
            throw ManualAddress::Error(ManualAddress::Problem::invalidHost,
                                       "the host " + shown(host) + " is a multicast address");
        return address->description();
    }
    if (!isHostName(host))
        throw ManualAddress::Error(ManualAddress::Problem::invalidHost,
                                   "the host " + shown(host) + " is neither an IP address nor a host name");
    std::transform(host.begin(), host.end(), host.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return host;
}

std::optional<std::uint16_t> checkedPort(std::string_view typed) {
    const std::string text = trimmed(typed);
    // Blank text means that no port was chosen, which is not an error.
    if (text.empty())
        return std::nullopt;
    std::string_view digits = text;
    // One leading plus is accepted: "+80" gives 80, while "+" alone leaves no digits and fails.
    if (digits.front() == '+')
        digits.remove_prefix(1);
    const auto fail = [&] {
        return ManualAddress::Error(ManualAddress::Problem::invalidPort,
                                    "the port " + shown(text) + " is not a number from 1 to 65535");
    };
    if (digits.empty())
        throw fail();
    unsigned long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            throw fail();
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // Testing after each digit keeps value at 655359 or less, so it cannot overflow however
        // long the text is. Leading zeros pass: "00080" gives 80.
        if (value > 65535)
            throw fail();
    }
    if (value == 0)
        throw fail();
    return static_cast<std::uint16_t>(value);
}

} // namespace

// Members are initialised in the order of their declaration, so host_ has to stay declared before
// port_ for a bad host to be reported first.
ManualAddress::ManualAddress(std::string_view hostText, std::string_view portText)
    : host_(checkedHost(hostText)), port_(checkedPort(portText)) {}

} // namespace skarvo
