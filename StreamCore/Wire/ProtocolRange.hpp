// ProtocolRange.hpp
//
// The contiguous range of protocol versions one side speaks, and how it settles on a version
// with a peer. Only the peer's newest version enters the choice: the side that receives the
// offer decides, trusting the peer to speak everything from its own oldest version up.
#pragma once

#include "StreamCore/Wire/NegotiatedProtocol.hpp"

#include <optional>

namespace skarvo {

// Which side must be updated when two ranges do not overlap.
enum class OutdatedSide { Local, Peer };

class ProtocolRange {
public:
    // The versions this build speaks.
    static constexpr int kCurrentMinimum = 11;
    static constexpr int kCurrentNewest = 15;

    // A newest version below the minimum is a fault of the caller and stops the process.
    ProtocolRange(int minimum, int newest);

    static ProtocolRange current() { return ProtocolRange(kCurrentMinimum, kCurrentNewest); }

    int minimum() const noexcept { return minimum_; }
    int newest() const noexcept { return newest_; }

    // The highest version both speak, or nothing when the peer's newest is below our minimum.
    std::optional<NegotiatedProtocol> negotiate(int peerNewest) const noexcept;
    bool contains(int version) const noexcept { return minimum_ <= version && version <= newest_; }
    // Peer when its version is below our minimum; otherwise this side is the one behind.
    OutdatedSide outdatedSide(int peerVersion) const noexcept;

    bool operator==(const ProtocolRange&) const = default;

private:
    int minimum_;
    int newest_;
};

const char* toString(OutdatedSide side);

} // namespace skarvo
