// NetlinkPathMonitor.cpp
//
// Dump requests are answered on their own socket with a sequence number of their own; an
// interrupted dump (the table changed while it was read) is read again. Netlink messages here
// come from the kernel only: the socket is bound to our own port id and the kernel's port 0 is
// the only sender that can reach it on the subscribed groups.
#include "HostKit/Linux/NetlinkPathMonitor.hpp"

#include "HostKit/Platform/PlatformError.hpp"

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

namespace skarvo {
namespace {

// Watches the kernel's link and address tables and reports which interfaces are usable whenever
// something in them may have changed. start takes a first reading on the caller's thread and then
// runs watch on a thread of its own. Each burst of notifications there makes readLinks dump both
// tables afresh, and summarize turns the result into the NetworkPath that goes out through gate_.
// Notifications and dumps use separate sockets, and an eventfd tells the thread to stop. mutex_
// serialises start and cancel; watch does not take it, so the thread can be joined while it is
// held.
constexpr std::size_t kReceiveBufferBytes = 64 * 1024;
constexpr int kDumpAttempts = 4;

// `groups` is a bit mask of multicast groups; 0 gives a socket that subscribes to nothing and is
// used for dumps. nl_pid stays 0 so that the kernel picks a free port id, which lets one process
// hold both sockets at once.
FileDescriptor openRoutingSocket(std::uint32_t groups) {
    FileDescriptor fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!fd.isValid())
        throw PlatformError::systemCall("netlink route socket", errno);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = groups;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw PlatformError::systemCall("netlink route socket bind", errno);
    return fd;
}

// One dump of `requestType`; calls `onMessage` for every answer. False when the kernel marked
// the dump as interrupted by a change, so the caller reads it again.
bool dump(int fd, std::uint16_t requestType, std::uint32_t sequence,
          const std::function<void(const nlmsghdr&)>& onMessage) {
    // The union leaves room for the larger of the two bodies, while nlmsg_len tells the kernel how
    // much of it counts: 16 + 16 = 32 bytes for a link dump, 16 + 8 = 24 for an address dump.
    struct {
        nlmsghdr header;
        union {
            ifinfomsg link;
            ifaddrmsg address;
        } body;
    } request{};
    const bool isLinkDump = requestType == RTM_GETLINK;
    request.header.nlmsg_len = NLMSG_LENGTH(isLinkDump ? sizeof(ifinfomsg) : sizeof(ifaddrmsg));
    request.header.nlmsg_type = requestType;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    if (isLinkDump)
        request.body.link.ifi_family = AF_UNSPEC;
    else
        request.body.address.ifa_family = AF_UNSPEC;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
        throw PlatformError::systemCall("netlink dump request", errno);

    std::vector<std::uint8_t> buffer(kReceiveBufferBytes);
    bool interrupted = false;
    // One dump arrives as several datagrams, each holding several messages, so reading goes on
    // until NLMSG_DONE or an error ends it.
    for (;;) {
        iovec part{buffer.data(), buffer.size()};
        sockaddr_nl sender{};
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t received = ::recvmsg(fd, &message, 0);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            throw PlatformError::systemCall("netlink dump answer", errno);
        }
        if (message.msg_flags & MSG_TRUNC)
            throw PlatformError::systemCall("netlink dump answer larger than the buffer", EMSGSIZE);
        if (sender.nl_pid != 0)
            continue; // not from the kernel

        auto remaining = static_cast<unsigned int>(received);
        for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            // Skips what is left of an earlier dump that was given up halfway by an exception; its
            // messages still sit in the socket under the older number.
            if (header->nlmsg_seq != sequence)
                continue;
            // The mark may come on any message of the dump, so it is remembered while the rest is
            // read. Returning early would leave the remaining answers in the socket.
            if (header->nlmsg_flags & NLM_F_DUMP_INTR)
                interrupted = true;
            if (header->nlmsg_type == NLMSG_DONE)
                return !interrupted;
            if (header->nlmsg_type == NLMSG_ERROR) {
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                // The length is tested before the error field is read. Code 0 is a plain
                // acknowledgement, which is no valid answer to a dump, so it becomes EPROTO; real
                // errors arrive negated, for example -EPERM, and are turned positive for the
                // exception.
                if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)) || error->error == 0)
                    throw PlatformError::systemCall("netlink dump", EPROTO);
                throw PlatformError::systemCall("netlink dump", -error->error);
            }
            onMessage(*header);
        }
    }
}

// Reads links first and addresses second, because addresses are counted onto links already in the
// map. If either dump was interrupted, both are dropped and read again into a fresh map, up to
// kDumpAttempts times. `sequence` belongs to the caller and grows by one per dump, so four
// attempts starting from 0 use the numbers 1 to 8.
std::vector<NetlinkPathMonitor::Link> readLinks(int fd, std::uint32_t& sequence) {
    for (int attempt = 0; attempt < kDumpAttempts; ++attempt) {
        std::map<int, NetlinkPathMonitor::Link> links;
        const bool linksComplete = dump(fd, RTM_GETLINK, ++sequence, [&](const nlmsghdr& header) {
            if (header.nlmsg_type != RTM_NEWLINK || header.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
                return;
            const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(&header));
            NetlinkPathMonitor::Link link;
            link.isUp = (info->ifi_flags & IFF_UP) != 0;
            link.isRunning = (info->ifi_flags & IFF_RUNNING) != 0;
            link.isLoopback = (info->ifi_flags & IFF_LOOPBACK) != 0;
            // The attribute bytes that follow the fixed header; RTA_NEXT takes each attribute,
            // with its padding, off this count until RTA_OK finds no whole one left.
            auto length = static_cast<int>(IFLA_PAYLOAD(&header));
            for (const auto* attribute = IFLA_RTA(info); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
                if (attribute->rta_type != IFLA_IFNAME)
                    continue;
                const auto* text = static_cast<const char*>(RTA_DATA(attribute));
                // The name normally ends in a zero byte inside the payload; strnlen keeps the read
                // within the attribute even if it does not.
                link.name.assign(text, ::strnlen(text, RTA_PAYLOAD(attribute)));
            }
            links[info->ifi_index] = std::move(link);
        });
        const bool addressesComplete = dump(fd, RTM_GETADDR, ++sequence, [&](const nlmsghdr& header) {
            if (header.nlmsg_type != RTM_NEWADDR || header.nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
                return;
            const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(&header));
            // ifa_flags has only 8 bits. When the kernel also sends the 32-bit IFA_FLAGS
            // attribute, that value replaces it.
            std::uint32_t flags = info->ifa_flags;
            auto length = static_cast<int>(IFA_PAYLOAD(&header));
            for (const auto* attribute = IFA_RTA(info); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
                if (attribute->rta_type == IFA_FLAGS && RTA_PAYLOAD(attribute) >= sizeof(std::uint32_t))
                    std::memcpy(&flags, RTA_DATA(attribute), sizeof flags);
            }
            // A tentative address cannot be used until duplicate detection passes, and one that
            // failed it never can; the kernel notifies us when either state changes.
            if (flags & (IFA_F_TENTATIVE | IFA_F_DADFAILED))
                return;
            // An address whose interface is not in this attempt's map is ignored.
            const auto found = links.find(static_cast<int>(info->ifa_index));
            if (found != links.end())
                ++found->second.usableAddresses;
        });
        if (linksComplete && addressesComplete) {
            std::vector<NetlinkPathMonitor::Link> result;
            result.reserve(links.size());
            // The map is keyed by interface index, so the links come out in ascending index order.
            for (auto& entry : links)
                result.push_back(std::move(entry.second));
            return result;
        }
    }
    throw PlatformError::systemCall("netlink dump kept changing while read", EAGAIN);
}

} // namespace

// An interface counts only when it is up, running and has a usable address. Loopback is listed by
// name but cannot satisfy the path: with lo at two addresses and eth0 up but without any, the
// names are just "lo" and the status keeps its default.
NetworkPath NetlinkPathMonitor::summarize(const std::vector<Link>& links) {
    NetworkPath path;
    for (const Link& link : links) {
        if (!link.isUp || !link.isRunning || link.usableAddresses == 0)
            continue;
        path.interfaceNames.push_back(link.name);
        if (!link.isLoopback)
            path.status = NetworkPath::Status::Satisfied;
    }
    // Sorting by name makes the list independent of the order in which the links were read.
    std::sort(path.interfaceNames.begin(), path.interfaceNames.end());
    return path;
}

NetlinkPathMonitor::NetlinkPathMonitor(CallbackPoster poster) : gate_(std::move(poster)) {}

NetlinkPathMonitor::~NetlinkPathMonitor() {
    cancel();
}

// Can be called again while running: the old thread is stopped first. The new descriptors stay in
// locals until the first reading has succeeded, so an exception before that leaves the monitor
// stopped.
void NetlinkPathMonitor::start(UpdateHandler onUpdate) {
    std::lock_guard lock(mutex_);
    stopThread();

    // Subscribed before the first reading, so a change that falls between that reading and the
    // start of the thread waits in this socket and wakes the first poll.
    FileDescriptor notifications = openRoutingSocket(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR);
    FileDescriptor queries = openRoutingSocket(0);
    FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.isValid())
        throw PlatformError::systemCall("eventfd for the path monitor", errno);

    // The first reading happens here so a monitor that cannot read the table fails to start
    // rather than staying silent.
    std::uint32_t sequence = 0;
    const NetworkPath first = summarize(readLinks(queries.get(), sequence));

    notifications_ = std::move(notifications);
    queries_ = std::move(queries);
    wake_ = std::move(wake);
    const CallbackGate::Registration registration = gate_.open();
    // Copies the handler; the thread's lambda below moves it away, so this has to come first.
    gate_.post(registration, [onUpdate, first] { onUpdate(first); });
    thread_ = std::thread([this, registration, onUpdate = std::move(onUpdate)]() mutable {
        watch(registration, std::move(onUpdate));
    });
}

void NetlinkPathMonitor::cancel() {
    std::lock_guard lock(mutex_);
    stopThread();
}

// Called with mutex_ held. The write makes the eventfd readable, which ends the thread's endless
// poll. The descriptors are closed only after the join, because watch works with them until it
// returns. Without a running thread there is nothing to wake, and wake_ may hold no descriptor.
void NetlinkPathMonitor::stopThread() {
    gate_.close();
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
        thread_.join();
    }
    notifications_.reset();
    queries_.reset();
    wake_.reset();
}

void NetlinkPathMonitor::watch(CallbackGate::Registration registration, UpdateHandler onUpdate) {
    // Starts well above the numbers start used on the same queries_ socket, so an answer left over
    // from there is not taken for one of these.
    std::uint32_t sequence = 1000;
    std::vector<std::uint8_t> buffer(kReceiveBufferBytes);
    pollfd waits[2] = {{notifications_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    for (;;) {
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake descriptor is looked at first, so a stop wins over a pending change. It is
        // never read and therefore stays readable; start makes a new one each time.
        if (waits[1].revents != 0)
            return;
        if (waits[0].revents == 0)
            continue;

        // Drain the whole burst; its content does not matter, the dump below is the truth.
        // ENOBUFS says notifications were lost, which the dump also covers.
        for (;;) {
            // The socket itself is blocking, so MSG_DONTWAIT is what ends the drain once the queue
            // is empty. Draining before the dump matters: a change that arrives during the dump
            // stays queued and causes another round.
            const ssize_t received = ::recv(notifications_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (received > 0 || (received < 0 && (errno == ENOBUFS || errno == EINTR)))
                continue;
            break;
        }
        try {
            const NetworkPath path = summarize(readLinks(queries_.get(), sequence));
            // Posted after each successful reading, even when the summary equals the last one.
            gate_.post(registration, [onUpdate, path] { onUpdate(path); });
        } catch (const PlatformError&) {
            // The table could not be read this time; the next change tries again.
        }
    }
}

} // namespace skarvo
