// PairingRequest.hpp
//
// What a phone that is not yet paired sends in place of `hello`: its identity and the proof
// that it scanned this Host's pairing code on this very connection. Nothing is judged here; the
// handshake checks the version, the identifier and the proof.
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Identity/PeerID.hpp"
#include "StreamCore/Json/JsonCoding.hpp"

#include <cstdint>
#include <string>

namespace skarvo {

struct PairingRequest {
    std::int64_t protocolVersion = 0; // the version the phone offers
    PeerID deviceID;
    std::string name; // the phone's device name
    Bytes proof;      // HMAC-SHA-256; a secret of this connection, never logged

    // The name compares as canonically equivalent Unicode; the rest byte for byte.
    bool operator==(const PairingRequest& other) const;
};

// JSON: all four members always; "proof" as padded standard Base64.
void toJson(JsonOut& out, const PairingRequest& request);
void fromJson(const JsonIn& in, PairingRequest& request);

} // namespace skarvo
