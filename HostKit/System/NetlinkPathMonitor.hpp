// NetlinkPathMonitor.hpp
//
// The network path read from the kernel's routing socket. It subscribes to link and address
// changes (NETLINK_ROUTE: RTMGRP_LINK, RTMGRP_IPV4_IFADDR, RTMGRP_IPV6_IFADDR) and, after each
// burst of notifications, reads the whole table of links and addresses afresh instead of
// applying the notifications one by one: a dump is cheap, and it stays right when notifications
// were lost to a full socket buffer or interleaved with a dump.
//
// Both sockets are opened by `start` on the calling thread, so they belong to that thread's
// network namespace. A worker thread of the monitor's own waits on them and posts each report to
// the executor given at construction; cancelling stops the worker, which abandons its wait.
#pragma once

#include "HostKit/Executors/WorkerThread.hpp"
#include "HostKit/System/FileDescriptor.hpp"
#include "HostKit/Platform/CallbackGate.hpp"
#include "HostKit/Platform/PathMonitor.hpp"

#include <mutex>
#include <memory>
#include <string>
#include <vector>

namespace skarvo {

class NetlinkPathMonitor final : public PathMonitor {
public:
    // One network interface as the kernel reports it.
    struct Link {
        std::string name;
        bool isUp = false;      // administratively up
        bool isRunning = false; // carrier present, operationally up
        bool isLoopback = false;
        int usableAddresses = 0; // addresses past duplicate detection, of either family

        bool operator==(const Link&) const = default;
    };

    // The path a set of links amounts to: an interface counts when it is up, running and has an
    // address; the path is satisfied when one that counts is not loopback.
    static NetworkPath summarize(const std::vector<Link>& links);

    explicit NetlinkPathMonitor(CallbackPoster poster);
    ~NetlinkPathMonitor() override;

    // Throws PlatformError when the routing socket cannot be opened or read.
    void start(UpdateHandler onUpdate) override;
    void cancel() override;

private:
    struct Watch;

    void stopWorker();
    static void waitForChanges(const std::shared_ptr<Watch>& watch);

    CallbackGate gate_;
    std::mutex mutex_; // start and cancel against each other
    std::unique_ptr<WorkerThread> worker_;
};

} // namespace skarvo
