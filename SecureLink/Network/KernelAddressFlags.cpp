// KernelAddressFlags.cpp
#include "SecureLink/Network/KernelAddressFlags.hpp"

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace skarvo {
namespace {

// Collects the kernel's IPv6 addresses with their flag bits and answers lookups by interface and
// address. On the netlink path, readFromNetlink sends one dump request and hands each received
// datagram to parseNetlinkDump, which passes address messages to parseNewAddress and appends the
// results to one shared vector until the dump ends or fails. On the /proc path, fromProcText
// builds the same entries from text lines. The raw kernel bits are stored, and flagsOf translates
// them through toIPv6Flags at lookup.
static_assert(KernelAddressFlags::kTemporary == IFA_F_TEMPORARY);
// These asserts tie the header's literal bits to the kernel's macros, so a mismatch stops the
// build instead of mislabelling addresses.
static_assert(KernelAddressFlags::kDadFailed == IFA_F_DADFAILED);
static_assert(KernelAddressFlags::kDeprecated == IFA_F_DEPRECATED);
static_assert(KernelAddressFlags::kTentative == IFA_F_TENTATIVE);
static_assert(KernelAddressFlags::kStablePrivacy == IFA_F_STABLE_PRIVACY);

// Copies the bytes out because a position in a byte buffer need not be aligned for T. There is no
// bounds check here: callers must first make sure that offset + sizeof(T) fits.
template <class T> T readStruct(ByteView bytes, std::size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Rounds up to the four-byte boundary on which netlink messages and attributes start: 5 gives 8,
// and 8 stays 8.
constexpr std::size_t align4(std::size_t length) { return (length + 3) & ~std::size_t{3}; }

std::optional<std::uint32_t> parseHex(std::string_view text) {
    // Eight digits fill 32 bits exactly, so the multiplication below cannot overflow. Signs and a
    // 0x prefix are refused as non-digits; "80" gives 8 * 16 + 0 = 128.
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

// One RTM_NEWADDR body: the ifaddrmsg and its attributes.
std::optional<KernelAddressFlags::Entry> parseNewAddress(
    ByteView body, const std::function<std::optional<std::string>(std::uint32_t)>& nameOfIndex) {
    if (body.size() < sizeof(ifaddrmsg))
        return std::nullopt;
    const auto header = readStruct<ifaddrmsg>(body, 0);
    if (header.ifa_family != AF_INET6)
        return std::nullopt;
    // Stays in force when no IFA_FLAGS attribute follows; a bit such as 0x800 cannot appear in
    // this one-byte field.
    std::uint32_t flags = header.ifa_flags;
    std::optional<IPAddress> local;
    std::optional<IPAddress> address;
    for (std::size_t at = align4(sizeof(ifaddrmsg)); at + sizeof(rtattr) <= body.size();) {
        const auto attribute = readStruct<rtattr>(body, at);
        // rta_len counts the attribute's own four-byte header, so a smaller value is malformed,
        // and zero would keep the loop in place. Breaking off keeps the attributes already read.
        // An IPv6 address has rta_len 20, which leaves a payload of 16.
        if (attribute.rta_len < sizeof(rtattr) || at + attribute.rta_len > body.size())
            break;
        const ByteView payload = body.subspan(at + sizeof(rtattr), attribute.rta_len - sizeof(rtattr));
        switch (attribute.rta_type) {
        case IFA_FLAGS:
            // The full set; the header's byte holds only the low eight bits.
            if (payload.size() >= sizeof(std::uint32_t))
                flags = readStruct<std::uint32_t>(payload, 0);
            break;
        case IFA_LOCAL:
            local = IPAddress::fromBytes(payload);
            break;
        case IFA_ADDRESS:
            address = IPAddress::fromBytes(payload);
            break;
        default:
            break;
        }
        at += align4(attribute.rta_len);
    }
    // On a point-to-point link IFA_ADDRESS is the far end and IFA_LOCAL our own address.
    const std::optional<IPAddress> own = local ? local : address;
    if (!own || own->isIPv4())
        return std::nullopt;
    // The name is looked up last, so messages already rejected cost no lookup.
    auto name = nameOfIndex(header.ifa_index);
    if (!name)
        return std::nullopt;
    return KernelAddressFlags::Entry{std::move(*name), *own, flags};
}

// Owns one descriptor, so every early return in readFromNetlink closes the socket. Copying is
// deleted because two owners would close the same number twice; a negative value means there is
// nothing to close.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Any failure drops the entries gathered so far and returns nothing, so read() turns to /proc
// instead of using a partial list.
std::optional<std::vector<KernelAddressFlags::Entry>> readFromNetlink() {
    FileDescriptor socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (socket.get() < 0)
        return std::nullopt;
    // The kernel answers a dump at once; the timeout only keeps a broken socket from hanging
    // the caller, which may be the server's executor.
    const timeval timeout{1, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));

    constexpr std::uint32_t kSequence = 1;
    // The two structs lie back to back without padding, 16 + 8 = 24 bytes, so the whole object can
    // be sent as one message with nlmsg_len 24.
    struct {
        nlmsghdr header;
        ifaddrmsg body;
    } request{};
    request.header.nlmsg_len = sizeof(request);
    request.header.nlmsg_type = RTM_GETADDR;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = kSequence;
    request.body.ifa_family = AF_INET6;
    // The zeroed nl_pid addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.get(), &request, sizeof(request), 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof(kernel)) != static_cast<ssize_t>(sizeof(request)))
        return std::nullopt;

    // Remembers failed lookups too, so each index is resolved at most once per dump however many
    // addresses it has.
    std::map<std::uint32_t, std::optional<std::string>> names;
    auto nameOfIndex = [&](std::uint32_t index) -> std::optional<std::string> {
        auto found = names.find(index);
        if (found != names.end())
            return found->second;
        char buffer[IF_NAMESIZE] = {};
        std::optional<std::string> name;
        if (::if_indextoname(index, buffer))
            name = std::string(buffer);
        names.emplace(index, name);
        return name;
    };

    std::vector<KernelAddressFlags::Entry> entries;
    std::vector<std::uint8_t> buffer(64 * 1024);
    // A dump of even thousands of addresses takes a handful of reads; the bound keeps a
    // misbehaving peer from looping forever.
    for (int reads = 0; reads < 4096; ++reads) {
        sockaddr_nl sender{};
        socklen_t senderLength = sizeof(sender);
        // MSG_TRUNC makes the call return the datagram's real length even when it exceeds the
        // buffer. A 70000-byte datagram is thus seen to exceed 65536 and fails the read, instead
        // of being parsed with its tail cut off.
        const ssize_t received = ::recvfrom(socket.get(), buffer.data(), buffer.size(), MSG_TRUNC,
                                            reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (received <= 0 || static_cast<std::size_t>(received) > buffer.size())
            return std::nullopt;
        // Only the kernel (port 0) answers a dump; another process could write to our port.
        if (sender.nl_pid != 0)
            continue;
        const auto progress = KernelAddressFlags::parseNetlinkDump(
            ByteView(buffer.data(), static_cast<std::size_t>(received)), kSequence, nameOfIndex, entries);
        if (progress.failed)
            return std::nullopt;
        if (progress.done)
            return entries;
    }
    // Running out of reads without the end marker counts as failure; datagrams skipped for their
    // sender use up reads too.
    return std::nullopt;
}

std::optional<std::string> readProcText() {
    std::ifstream file("/proc/net/if_inet6");
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

KernelAddressFlags KernelAddressFlags::read() {
    // A successful dump wins even when it lists no addresses; only a failed one leads to /proc.
    if (auto flags = readNetlink())
        return std::move(*flags);
    return readProcFile().value_or(KernelAddressFlags{});
}

std::optional<KernelAddressFlags> KernelAddressFlags::readNetlink() {
    auto entries = readFromNetlink();
    if (!entries)
        return std::nullopt;
    return KernelAddressFlags(std::move(*entries));
}

// Returns nothing only when the file cannot be opened. Text without a usable line gives an empty
// object instead.
std::optional<KernelAddressFlags> KernelAddressFlags::readProcFile() {
    const auto text = readProcText();
    if (!text)
        return std::nullopt;
    return fromProcText(*text);
}

KernelAddressFlags KernelAddressFlags::fromProcText(std::string_view text) {
    std::vector<Entry> entries;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string hexAddress, index, prefixLength, scope, flags, name, extra;
        // Demands exactly six fields; a seventh rejects the line.
        if (!(fields >> hexAddress >> index >> prefixLength >> scope >> flags >> name) || (fields >> extra))
            continue;
        // Index, prefix length and scope are parsed only to validate the line; their values are
        // not kept.
        if (hexAddress.size() != 2 * IPAddress::kIPv6Size || !parseHex(index) || !parseHex(prefixLength) ||
            !parseHex(scope))
            continue;
        const auto flagBits = parseHex(flags);
        if (!flagBits)
            continue;
        Bytes bytes;
        // Each pair of digits becomes one byte, so "fe" gives 254. A bad pair ends the loop with
        // too few bytes, and the line is then skipped only if fromBytes refuses them or yields an
        // IPv4 address.
        for (std::size_t i = 0; i < hexAddress.size(); i += 2) {
            const auto byte = parseHex(std::string_view(hexAddress).substr(i, 2));
            if (!byte)
                break;
            bytes.push_back(static_cast<std::uint8_t>(*byte));
        }
        const auto address = IPAddress::fromBytes(bytes);
        if (!address || address->isIPv4())
            continue;
        entries.push_back(Entry{name, *address, *flagBits});
    }
    return KernelAddressFlags(std::move(entries));
}

// Walks the messages of one datagram. With neither progress flag set, the caller must read on.
// Entries appended before a failure stay in the vector, so the caller has to discard them.
KernelAddressFlags::DumpProgress KernelAddressFlags::parseNetlinkDump(
    ByteView messages, std::uint32_t sequence,
    const std::function<std::optional<std::string>(std::uint32_t)>& nameOfIndex, std::vector<Entry>& entries) {
    DumpProgress progress;
    for (std::size_t at = 0; at + sizeof(nlmsghdr) <= messages.size();) {
        const auto header = readStruct<nlmsghdr>(messages, at);
        // nlmsg_len includes its own 16-byte header; a zero length would otherwise never advance
        // the loop.
        if (header.nlmsg_len < sizeof(nlmsghdr) || at + header.nlmsg_len > messages.size()) {
            progress.failed = true;
            return progress;
        }
        // Messages with another sequence number do not belong to this request and are stepped
        // over.
        if (header.nlmsg_seq == sequence) {
            switch (header.nlmsg_type) {
            case NLMSG_DONE:
                progress.done = true;
                return progress;
            case NLMSG_ERROR:
                progress.failed = true;
                return progress;
            case RTM_NEWADDR: {
                // The length check above keeps this subtraction from wrapping: nlmsg_len 72 leaves
                // a body of 56 bytes.
                const ByteView body = messages.subspan(at + align4(sizeof(nlmsghdr)),
                                                       header.nlmsg_len - align4(sizeof(nlmsghdr)));
                // A message that yields no entry is dropped without failing the dump.
                if (auto entry = parseNewAddress(body, nameOfIndex))
                    entries.push_back(std::move(*entry));
                break;
            }
            default:
                break;
            }
        }
        at += align4(header.nlmsg_len);
    }
    return progress;
}

// Bits are tested independently, so 0x48 gives both tentative and duplicated. Bits not tested here
// are dropped.
InterfaceIPv6Flags KernelAddressFlags::toIPv6Flags(std::uint32_t kernelFlags) {
    InterfaceIPv6Flags flags;
    if (kernelFlags & kTentative)
        flags |= InterfaceIPv6Flags::tentative;
    if (kernelFlags & kDadFailed)
        flags |= InterfaceIPv6Flags::duplicated;
    if (kernelFlags & kDeprecated)
        flags |= InterfaceIPv6Flags::deprecated;
    if (kernelFlags & kTemporary)
        flags |= InterfaceIPv6Flags::temporary;
    if (kernelFlags & kStablePrivacy)
        flags |= InterfaceIPv6Flags::secured;
    return flags;
}

// Both parts must match, since the same link-local address may exist on several interfaces. The
// first match wins, and a listed address without mapped bits gives an empty set, not nothing.
std::optional<InterfaceIPv6Flags> KernelAddressFlags::flagsOf(std::string_view interface, const IPAddress& address) const {
    for (const Entry& entry : entries_)
        if (entry.interface == interface && entry.address == address)
            return toIPv6Flags(entry.flags);
    return std::nullopt;
}

} // namespace skarvo
