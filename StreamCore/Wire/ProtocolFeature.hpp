// ProtocolFeature.hpp
//
// Behaviours that only newer peers understand, each with the protocol version that brought
// it. Code asks the negotiated version whether a feature is on rather than comparing numbers.
#pragma once

#include <array>

namespace skarvo {

enum class ProtocolFeature {
    IgnoresUnknownMessages, // frames of unknown kinds are dropped instead of ending the connection
    WindowFit,              // window-fit states are sent to the phone
    Reachability,           // the reachability message is sent
    RemoteAccess,           // remote peers, tunnel path checks and video datagrams
};

inline constexpr std::array<ProtocolFeature, 4> kAllProtocolFeatures{
    ProtocolFeature::IgnoresUnknownMessages, ProtocolFeature::WindowFit, ProtocolFeature::Reachability,
    ProtocolFeature::RemoteAccess};

// The version that introduced the feature: 12 for the first, one more for each after it.
constexpr int version(ProtocolFeature feature) noexcept {
    switch (feature) {
    case ProtocolFeature::IgnoresUnknownMessages: return 12;
    case ProtocolFeature::WindowFit: return 13;
    case ProtocolFeature::Reachability: return 14;
    case ProtocolFeature::RemoteAccess: return 15;
    }
    return 0;
}

const char* toString(ProtocolFeature feature);

} // namespace skarvo
