// PairingProof.hpp
//
// The proof a pairing phone sends: HMAC-SHA-256 keyed with the invitation's secret over the
// keying material exported from this very TLS connection. Binding the proof to the connection
// means a proof seen on one connection is worthless on any other.
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Identity/PairingCrypto.hpp"

#include <cstddef>
#include <string_view>

namespace skarvo {

struct PairingProof {
    // The label both sides give the TLS keying-material exporter.
    static constexpr std::string_view exporterLabel = "EXPORTER-skarvo-pairing-v1";
    // The length of the exported value.
    static constexpr std::size_t exporterByteCount = 32;

    // hmacSHA256(key: secret, message: exporter) of the given crypto.
    static Bytes make(ByteView secret, ByteView exporter, const PairingCrypto& crypto) {
        return crypto.hmacSHA256(secret, exporter);
    }
};

} // namespace skarvo
