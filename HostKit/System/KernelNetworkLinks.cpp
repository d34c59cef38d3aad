// KernelNetworkLinks.cpp
//
// nl80211 is asked over a generic netlink socket of our own: resolve the family's id by name,
// then dump its interfaces. Both answers are short, so a failure anywhere on that path only
// means no interface is known to run Wi-Fi Direct. A route is asked for over an rtnetlink
// socket of our own, with the same bound on the wait.
#include "HostKit/System/KernelNetworkLinks.hpp"

#include "HostKit/System/FileDescriptor.hpp"

#include <ifaddrs.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace skarvo {
namespace {

// Size of the buffer each answer datagram is received into. The receive call passes no flag that
// would report a longer datagram, so what does not fit is cut off and the parsers see only its
// beginning.
constexpr std::size_t kLinkReplyBytes = 64 * 1024;

// Calls `onAttribute(type, payload)` for each attribute laid out in `bytes`.
template <typename OnAttribute>
void forEachAttribute(ByteView bytes, OnAttribute&& onAttribute) {
    // Fewer than four bytes left cannot hold an attribute header, so such a tail is ignored. The
    // header is copied out because the view may start at any address.
    while (bytes.size() >= NLA_HDRLEN) {
        nlattr attribute{};
        std::memcpy(&attribute, bytes.data(), sizeof attribute);
        // A length under the header size would make the payload length below wrap around, and a
        // length of 0 would never move the loop forward. Either a short or an overlong attribute
        // ends the walk, with the earlier ones already delivered.
        if (attribute.nla_len < NLA_HDRLEN || attribute.nla_len > bytes.size())
            return;
        // The top two bits of the type are flags (nested, network byte order); masking them lets
        // callers compare with the plain attribute constants.
        onAttribute(static_cast<std::uint16_t>(attribute.nla_type & NLA_TYPE_MASK),
                    bytes.subspan(NLA_HDRLEN, attribute.nla_len - NLA_HDRLEN));
        // Attributes start on four-byte boundaries: a length of 6 carries 2 payload bytes and
        // moves on by 8. The last one may come without its padding, and the minimum keeps the step
        // inside the view.
        bytes = bytes.subspan(std::min<std::size_t>(NLA_ALIGN(attribute.nla_len), bytes.size()));
    }
}

// Calls `onMessage(header, attributes)` for each generic netlink message of `family` in
// `messages`, and returns whether the answer is complete (a done or error message came).
template <typename OnMessage>
bool forEachMessage(ByteView messages, std::uint16_t family, OnMessage&& onMessage) {
    bool complete = false;
    while (messages.size() >= NLMSG_HDRLEN) {
        nlmsghdr header{};
        std::memcpy(&header, messages.data(), sizeof header);
        // Returning true rather than false matters to the caller: it makes ask() stop instead of
        // waiting for another datagram.
        if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > messages.size())
            return true; // damaged: nothing more to read in it
        // An error message also ends the answer, and its code is not read. Messages of any other
        // type are skipped. The length test on the family branch asks for 16 + 4 header bytes, so
        // the subtraction for the payload cannot wrap.
        if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR)
            complete = true;
        else if (header.nlmsg_type == family && header.nlmsg_len >= NLMSG_HDRLEN + GENL_HDRLEN)
            onMessage(messages.subspan(NLMSG_HDRLEN + GENL_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN - GENL_HDRLEN));
        messages = messages.subspan(std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), messages.size()));
    }
    return complete;
}

// Reads the value in host byte order, as netlink sends it. A payload shorter than four bytes
// leaves the remaining bytes zero; the callers here check the size first.
std::uint32_t u32Of(ByteView payload) {
    std::uint32_t value = 0;
    std::memcpy(&value, payload.data(), std::min(payload.size(), sizeof value));
    return value;
}

class GenericNetlink {
public:
    // A socket that cannot be made leaves the object usable: ask() then returns false at once. The
    // timeout applies to each receive call, so an answer of several datagrams may take longer than
    // one second in total.
    GenericNetlink() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC)) {
        if (!fd_.isValid())
            return;
        // The kernel answers at once; the bound only keeps a wedged socket from hanging the caller.
        timeval bound{1, 0};
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    }

    // Sends a request of `family` and `command` with one string attribute (or none), and hands
    // each received datagram to `onAnswer` until it says the answer is complete.
    template <typename OnAnswer>
    bool ask(std::uint16_t family, std::uint8_t command, std::uint16_t flags, std::uint16_t attributeType,
             const std::string& attributeText, OnAnswer&& onAnswer) {
        if (!fd_.isValid())
            return false;
        std::vector<std::uint8_t> request(NLMSG_HDRLEN + GENL_HDRLEN);
        if (attributeType != 0) {
            // The terminating zero is part of the string attribute. For "nl80211" that is 4 + 7 +
            // 1 = 12 bytes, already aligned, so the request grows from 20 to 32 bytes.
            const std::size_t attributeLength = NLA_HDRLEN + attributeText.size() + 1;
            const std::size_t at = request.size();
            request.resize(at + NLA_ALIGN(attributeLength));
            const nlattr attribute{static_cast<std::uint16_t>(attributeLength), attributeType};
            std::memcpy(request.data() + at, &attribute, sizeof attribute);
            std::memcpy(request.data() + at + NLA_HDRLEN, attributeText.c_str(), attributeText.size() + 1);
        }
        // Written after the attribute because the length must cover it, padding included, and
        // because the resize may have moved the buffer. The attribute's own length, in contrast,
        // leaves its padding out.
        const nlmsghdr header{static_cast<std::uint32_t>(request.size()), family,
                              static_cast<std::uint16_t>(NLM_F_REQUEST | flags), ++sequence_, 0};
        std::memcpy(request.data(), &header, sizeof header);
        const genlmsghdr generic{command, 1, 0};
        std::memcpy(request.data() + NLMSG_HDRLEN, &generic, sizeof generic);
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd_.get(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&kernel),
                     sizeof kernel) < 0)
            return false;

        std::vector<std::uint8_t> buffer(kLinkReplyBytes);
        for (;;) {
            // A dump can span several datagrams, so this repeats until the handler reports the
            // end. A timeout or error returns false, but whatever the handler collected before
            // that stays with the caller.
            const ssize_t received = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
            if (received < 0 && errno == EINTR)
                continue;
            if (received <= 0)
                return false;
            if (onAnswer(ByteView(buffer.data(), static_cast<std::size_t>(received))))
                return true;
        }
    }

private:
    FileDescriptor fd_;
    std::uint32_t sequence_ = 0;
};

// The kernel hands out this id when the family is registered, so it has to be looked up; only the
// controller's own id is fixed. The result is empty when the kernel does not know the family. A
// successful lookup is a single message with no done message after it, so having the id also
// counts as complete; otherwise ask() would wait out the receive timeout.
std::optional<std::uint16_t> nl80211Family(GenericNetlink& netlink) {
    std::optional<std::uint16_t> family;
    netlink.ask(GENL_ID_CTRL, CTRL_CMD_GETFAMILY, 0, CTRL_ATTR_FAMILY_NAME, NL80211_GENL_NAME, [&](ByteView answer) {
        return forEachMessage(answer, GENL_ID_CTRL, [&](ByteView attributes) {
            forEachAttribute(attributes, [&](std::uint16_t type, ByteView payload) {
                if (type == CTRL_ATTR_FAMILY_ID && payload.size() >= sizeof(std::uint16_t)) {
                    std::uint16_t id = 0;
                    std::memcpy(&id, payload.data(), sizeof id);
                    family = id;
                }
            });
        }) || family.has_value();
    });
    return family;
}

std::vector<unsigned> wifiDirectInterfaces() {
    GenericNetlink netlink;
    const std::optional<std::uint16_t> family = nl80211Family(netlink);
    if (!family)
        return {};
    std::vector<unsigned> indices;
    // Attribute type 0 sends the request without an attribute, so the dump covers all interfaces.
    // Each datagram is walked twice: once for the indices and once, with an empty handler, just to
    // learn whether the dump has ended.
    netlink.ask(*family, NL80211_CMD_GET_INTERFACE, NLM_F_DUMP, 0, {}, [&](ByteView answer) {
        const std::vector<unsigned> found = wifiDirectInterfaceIndices(answer, *family);
        indices.insert(indices.end(), found.begin(), found.end());
        return forEachMessage(answer, *family, [](ByteView) {});
    });
    return indices;
}

// The kernel puts this entry in sysfs for interfaces backed by a cfg80211 wireless device. A path
// that cannot be examined counts as not wireless.
bool isWirelessInterface(const std::string& name) {
    std::error_code ignored;
    return std::filesystem::exists("/sys/class/net/" + name + "/phy80211", ignored);
}

// The output interface of the kernel's route to `destination` from `source`.
std::optional<unsigned> routeInterface(const IPAddress& destination, const IPAddress& source) {
    FileDescriptor fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!fd.isValid())
        return std::nullopt;
    timeval bound{1, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    const bool isIPv4 = destination.isIPv4();
    // The full address length as a prefix, 32 for 4 bytes and 128 for 16, asks about this one
    // host.
    const auto bits = static_cast<unsigned char>(destination.bytes().size() * 8);
    std::vector<std::uint8_t> request(NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(rtmsg)));
    rtmsg route{};
    route.rtm_family = isIPv4 ? AF_INET : AF_INET6;
    route.rtm_dst_len = bits;
    // Appends one attribute with its padding. With 28 header bytes, an IPv4 destination takes the
    // request to 36 bytes and a source to 44. The headers are filled in only after the last call,
    // when the total is known.
    const auto addAttribute = [&](std::uint16_t type, const Bytes& payload) {
        const std::size_t length = NLA_HDRLEN + payload.size();
        const std::size_t at = request.size();
        request.resize(at + NLA_ALIGN(length));
        const nlattr attribute{static_cast<std::uint16_t>(length), type};
        std::memcpy(request.data() + at, &attribute, sizeof attribute);
        std::memcpy(request.data() + at + NLA_HDRLEN, payload.data(), payload.size());
    };
    addAttribute(RTA_DST, destination.bytes());
    // One request carries a single address family, so a source of the other family is left out, as
    // is an unspecified one; the kernel then chooses the route by destination alone.
    if (source.isIPv4() == isIPv4 && !source.isUnspecified()) {
        route.rtm_src_len = bits;
        addAttribute(RTA_SRC, source.bytes());
    }
    // Without the dump flag the kernel answers with one route or an error, which is why a single
    // datagram is read below.
    const nlmsghdr header{static_cast<std::uint32_t>(request.size()), RTM_GETROUTE, NLM_F_REQUEST, 1, 0};
    std::memcpy(request.data(), &header, sizeof header);
    std::memcpy(request.data() + NLMSG_HDRLEN, &route, sizeof route);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.get(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) < 0)
        return std::nullopt;
    std::vector<std::uint8_t> buffer(8 * 1024);
    ssize_t received = 0;
    do
        received = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
    while (received < 0 && errno == EINTR);
    if (received <= 0)
        return std::nullopt;
    ByteView answer(buffer.data(), static_cast<std::size_t>(received));
    const std::size_t attributesAt = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(rtmsg));
    while (answer.size() >= NLMSG_HDRLEN) {
        nlmsghdr message{};
        std::memcpy(&message, answer.data(), sizeof message);
        if (message.nlmsg_len < NLMSG_HDRLEN || message.nlmsg_len > answer.size())
            return std::nullopt;
        // When there is no route, the answer is an error message; it is passed over and the
        // function ends without a value. The first route message decides, even if it names no
        // output interface.
        if (message.nlmsg_type == RTM_NEWROUTE && message.nlmsg_len >= attributesAt) {
            std::optional<unsigned> output;
            forEachAttribute(answer.subspan(attributesAt, message.nlmsg_len - attributesAt),
                             [&](std::uint16_t type, ByteView payload) {
                                 if (type == RTA_OIF && payload.size() >= sizeof(std::uint32_t))
                                     output = u32Of(payload);
                             });
            return output;
        }
        answer = answer.subspan(std::min<std::size_t>(NLMSG_ALIGN(message.nlmsg_len), answer.size()));
    }
    return std::nullopt;
}

} // namespace

// A nonzero scope already is the interface index, as with an IPv6 link-local peer, so the kernel
// is asked for a route only without one. The result is empty when no index is found or the
// interface has disappeared by the time its name is looked up.
std::optional<std::string> arrivalInterface(const IPAddress& local, const IPAddress& peer, unsigned peerScope) {
    const std::optional<unsigned> index = peerScope != 0 ? std::optional<unsigned>(peerScope) : routeInterface(peer, local);
    char name[IF_NAMESIZE] = {};
    if (!index || *index == 0 || !::if_indextoname(*index, name))
        return std::nullopt;
    return std::string(name);
}

std::vector<unsigned> wifiDirectInterfaceIndices(ByteView messages, std::uint16_t family) {
    std::vector<unsigned> indices;
    forEachMessage(messages, family, [&](ByteView attributes) {
        std::optional<std::uint32_t> index;
        std::optional<std::uint32_t> type;
        forEachAttribute(attributes, [&](std::uint16_t attribute, ByteView payload) {
            // Skips attributes too short for a 32-bit value, so the two reads below always get all
            // four bytes.
            if (payload.size() < sizeof(std::uint32_t))
                return;
            if (attribute == NL80211_ATTR_IFINDEX)
                index = u32Of(payload);
            else if (attribute == NL80211_ATTR_IFTYPE)
                type = u32Of(payload);
        });
        // Both attributes must have come in the same message, in either order. Client and group
        // owner are the two roles an interface has within a Wi-Fi Direct group.
        if (index && type && (*type == NL80211_IFTYPE_P2P_CLIENT || *type == NL80211_IFTYPE_P2P_GO))
            indices.push_back(*index);
    });
    return indices;
}

std::vector<NetworkLink> readNetworkLinks() {
    std::vector<NetworkLink> links;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return links;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name)
            continue;
        const std::string name = entry->ifa_name;
        // The system lists an interface once per address, so later entries of a known name are
        // dropped and the first one supplies the flags and the index.
        if (std::any_of(links.begin(), links.end(), [&](const NetworkLink& known) { return known.name == name; }))
            continue;
        NetworkLink link;
        link.name = name;
        link.isPointToPoint = (entry->ifa_flags & IFF_POINTOPOINT) != 0;
        link.isWireless = isWirelessInterface(name);
        // An interface's first entry is its link, which carries the index; asking for it by name
        // would cost a socket per interface.
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_PACKET) {
            sockaddr_ll address{};
            std::memcpy(&address, entry->ifa_addr, sizeof address);
            link.index = static_cast<unsigned>(address.sll_ifindex);
        } else {
            // Reached when the first entry has no address or one of another family. The index is 0
            // if the interface is gone by now.
            link.index = ::if_nametoindex(name.c_str());
        }
        links.push_back(std::move(link));
    }
    ::freeifaddrs(list);

    // Without a wireless interface the nl80211 sockets and their possible wait are skipped, and
    // the links keep their initial Wi-Fi Direct value. An index of 0 means unknown and never
    // matches.
    if (std::any_of(links.begin(), links.end(), [](const NetworkLink& link) { return link.isWireless; })) {
        const std::vector<unsigned> wifiDirect = wifiDirectInterfaces();
        for (NetworkLink& link : links)
            link.isWifiDirect = link.index != 0 && std::find(wifiDirect.begin(), wifiDirect.end(), link.index) != wifiDirect.end();
    }
    return links;
}

} // namespace skarvo
