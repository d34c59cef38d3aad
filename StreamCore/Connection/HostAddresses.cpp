// HostAddresses.cpp
#include "StreamCore/Connection/HostAddresses.hpp"

#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Json/Lossy.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <unordered_set>

namespace skarvo {
namespace {

// A missing time counts as earlier than every real one.
double orDistantPast(const std::optional<Date>& date) {
    // Holds typed and learned addresses in one list, told apart by the manual kind, and turns it
    // into a dial order. learn and worked stamp the times that candidates sorts by and that learn
    // trims by. Learned entries are stored without a port and fall back to the shared one, so
    // learning a new port moves them all at once.
    return date ? date->secondsSinceReferenceDate : -std::numeric_limits<double>::infinity();
}

double freshness(const RememberedAddress& entry) {
    // Taking the later time lets an address that worked recently survive trimming even if the host
    // has not offered it for a while. An entry with neither time gets minus infinity and is the
    // first to go.
    return std::max(orDistantPast(entry.learnedAt), orDistantPast(entry.workedAt));
}

bool isManual(const RememberedAddress& entry) { return entry.kind == AddressKind::manual; }

} // namespace

std::vector<RememberedAddress> HostAddresses::manual() const {
    std::vector<RememberedAddress> out;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(out), isManual);
    return out;
}

std::vector<RememberedAddress> HostAddresses::learned() const {
    std::vector<RememberedAddress> out;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(out),
                 [](const RememberedAddress& entry) { return !isManual(entry); });
    return out;
}

bool HostAddresses::isKnownOnlyByOverlay() const {
    // all_of is true for an empty list, so the emptiness test is what keeps a host without
    // addresses from counting as overlay-only.
    return !entries.empty() && std::all_of(entries.begin(), entries.end(), [](const RememberedAddress& entry) {
               return entry.kind == AddressKind::overlay;
           });
}

void HostAddresses::learn(const HostReachability& reachability, Date now) {
    // Replaced even when the host offers no addresses, which also redirects the entries already
    // stored without a port.
    port = reachability.port;
    for (const ReachableAddress& offered : reachability.addresses) {
        // The manual kind marks what the user typed. An offered address of that kind would become
        // an entry that trimming never removes.
        if (offered.kind == AddressKind::manual)
            continue;
        const std::string host = offered.address.description();
        // A typed entry for the same host stays apart: the user's entry is theirs to remove.
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const RememberedAddress& entry) {
            return !isManual(entry) && entry.host == host;
        });
        // Overwriting in place keeps the entry's stored position and the time it last worked,
        // while its kind and learned time are renewed.
        if (found != entries.end())
            *found = RememberedAddress{host, std::nullopt, offered.kind, now, found->workedAt};
        else
            entries.push_back(RememberedAddress{host, std::nullopt, offered.kind, now, std::nullopt});
    }

    const std::size_t typed = static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), isManual));
    // The test keeps the unsigned subtraction from wrapping. With 9 typed entries there is room
    // for 3 learned ones; with 14 there is room for none and every learned entry is dropped.
    const std::size_t room = typed >= capacity ? 0 : capacity - typed;
    std::vector<RememberedAddress> learnedEntries = learned();
    if (learnedEntries.size() <= room)
        return;
    // Addresses learned in the same call share one time, so ties are common; the stable sort then
    // favours those stored earlier.
    std::stable_sort(learnedEntries.begin(), learnedEntries.end(),
                     [](const RememberedAddress& a, const RememberedAddress& b) { return freshness(a) > freshness(b); });
    std::set<std::string> kept;
    // The early return above guarantees more than `room` learned entries, so the index stays in
    // range.
    for (std::size_t i = 0; i < room; ++i)
        kept.insert(learnedEntries[i].host);
    // Erasing by host, rather than storing the sorted copy, leaves the survivors in their stored
    // order.
    std::erase_if(entries, [&](const RememberedAddress& entry) { return !isManual(entry) && !kept.contains(entry.host); });
}

void HostAddresses::worked(const AddressCandidate& candidate, Date now) {
    for (RememberedAddress& entry : entries) {
        // The kind is not compared, so a typed and a learned entry that lead to the same host and
        // port are both stamped. Without a port of its own or a shared one, an entry cannot match.
        const std::optional<std::uint16_t> effectivePort = entry.port ? entry.port : port;
        if (entry.host == candidate.host && effectivePort && *effectivePort == candidate.port)
            entry.workedAt = now;
    }
}

bool HostAddresses::addManual(const ManualAddress& address, Date now) {
    const bool known = std::any_of(entries.begin(), entries.end(), [&](const RememberedAddress& entry) {
        // Compares the ports as stored, not the effective ones: an entry without a port and one
        // that spells out the learned port count as different.
        return isManual(entry) && entry.host == address.host() && entry.port == address.port();
    });
    if (known)
        return false;
    entries.push_back(RememberedAddress{address.host(), address.port(), AddressKind::manual, now, std::nullopt});
    return true;
}

void HostAddresses::removeManual(std::string_view id) {
    std::erase_if(entries, [&](const RememberedAddress& entry) { return isManual(entry) && entry.id() == id; });
}

std::vector<AddressCandidate> HostAddresses::candidates(const PhoneNetwork& network) const {
    // Overlay addresses lead only while a tunnel is up; without one they are worth little.
    static constexpr std::array<AddressKind, 4> kWithTunnel{AddressKind::overlay, AddressKind::global,
                                                            AddressKind::manual, AddressKind::local};
    static constexpr std::array<AddressKind, 4> kWithoutTunnel{AddressKind::global, AddressKind::manual,
                                                               AddressKind::local, AddressKind::overlay};
    std::vector<AddressCandidate> out;
    std::unordered_set<AddressCandidate> seen;
    for (AddressKind kind : network.hasTunnel ? kWithTunnel : kWithoutTunnel) {
        // The pointers refer into `entries`, which this const method leaves unchanged, so they
        // stay valid through the sort and the loop below.
        std::vector<const RememberedAddress*> group;
        for (const RememberedAddress& entry : entries)
            if (entry.kind == kind)
                group.push_back(&entry);
        // The time an address worked decides first: one that worked last week goes before one
        // learned today that has never worked. Full ties keep the stored order.
        std::stable_sort(group.begin(), group.end(), [](const RememberedAddress* a, const RememberedAddress* b) {
            if (orDistantPast(a->workedAt) != orDistantPast(b->workedAt))
                return orDistantPast(a->workedAt) > orDistantPast(b->workedAt);
            return orDistantPast(a->learnedAt) > orDistantPast(b->learnedAt);
        });
        for (const RememberedAddress* entry : group) {
            const std::optional<std::uint16_t> effectivePort = entry->port ? entry->port : port;
            // With neither its own port nor a learned one there is nothing to dial, so the entry
            // is left out but stays stored.
            if (!effectivePort)
                continue;
            AddressCandidate candidate{entry->host, *effectivePort, entry->kind};
            // Insertion fails for a repeat, so the first and best-ranked copy keeps its place.
            if (seen.insert(candidate).second)
                out.push_back(std::move(candidate));
        }
    }
    return out;
}

HostUnreachable HostAddresses::diagnose(const PhoneNetwork& network) const {
    if (!network.hasNetwork)
        return HostUnreachable::offline;
    // With a tunnel up even overlay addresses could be dialled, so a missing tunnel cannot be the
    // reason.
    if (network.hasTunnel)
        return HostUnreachable::noAnswer;
    if (isKnownOnlyByOverlay())
        return HostUnreachable::tunnelOff;
    return HostUnreachable::noAnswer;
}

void toJson(JsonOut& out, const HostAddresses& value) {
    out.encodeIfPresent("port", value.port);
    out.encode("entries", value.entries);
}

void fromJson(const JsonIn& in, HostAddresses& value) {
    value.port = in.decodeIfPresent<std::uint16_t>("port");
    // Clearing first keeps a reused value's old entries from mixing with the decoded ones, and
    // leaves the list empty when the key is missing.
    value.entries.clear();
    if (const auto entries = in.decodeIfPresent<std::vector<Lossy<RememberedAddress>>>("entries"))
        for (const Lossy<RememberedAddress>& entry : *entries)
            if (entry.value)
                value.entries.push_back(*entry.value);
}

} // namespace skarvo
