// HostAddresses.hpp
//
// What the phone remembers of one host's addresses: the port it last learned and the learned
// and typed addresses, in stored order. From it come the dial order for the network the phone
// is on and a first reason why the host cannot be reached. A plain value: the caller passes the
// time and serialises its own access.
//
// Learned addresses are dialled on the learned port and are trimmed to leave room for the typed
// ones; typed addresses are only ever removed by the user.
#pragma once

#include "StreamCore/Common/Date.hpp"
#include "StreamCore/Connection/AddressCandidate.hpp"
#include "StreamCore/Connection/HostUnreachable.hpp"
#include "StreamCore/Connection/ManualAddress.hpp"
#include "StreamCore/Connection/RememberedAddress.hpp"
#include "StreamCore/Network/HostReachability.hpp"
#include "StreamCore/Network/PhoneNetwork.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace skarvo {

struct HostAddresses {
    // Most entries after `learn`, unless the typed ones alone are more.
    static constexpr std::size_t capacity = 12;

    std::optional<std::uint16_t> port;
    std::vector<RememberedAddress> entries;

    bool isEmpty() const { return entries.empty(); }
    std::vector<RememberedAddress> manual() const;
    std::vector<RememberedAddress> learned() const;
    // At least one entry, and all of them overlay addresses (dialable only through a tunnel).
    bool isKnownOnlyByOverlay() const;

    // Takes in the host's port and addresses, then trims the learned entries.
    void learn(const HostReachability& reachability, Date now);
    // Stamps `workedAt` on every entry the candidate dialled (same host and effective port).
    void worked(const AddressCandidate& candidate, Date now);
    // Appends a typed address; false, changing nothing, when a typed entry has the same host
    // and port already.
    bool addManual(const ManualAddress& address, Date now);
    // Removes the typed entries with this id; learned ones are never removed here.
    void removeManual(std::string_view id);

    // Best first: the kinds in the order the network favours, within a kind the address that
    // worked last, then the one learned last; no repeats.
    std::vector<AddressCandidate> candidates(const PhoneNetwork& network) const;
    HostUnreachable diagnose(const PhoneNetwork& network) const;

    bool operator==(const HostAddresses&) const = default;
};

// {"port"?, "entries": [...]}; entries that cannot be read are dropped, a missing "entries" is none.
void toJson(JsonOut& out, const HostAddresses& value);
void fromJson(const JsonIn& in, HostAddresses& value);

} // namespace skarvo
