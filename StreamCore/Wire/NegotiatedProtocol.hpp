// NegotiatedProtocol.hpp
//
// The one protocol version both sides agreed on in the handshake, and the features it
// switches on.
#pragma once

#include "StreamCore/Wire/ProtocolFeature.hpp"

namespace skarvo {

struct NegotiatedProtocol {
    int version = 0;

    constexpr bool supports(ProtocolFeature feature) const noexcept {
        return version >= skarvo::version(feature);
    }

    bool operator==(const NegotiatedProtocol&) const = default;
};

} // namespace skarvo
