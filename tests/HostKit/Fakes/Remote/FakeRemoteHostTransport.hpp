// FakeRemoteHostTransport.hpp
//
// A relay transport that records how the host drives it and hands out the tunnels the test
// gives it. `report` sends an event through the handler of the latest `start` (or of an earlier
// one, to play a transport run the host has already left behind), from the calling thread as a
// real transport may. The host calls it on its main executor and sessions call `tunnel` on their
// strands while the test reads it from its own thread, so every member is behind one lock.
#pragma once

#include "HostKit/Fakes/Remote/FakeSessionTunnel.hpp"
#include "HostKit/Platform/RemoteHostTransport.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace skarvo {

class FakeRemoteHostTransport final : public RemoteHostTransport {
public:
    struct Start {
        Bytes secretKey;
        std::uint16_t localPort = 0;
        AllowedPeers allowedPeers;
        EventHandler onEvent;
    };

    // ----- what the test sets -----
    // The tunnel for connections from this source port.
    void setTunnel(std::uint16_t localPort, std::shared_ptr<SessionTunnel> tunnel) {
        std::lock_guard lock(mutex_);
        tunnels_[localPort] = std::move(tunnel);
    }
    // The tunnel for every source port without one of its own (none by default).
    void setDefaultTunnel(std::shared_ptr<SessionTunnel> tunnel) {
        std::lock_guard lock(mutex_);
        defaultTunnel_ = std::move(tunnel);
    }

    // Reports an event through the handler of start number `run` (0 the first), or of the
    // latest start when none is given.
    void report(const RemoteHostTransportEvent& event, std::optional<std::size_t> run = std::nullopt) {
        EventHandler handler;
        {
            std::lock_guard lock(mutex_);
            if (starts_.empty())
                throw std::logic_error("the transport was never started");
            handler = starts_.at(run.value_or(starts_.size() - 1)).onEvent;
        }
        handler(event);
    }

    // ----- what the test reads -----
    std::vector<Start> starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    int stops() const {
        std::lock_guard lock(mutex_);
        return stops_;
    }
    bool isRunning() const {
        std::lock_guard lock(mutex_);
        return running_;
    }
    std::vector<AllowedPeers> allowedPeerUpdates() const {
        std::lock_guard lock(mutex_);
        return updates_;
    }
    std::vector<std::uint16_t> tunnelLookups() const {
        std::lock_guard lock(mutex_);
        return lookups_;
    }

    // ----- RemoteHostTransport -----
    void start(const Bytes& secretKey, std::uint16_t localPort, const AllowedPeers& allowedPeers,
               EventHandler onEvent) override {
        std::lock_guard lock(mutex_);
        starts_.push_back({secretKey, localPort, allowedPeers, std::move(onEvent)});
        running_ = true;
    }
    void updateAllowedPeers(const AllowedPeers& allowedPeers) override {
        std::lock_guard lock(mutex_);
        updates_.push_back(allowedPeers);
    }
    void stop() override {
        std::lock_guard lock(mutex_);
        ++stops_;
        running_ = false;
    }
    std::shared_ptr<SessionTunnel> tunnel(std::uint16_t localPort) override {
        std::lock_guard lock(mutex_);
        lookups_.push_back(localPort);
        if (const auto found = tunnels_.find(localPort); found != tunnels_.end())
            return found->second;
        return defaultTunnel_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Start> starts_;
    int stops_ = 0;
    bool running_ = false;
    std::vector<AllowedPeers> updates_;
    std::vector<std::uint16_t> lookups_;
    std::map<std::uint16_t, std::shared_ptr<SessionTunnel>> tunnels_;
    std::shared_ptr<SessionTunnel> defaultTunnel_;
};

} // namespace skarvo
