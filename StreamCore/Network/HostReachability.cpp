// HostReachability.cpp
#include "StreamCore/Network/HostReachability.hpp"

#include "StreamCore/Json/JsonIn.hpp"
#include "StreamCore/Json/JsonOut.hpp"
#include "StreamCore/Network/InterfaceRole.hpp"
#include "StreamCore/Json/Lossy.hpp"

#include <algorithm>
#include <set>
#include <string>

namespace skarvo {
namespace {

// Chooses which of the machine's addresses to offer the phone, and reads such an offer back.
// Offering filters the interface entries, gives each a kind, drops repeats and orders the rest by
// kind and then by rank; reading keeps the order of the list it receives. Both paths end in the
// constructor, which caps the list, so the order decides which addresses survive the cut.
bool isCandidate(const InterfaceAddress& entry) {
    if (!entry.isUp || entry.isLoopback)
        return false;
    if (interfaceRole(entry.interface) == InterfaceRole::ignored)
        return false;
    const IPAddress& address = entry.address;
    if (address.isLoopback() || address.isLinkLocal() || address.isMulticast() || address.isUnspecified())
        return false;
    // A single flag from the unusable set is enough to exclude the entry.
    return !entry.ipv6Flags.intersects(InterfaceIPv6Flags::unusable);
}

// Plain addresses (IPv4 among them) first, then secured, then temporary.
int rankOf(InterfaceIPv6Flags flags) {
    // Tested before secured, so an address carrying both flags ranks 2, not 1.
    if (flags.contains(InterfaceIPv6Flags::temporary))
        return 2;
    if (flags.contains(InterfaceIPv6Flags::secured))
        return 1;
    return 0;
}

std::optional<AddressKind> kindOf(const InterfaceAddress& entry) {
    // The interface is judged before the range, so a private IPv4 address on a tunnel is overlay,
    // not local.
    if (interfaceRole(entry.interface) == InterfaceRole::tunnel)
        return AddressKind::overlay;
    const IPAddress& address = entry.address;
    if (address.isIPv4()) {
        if (address.isPrivateIPv4() || address.isSharedIPv4())
            return AddressKind::local;
        if (address.isPublicIPv4())
            return AddressKind::global;
        return std::nullopt;
    }
    if (address.isUniqueLocalIPv6())
        return AddressKind::local;
    if (address.isGlobalUnicastIPv6())
        return AddressKind::global;
    // An address that fits no range has no kind, and offered leaves it out.
    return std::nullopt;
}

} // namespace

HostReachability::HostReachability(std::uint16_t listenerPort, std::vector<ReachableAddress> reachable)
    : port(listenerPort), addresses(std::move(reachable)) {
    // Cuts from the end, so callers must pass the preferred addresses first.
    if (addresses.size() > kMaxAddresses)
        addresses.resize(kMaxAddresses);
}

HostReachability HostReachability::offered(std::uint16_t listenerPort, const std::vector<InterfaceAddress>& interfaces) {
    // These pointers refer into interfaces, which stays unchanged for the whole call.
    std::vector<const InterfaceAddress*> candidates;
    for (const InterfaceAddress& entry : interfaces)
        if (isCandidate(entry))
            candidates.push_back(&entry);

    // A temporary address is offered only where its interface has no stable one: the stable
    // address outlives the privacy rotation, so the phone's memory of it stays good longer.
    std::set<std::string> withStableIPv6;
    // IPv4 entries do not count as stable here; otherwise an interface with IPv4 and only a
    // temporary IPv6 address would lose the latter.
    for (const InterfaceAddress* entry : candidates)
        if (!entry->address.isIPv4() && !entry->ipv6Flags.contains(InterfaceIPv6Flags::temporary))
            withStableIPv6.insert(entry->interface);

    struct Offer {
        ReachableAddress reachable;
        int rank = 0;
    };
    std::vector<Offer> offers;
    for (const InterfaceAddress* entry : candidates) {
        if (entry->ipv6Flags.contains(InterfaceIPv6Flags::temporary) && withStableIPv6.contains(entry->interface))
            continue;
        const auto kind = kindOf(*entry);
        if (!kind)
            continue;
        // Repeats are judged by address alone, so an address listed on two interfaces keeps the
        // kind of the first entry that gets this far.
        const bool seen = std::any_of(offers.begin(), offers.end(),
                                      [&](const Offer& offer) { return offer.reachable.address == entry->address; });
        if (seen)
            continue;
        // The rank comes from the first candidate with this address, which may be one that a
        // later step dropped (a temporary twin of a stable address listed earlier).
        const auto first = std::find_if(candidates.begin(), candidates.end(), [&](const InterfaceAddress* c) {
            return c->address == entry->address;
        });
        // The search cannot come back empty, because entry itself is among the candidates.
        offers.push_back(Offer{ReachableAddress{entry->address, *kind}, rankOf((*first)->ipv6Flags)});
    }

    std::vector<ReachableAddress> ordered;
    // Walking the kinds in declared order puts overlay first, then global, then local. kindOf
    // never returns manual, so the last round adds nothing.
    for (AddressKind kind : kAllAddressKinds) {
        std::vector<Offer> ofKind;
        for (const Offer& offer : offers)
            if (offer.reachable.kind == kind)
                ofKind.push_back(offer);
        // Stability keeps the interface order among equal ranks: ranks 1, 0, 2, 0 become 0, 0, 1,
        // 2, with the two zeros in their original order.
        std::stable_sort(ofKind.begin(), ofKind.end(), [](const Offer& a, const Offer& b) { return a.rank < b.rank; });
        for (const Offer& offer : ofKind)
            ordered.push_back(offer.reachable);
    }
    return HostReachability(listenerPort, std::move(ordered));
}

void toJson(JsonOut& out, const HostReachability& value) {
    out.encode("port", value.port);
    out.encode("addresses", value.addresses);
}

void fromJson(const JsonIn& in, HostReachability& value) {
    const auto port = in.decode<std::uint16_t>("port");
    // The list is walked by hand so that one unreadable entry can be skipped without rejecting the
    // others. A missing, null or non-array list is still reported as an error.
    const Json& object = in.objectValue();
    const auto found = object.find("addresses");
    if (found == object.end())
        in.fail(DecodingError::Category::KeyNotFound, "No value associated with key \"addresses\".", "addresses");
    const JsonIn list(*found, in, "addresses");
    if (found->is_null())
        list.fail(DecodingError::Category::ValueNotFound, "Expected Array value but found null instead.");
    if (!found->is_array())
        list.typeMismatch("Array");

    std::vector<ReachableAddress> kept;
    for (std::size_t i = 0; i < found->size(); ++i) {
        auto entry = Lossy<ReachableAddress>::read(JsonIn((*found)[i], list, i)).value;
        if (!entry || entry->kind == AddressKind::manual)
            continue;
        // The first entry for an address wins, and a later one is dropped even if its kind
        // differs.
        const bool repeated = std::any_of(kept.begin(), kept.end(),
                                          [&](const ReachableAddress& k) { return k.address == entry->address; });
        if (!repeated)
            kept.push_back(std::move(*entry));
    }
    // Assigned only after the whole read has succeeded, so a failure above leaves value untouched.
    // Skipped entries do not count towards the cap applied here.
    value = HostReachability(port, std::move(kept));
}

} // namespace skarvo
