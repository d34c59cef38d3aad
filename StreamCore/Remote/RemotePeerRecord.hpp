// RemotePeerRecord.hpp
//
// The relay endpoint learned for one paired peer, kept by key pin in a stored list. The host
// writes records without `access`: it stores only where a phone can be reached, not what the
// phone said about itself.
#pragma once

#include "StreamCore/Common/Date.hpp"
#include "StreamCore/Identity/KeyPin.hpp"
#include "StreamCore/Remote/RemoteAccess.hpp"
#include "StreamCore/Remote/RemoteEndpointID.hpp"

#include <optional>
#include <vector>

namespace skarvo {

struct RemotePeerRecord {
    KeyPin pin;                  // the peer the record is about
    RemoteEndpointID endpointID; // that peer's relay endpoint
    std::optional<RemoteAccess> access;
    Date learnedAt;              // when the record last changed

    bool operator==(const RemotePeerRecord&) const = default;
};

// {"pin": base64url, "endpointID": hex, "access": raw value or left out, "learnedAt": seconds
// since 2001-01-01}.
void toJson(JsonOut& out, const RemotePeerRecord& value);
void fromJson(const JsonIn& in, RemotePeerRecord& value);

// Stores the record under its pin: replaces the first record with that pin unless it already
// holds the same endpoint and access (then the list, and the old learnedAt, stay as they were),
// or appends it. True when the list changed, so the caller knows whether to write it back.
bool remember(std::vector<RemotePeerRecord>& records, const RemotePeerRecord& record);

// The first record with that pin.
std::optional<RemotePeerRecord> recordFor(const std::vector<RemotePeerRecord>& records, const KeyPin& pin);

} // namespace skarvo
