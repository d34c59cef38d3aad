// AddressBook.hpp
//
// The phone's whole address memory: one HostAddresses per paired host. A host with nothing
// remembered has no entry at all, so the stored document never keeps empty records.
#pragma once

#include "StreamCore/Connection/HostAddresses.hpp"
#include "StreamCore/Identity/PeerID.hpp"

#include <functional>
#include <unordered_map>

namespace skarvo {

struct AddressBook {
    std::unordered_map<PeerID, HostAddresses> macs;

    // The host's memory, or an empty one (no port, no entries) when none is kept.
    HostAddresses operator[](const PeerID& id) const;
    // Stores the memory; one with neither a port nor an entry removes the host instead.
    void set(const PeerID& id, HostAddresses addresses);
    // Changes the host's memory in place, by the same rule as `set`.
    void change(const PeerID& id, const std::function<void(HostAddresses&)>& change);
    void forget(const PeerID& id);

    bool operator==(const AddressBook&) const = default;
};

// A bare array of {"id", "addresses"}, sorted by the host's base64url id so that equal books
// are equal texts. Reading drops an element that cannot be read, and a later element wins over
// an earlier one with the same id; only a top level that is no array fails.
void toJson(JsonOut& out, const AddressBook& value);
void fromJson(const JsonIn& in, AddressBook& value);

} // namespace skarvo
