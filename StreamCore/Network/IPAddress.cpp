// IPAddress.cpp
#include "StreamCore/Network/IPAddress.hpp"

#include "StreamCore/Json/JsonIn.hpp"
#include "StreamCore/Json/JsonOut.hpp"

#include <algorithm>
#include <vector>

namespace skarvo {
namespace {

// Longest IPv6 text: eight four-digit groups or six groups with a dotted IPv4 tail.
constexpr std::size_t kMaxIPv6TextLength = 45;

// The pieces are views into the text, so the text must outlive them. There is always at least one
// piece: empty text gives one empty piece, and a leading or trailing separator gives an empty
// piece that the callers can reject.
std::vector<std::string_view> splitKeepingEmpty(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t found = text.find(separator, start);
        if (found == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, found - start));
        // The search resumes after the whole separator, so "1:::2" cut at "::" gives "1" and ":2",
        // and the stray colon later shows up as an empty group.
        start = found + separator.size();
    }
}

std::optional<Bytes> ipv4Bytes(std::string_view text) {
    const auto pieces = splitKeepingEmpty(text, ".");
    // Exactly four pieces also rules out a trailing dot, since "1.2.3.4." splits into five.
    if (pieces.size() != 4)
        return std::nullopt;
    Bytes bytes;
    for (std::string_view piece : pieces) {
        // At most three digits keeps the value at 999 or below, so it cannot overflow before the
        // check against 255.
        if (piece.empty() || piece.size() > 3)
            return std::nullopt;
        // A lone "0" passes but "010" does not, because some parsers read a leading zero as octal
        // and would see 8 instead of 10.
        if (piece.size() > 1 && piece.front() == '0')
            return std::nullopt;
        unsigned value = 0;
        for (char c : piece) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

std::optional<unsigned> hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

// The groups of one side of "::", as bytes; an empty side is no groups.
std::optional<Bytes> parseGroups(std::string_view half, bool allowIPv4Tail) {
    Bytes bytes;
    if (half.empty())
        return bytes;
    const auto pieces = splitKeepingEmpty(half, ":");
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        if (allowIPv4Tail && i + 1 == pieces.size() && piece.find('.') != std::string_view::npos) {
            const auto tail = ipv4Bytes(piece);
            if (!tail)
                return std::nullopt;
            bytes.insert(bytes.end(), tail->begin(), tail->end());
            continue;
        }
        // An empty piece here comes from a stray single colon, as in "1:". Four hex digits at most
        // keep the value within the two bytes stored below.
        if (piece.empty() || piece.size() > 4)
            return std::nullopt;
        unsigned value = 0;
        for (char c : piece) {
            const auto digit = hexDigit(c);
            if (!digit)
                return std::nullopt;
            value = value * 16 + *digit;
        }
        // High byte first gives network order, so "1f" becomes 0x00, 0x1f.
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        bytes.push_back(static_cast<std::uint8_t>(value & 0xff));
    }
    return bytes;
}

std::optional<Bytes> ipv6Bytes(std::string_view text) {
    if (text.find(':') == std::string_view::npos || text.size() > kMaxIPv6TextLength)
        return std::nullopt;
    const auto halves = splitKeepingEmpty(text, "::");
    // With a second "::" there would be no telling how many zero groups each one stands for.
    if (halves.size() > 2)
        return std::nullopt;
    if (halves.size() == 1) {
        auto bytes = parseGroups(halves[0], true);
        // Without "::" the text must spell out all 16 bytes, either as eight groups or as six
        // groups and a dotted tail (12 + 4).
        if (!bytes || bytes->size() != IPAddress::kIPv6Size)
            return std::nullopt;
        return bytes;
    }
    // A dotted part is the last four bytes of an address, so it is refused before "::" and allowed
    // after it.
    const auto head = parseGroups(halves[0], false);
    const auto tail = parseGroups(halves[1], true);
    // "::" must stand for at least one zero group.
    if (!head || !tail || head->size() + tail->size() > IPAddress::kIPv6Size - 2)
        return std::nullopt;
    Bytes bytes = *head;
    // Zeros fill the gap between the halves: "fe80::1" has two bytes on each side, so the head
    // grows to 14 and the tail completes 16. The size check above ensures this never cuts into the
    // head.
    bytes.resize(IPAddress::kIPv6Size - tail->size(), 0);
    bytes.insert(bytes.end(), tail->begin(), tail->end());
    return bytes;
}

std::string dotted(const std::uint8_t* four) {
    return std::to_string(four[0]) + "." + std::to_string(four[1]) + "." + std::to_string(four[2]) + "." +
           std::to_string(four[3]);
}

// Skips leading zeros but always writes the last digit, so 0x0db8 gives "db8" and 0 gives "0".
std::string hexGroup(unsigned group) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const unsigned digit = (group >> shift) & 0xf;
        if (digit == 0 && !started && shift > 0)
            continue;
        started = true;
        out.push_back(kDigits[digit]);
    }
    return out;
}

// A count of zero gives an empty string, which lets description() place "::" at the very start or
// end.
std::string joinGroups(const unsigned* groups, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            out.push_back(':');
        out += hexGroup(groups[i]);
    }
    return out;
}

// The size test comes first because the later tests index bytes that an IPv4 address does not
// have.
bool isIPv4Mapped(const Bytes& bytes) {
    return bytes.size() == IPAddress::kIPv6Size &&
           std::all_of(bytes.begin(), bytes.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
           bytes[10] == 0xff && bytes[11] == 0xff;
}

} // namespace

std::optional<IPAddress> IPAddress::fromBytes(ByteView bytes) {
    // The range tests index the bytes after checking only for IPv4, so they depend on no other
    // length ever getting in.
    if (bytes.size() != kIPv4Size && bytes.size() != kIPv6Size)
        return std::nullopt;
    return IPAddress(Bytes(bytes.begin(), bytes.end()));
}

std::optional<IPAddress> IPAddress::parse(std::string_view text) {
    // The two forms cannot overlap, as IPv6 text needs a colon and the IPv4 reader refuses one, so
    // the order does not affect the result.
    if (auto address = parseIPv4(text))
        return address;
    return parseIPv6(text);
}

std::optional<IPAddress> IPAddress::parseIPv4(std::string_view text) {
    if (auto bytes = ipv4Bytes(text))
        return IPAddress(std::move(*bytes));
    return std::nullopt;
}

std::optional<IPAddress> IPAddress::parseIPv6(std::string_view text) {
    if (auto bytes = ipv6Bytes(text))
        return IPAddress(std::move(*bytes));
    return std::nullopt;
}

std::string IPAddress::description() const {
    if (isIPv4())
        return dotted(bytes_.data());
    if (isIPv4Mapped(bytes_))
        return "::ffff:" + dotted(bytes_.data() + 12);

    unsigned groups[8];
    for (std::size_t i = 0; i < 8; ++i)
        groups[i] = (static_cast<unsigned>(bytes_[2 * i]) << 8) | bytes_[2 * i + 1];

    // The first of the longest runs of zero groups, and only a run of two or more.
    std::size_t bestStart = 0;
    std::size_t bestLength = 0;
    // The loop header has no step because the body moves on by itself, by one group or past a
    // whole run of zeros.
    for (std::size_t i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && groups[end] == 0)
            ++end;
        // Strictly greater keeps the earlier of two equal runs: 2001:db8:0:0:1:0:0:1 prints as
        // "2001:db8::1:0:0:1".
        if (end - i > bestLength) {
            bestStart = i;
            bestLength = end - i;
        }
        i = end;
    }
    if (bestLength < 2)
        return joinGroups(groups, 8);
    // For fe80::1 the run starts at 1 and is 6 long, leaving one group on each side. An all-zero
    // address leaves none on either side and prints "::".
    return joinGroups(groups, bestStart) + "::" +
           joinGroups(groups + bestStart + bestLength, 8 - bestStart - bestLength);
}

bool IPAddress::isLoopback() const {
    if (isIPv4())
        return bytes_[0] == 127;
    return std::all_of(bytes_.begin(), bytes_.end() - 1, [](std::uint8_t b) { return b == 0; }) && bytes_[15] == 1;
}

bool IPAddress::isUnspecified() const {
    return std::all_of(bytes_.begin(), bytes_.end(), [](std::uint8_t b) { return b == 0; });
}

bool IPAddress::isLinkLocal() const {
    if (isIPv4())
        return bytes_[0] == 169 && bytes_[1] == 254;
    // The mask keeps the top two bits of the second byte, so fe80 to febf match and fec0 does not
    // (fe80::/10).
    return bytes_[0] == 0xfe && (bytes_[1] & 0xc0) == 0x80;
}

bool IPAddress::isMulticast() const {
    if (isIPv4())
        return bytes_[0] >= 224 && bytes_[0] <= 239;
    return bytes_[0] == 0xff;
}

bool IPAddress::isPrivateIPv4() const {
    if (!isIPv4())
        return false;
    return bytes_[0] == 10 || (bytes_[0] == 172 && bytes_[1] >= 16 && bytes_[1] <= 31) ||
           (bytes_[0] == 192 && bytes_[1] == 168);
}

bool IPAddress::isSharedIPv4() const { return isIPv4() && bytes_[0] == 100 && bytes_[1] >= 64 && bytes_[1] <= 127; }

bool IPAddress::isUniqueLocalIPv6() const { return !isIPv4() && (bytes_[0] == 0xfc || bytes_[0] == 0xfd); }

// First bytes 0x20 to 0x3f are exactly 2000::/3.
bool IPAddress::isGlobalUnicastIPv6() const { return !isIPv4() && bytes_[0] >= 0x20 && bytes_[0] <= 0x3f; }

// Works by exclusion: whatever no test below rejects counts as public, so a newly reserved range
// needs its own test here.
bool IPAddress::isPublicIPv4() const {
    if (!isIPv4())
        return false;
    if (bytes_[0] == 0 || isLoopback() || isLinkLocal() || isMulticast() || isPrivateIPv4())
        return false;
    if (bytes_[0] == 100 && isSharedIPv4())
        return false;
    if (bytes_[0] >= 240)
        return false;
    if (bytes_[0] == 198 && (bytes_[1] == 18 || bytes_[1] == 19))
        return false;
    if (bytes_[0] == 192 && bytes_[1] == 0 && bytes_[2] == 0)
        return false;
    return true;
}

void toJson(JsonOut& out, const IPAddress& value) { out.set(value.description()); }

void fromJson(const JsonIn& in, IPAddress& value) {
    const auto text = in.as<std::string>();
    auto parsed = IPAddress::parse(text);
    // The line after this dereferences the result unconditionally, so it relies on fail() not
    // returning.
    if (!parsed)
        in.fail(DecodingError::Category::DataCorrupted, "not an IP address: " + text);
    value = std::move(*parsed);
}

} // namespace skarvo

std::size_t std::hash<skarvo::IPAddress>::operator()(const skarvo::IPAddress& address) const noexcept {
    // FNV-1a over the count and the bytes.
    std::size_t hash = 1469598103934665603ull;
    auto feed = [&](std::size_t value) {
        hash ^= value;
        hash *= 1099511628211ull;
    };
    feed(address.bytes().size());
    for (std::uint8_t b : address.bytes())
        feed(b);
    return hash;
}
