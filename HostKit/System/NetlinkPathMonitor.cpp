// NetlinkPathMonitor.cpp
//
// Dump requests are answered on their own socket with a sequence number of their own; an
// interrupted dump (the table changed while it was read) is read again. Netlink messages here
// come from the kernel only: the socket is bound to our own port id and the kernel's port 0 is
// the only sender that can reach it on the subscribed groups.
#include "HostKit/System/NetlinkPathMonitor.hpp"

#include "HostKit/Platform/PlatformError.hpp"

#include <asio/posix/stream_descriptor.hpp>

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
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

constexpr std::size_t kReceiveBufferBytes = 64 * 1024;
constexpr int kDumpAttempts = 4;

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
            if (header->nlmsg_seq != sequence)
                continue;
            if (header->nlmsg_flags & NLM_F_DUMP_INTR)
                interrupted = true;
            if (header->nlmsg_type == NLMSG_DONE)
                return !interrupted;
            if (header->nlmsg_type == NLMSG_ERROR) {
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)) || error->error == 0)
                    throw PlatformError::systemCall("netlink dump", EPROTO);
                throw PlatformError::systemCall("netlink dump", -error->error);
            }
            onMessage(*header);
        }
    }
}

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
            auto length = static_cast<int>(IFLA_PAYLOAD(&header));
            for (const auto* attribute = IFLA_RTA(info); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
                if (attribute->rta_type != IFLA_IFNAME)
                    continue;
                const auto* text = static_cast<const char*>(RTA_DATA(attribute));
                link.name.assign(text, ::strnlen(text, RTA_PAYLOAD(attribute)));
            }
            links[info->ifi_index] = std::move(link);
        });
        const bool addressesComplete = dump(fd, RTM_GETADDR, ++sequence, [&](const nlmsghdr& header) {
            if (header.nlmsg_type != RTM_NEWADDR || header.nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
                return;
            const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(&header));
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
            const auto found = links.find(static_cast<int>(info->ifa_index));
            if (found != links.end())
                ++found->second.usableAddresses;
        });
        if (linksComplete && addressesComplete) {
            std::vector<NetlinkPathMonitor::Link> result;
            result.reserve(links.size());
            for (auto& entry : links)
                result.push_back(std::move(entry.second));
            return result;
        }
    }
    throw PlatformError::systemCall("netlink dump kept changing while read", EAGAIN);
}

} // namespace

NetworkPath NetlinkPathMonitor::summarize(const std::vector<Link>& links) {
    NetworkPath path;
    for (const Link& link : links) {
        if (!link.isUp || !link.isRunning || link.usableAddresses == 0)
            continue;
        path.interfaceNames.push_back(link.name);
        if (!link.isLoopback)
            path.status = NetworkPath::Status::Satisfied;
    }
    std::sort(path.interfaceNames.begin(), path.interfaceNames.end());
    return path;
}

// The sockets and what the worker needs to report; touched on the worker only once started. The
// descriptor borrows the notification socket, which `notifications` closes.
struct NetlinkPathMonitor::Watch {
    Watch(asio::io_context::executor_type executor, FileDescriptor notificationSocket, FileDescriptor querySocket)
        : notifications(std::move(notificationSocket)), queries(std::move(querySocket)),
          readable(executor, notifications.get()) {}
    ~Watch() { readable.release(); }

    FileDescriptor notifications; // subscribed to the change groups
    FileDescriptor queries;       // dumps only, so answers never mix with notifications
    asio::posix::stream_descriptor readable;
    CallbackGate* gate = nullptr;
    CallbackGate::Registration registration = 0;
    UpdateHandler onUpdate;
    std::uint32_t sequence = 1000;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kReceiveBufferBytes);
};

NetlinkPathMonitor::NetlinkPathMonitor(CallbackPoster poster) : gate_(std::move(poster)) {}

NetlinkPathMonitor::~NetlinkPathMonitor() {
    cancel();
}

void NetlinkPathMonitor::start(UpdateHandler onUpdate) {
    std::lock_guard lock(mutex_);
    stopWorker();

    FileDescriptor notifications = openRoutingSocket(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR);
    FileDescriptor queries = openRoutingSocket(0);

    // The first reading happens here so a monitor that cannot read the table fails to start
    // rather than staying silent.
    std::uint32_t sequence = 0;
    const NetworkPath first = summarize(readLinks(queries.get(), sequence));

    auto worker = std::make_unique<WorkerThread>("path-monitor");
    auto watch = std::make_shared<Watch>(worker->executor(), std::move(notifications), std::move(queries));
    watch->gate = &gate_;
    watch->registration = gate_.open();
    watch->onUpdate = onUpdate;
    gate_.post(watch->registration, [onUpdate = std::move(onUpdate), first] { onUpdate(first); });
    // The worker ends before the gate goes (stopWorker), so the watch may point at it.
    worker->post([watch] { waitForChanges(watch); });
    worker_ = std::move(worker);
}

void NetlinkPathMonitor::cancel() {
    std::lock_guard lock(mutex_);
    stopWorker();
}

// Stopping the worker abandons the wait on the socket; the watch, and with it the sockets, goes
// with the worker's pending handlers.
void NetlinkPathMonitor::stopWorker() {
    gate_.close();
    worker_.reset();
}

void NetlinkPathMonitor::waitForChanges(const std::shared_ptr<Watch>& watch) {
    watch->readable.async_wait(asio::posix::stream_descriptor::wait_read, [watch](std::error_code error) {
        if (error)
            return;
        // Drain the whole burst; its content does not matter, the dump below is the truth.
        // ENOBUFS says notifications were lost, which the dump also covers.
        for (;;) {
            const ssize_t received =
                ::recv(watch->notifications.get(), watch->buffer.data(), watch->buffer.size(), MSG_DONTWAIT);
            if (received > 0 || (received < 0 && (errno == ENOBUFS || errno == EINTR)))
                continue;
            break;
        }
        try {
            const NetworkPath path = summarize(readLinks(watch->queries.get(), watch->sequence));
            watch->gate->post(watch->registration, [onUpdate = watch->onUpdate, path] { onUpdate(path); });
        } catch (const PlatformError&) {
            // The table could not be read this time; the next change tries again.
        }
        waitForChanges(watch);
    });
}

} // namespace skarvo
