// FakeSessionTunnel.hpp
//
// A tunnel whose far end, datagram limits and path the test sets, and which records every
// datagram it is sent and every close. Sessions use it on their strand while the test reads it
// from its own thread, so every member is behind one lock.
#pragma once

#include "HostKit/Platform/SessionTunnel.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace skarvo {

class FakeSessionTunnel final : public SessionTunnel {
public:
    using Clock = std::chrono::steady_clock;

    explicit FakeSessionTunnel(RemoteEndpointID remoteEndpoint) : remoteEndpoint_(std::move(remoteEndpoint)) {}

    // ----- what the test sets -----
    void setRemoteEndpoint(RemoteEndpointID endpoint) {
        std::lock_guard lock(mutex_);
        remoteEndpoint_ = std::move(endpoint);
    }
    void setMaxDatagramSize(std::optional<std::int64_t> size) {
        std::lock_guard lock(mutex_);
        maxDatagramSize_ = size;
    }
    void setDatagramCapacity(std::int64_t capacity) {
        std::lock_guard lock(mutex_);
        capacity_ = capacity;
    }
    // Whether sendDatagram takes datagrams (it still records them when it does not).
    void setAcceptsDatagrams(bool accepts) {
        std::lock_guard lock(mutex_);
        acceptsDatagrams_ = accepts;
    }
    // Takes only the next `count` datagrams and refuses the ones after (still recording them), as
    // a tunnel that fills up in the middle of a burst; none: no limit.
    void setAcceptedDatagramLimit(std::optional<std::int64_t> count) {
        std::lock_guard lock(mutex_);
        acceptedLimit_ = count;
    }
    void setPath(TunnelPath path) {
        std::lock_guard lock(mutex_);
        path_ = path;
    }
    // Delivers a datagram from the far end to the installed handler, if any.
    void deliver(Bytes datagram) {
        DatagramHandler handler;
        {
            std::lock_guard lock(mutex_);
            handler = onDatagram_;
        }
        if (handler)
            handler(std::move(datagram));
    }

    // ----- what the test reads -----
    std::vector<Bytes> sentDatagrams() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    int closes() const {
        std::lock_guard lock(mutex_);
        return closes_;
    }
    // When close was first called.
    std::optional<Clock::time_point> closedAt() const {
        std::lock_guard lock(mutex_);
        return closedAt_;
    }
    int pathReads() const {
        std::lock_guard lock(mutex_);
        return pathReads_;
    }

    // ----- SessionTunnel -----
    RemoteEndpointID remoteEndpoint() const override {
        std::lock_guard lock(mutex_);
        return remoteEndpoint_;
    }
    std::optional<std::int64_t> maxDatagramSize() const override {
        std::lock_guard lock(mutex_);
        return maxDatagramSize_;
    }
    std::int64_t datagramCapacity() const override {
        std::lock_guard lock(mutex_);
        return capacity_;
    }
    bool sendDatagram(ByteView datagram) override {
        std::lock_guard lock(mutex_);
        sent_.emplace_back(datagram.begin(), datagram.end());
        if (!acceptsDatagrams_ || acceptedLimit_ == 0)
            return false;
        if (acceptedLimit_)
            --*acceptedLimit_;
        return true;
    }
    void receiveDatagrams(DatagramHandler onDatagram) override {
        std::lock_guard lock(mutex_);
        onDatagram_ = std::move(onDatagram);
    }
    TunnelPath path() const override {
        std::lock_guard lock(mutex_);
        ++pathReads_;
        return path_;
    }
    void close() override {
        std::lock_guard lock(mutex_);
        if (closes_++ == 0)
            closedAt_ = Clock::now();
        onDatagram_ = nullptr;
    }

private:
    mutable std::mutex mutex_;
    RemoteEndpointID remoteEndpoint_;
    std::optional<std::int64_t> maxDatagramSize_;
    std::int64_t capacity_ = 0;
    bool acceptsDatagrams_ = true;
    std::optional<std::int64_t> acceptedLimit_;
    TunnelPath path_;
    DatagramHandler onDatagram_;
    std::vector<Bytes> sent_;
    int closes_ = 0;
    std::optional<Clock::time_point> closedAt_;
    mutable int pathReads_ = 0;
};

} // namespace skarvo
