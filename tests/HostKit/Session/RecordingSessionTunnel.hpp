// RecordingSessionTunnel.hpp
//
// A relay tunnel for session tests: it keeps every datagram the session sends, takes only as
// many bytes as its capacity allows, can refuse sends after a number of them, and reports the
// path the test sets. Used only on the session's strand (and by the test between slices).
#pragma once

#include "HostKit/Remote/SessionTunnel.hpp"

#include <vector>

namespace skarvo {

class RecordingSessionTunnel final : public SessionTunnel {
public:
    RemoteEndpointID remoteEndpoint() const override { return endpoint; }
    std::optional<std::int64_t> maxDatagramSize() const override { return maxSize; }
    std::int64_t datagramCapacity() const override { return capacity; }
    bool sendDatagram(ByteView datagram) override {
        if (acceptedSends && *acceptedSends == 0)
            return false;
        if (acceptedSends)
            --*acceptedSends;
        datagrams.emplace_back(datagram.begin(), datagram.end());
        return true;
    }
    void receiveDatagrams(DatagramHandler) override {}
    TunnelPath path() const override { return currentPath; }
    void close() override { closed = true; }

    RemoteEndpointID endpoint{RemoteEndpointID::Storage{7, 7, 7}};
    std::optional<std::int64_t> maxSize = 1200;
    std::int64_t capacity = 1 << 20;
    std::optional<int> acceptedSends; // none: every send is taken
    TunnelPath currentPath{TunnelPath::Kind::direct, 20};
    std::vector<Bytes> datagrams;
    bool closed = false;
};

} // namespace skarvo
