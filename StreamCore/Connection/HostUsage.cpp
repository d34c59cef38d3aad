// HostUsage.cpp
#include "StreamCore/Connection/HostUsage.hpp"

#include "StreamCore/Json/JsonCoding.hpp"

#include <algorithm>

namespace skarvo {

// Keeps peer IDs with the latest used in front and ranks known hosts by that list. used removes an
// ID before putting it in front, so it never adds a second copy. choices takes the order from
// ordered and regroups it by reach. The IDs are not checked against the known hosts, so lastUsed
// can name one that a given list lacks.
std::optional<PeerID> HostUsage::lastUsed() const {
    if (recent.empty())
        return std::nullopt;
    return recent.front();
}

void HostUsage::used(const PeerID& id) {
    forget(id);
    recent.insert(recent.begin(), id);
}

void HostUsage::forget(const PeerID& id) { std::erase(recent, id); }

std::vector<KnownHost> HostUsage::ordered(const std::vector<KnownHost>& known) const {
    struct Ranked {
        std::size_t usePosition; // recent.size() for a host never used
        std::size_t listPosition;
        const KnownHost* host;
    };
    std::vector<Ranked> ranked;
    for (std::size_t i = 0; i < known.size(); ++i) {
        // For a host that was never used the search gives end(), so its position is recent.size(),
        // one past every used host.
        const auto found = std::find(recent.begin(), recent.end(), known[i].id);
        ranked.push_back({static_cast<std::size_t>(found - recent.begin()), i, &known[i]});
    }
    const std::size_t unused = recent.size();
    // List positions are all different, so no two entries tie and the result is fixed even though
    // std::sort is not stable.
    std::sort(ranked.begin(), ranked.end(), [unused](const Ranked& a, const Ranked& b) {
        if (a.usePosition != b.usePosition)
            return a.usePosition < b.usePosition;
        if (a.usePosition != unused)
            return a.listPosition < b.listPosition; // the same host listed twice: keep list order
        // Only never-used hosts get this far, so a pairing time cannot lift a host above one that
        // has been used.
        if (a.host->pairedAt != b.host->pairedAt)
            return a.host->pairedAt > b.host->pairedAt;
        return a.listPosition > b.listPosition;
    });
    std::vector<KnownHost> out;
    for (const Ranked& entry : ranked)
        out.push_back(*entry.host);
    return out;
}

std::vector<HostChoice> HostUsage::choices(const std::vector<KnownHost>& known, const std::optional<PeerID>& current,
                                         const std::unordered_set<PeerID>& reachable) const {
    std::vector<HostChoice> rows;
    for (const KnownHost& host : ordered(known)) {
        HostChoice::Reach reach = HostChoice::Reach::unreachable;
        if (current && *current == host.id)
            reach = HostChoice::Reach::current;
        else if (reachable.contains(host.id))
            reach = HostChoice::Reach::reachable;
        rows.push_back({host, reach});
    }
    // Relies on the Reach enumerators being declared in display order. Stability keeps the usage
    // order within a group: A unreachable, B reachable, C current, D reachable becomes C, B, D, A.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const HostChoice& a, const HostChoice& b) { return a.reach < b.reach; });
    return rows;
}

void toJson(JsonOut& out, const HostUsage& value) { out.encode("recent", value.recent); }

void fromJson(const JsonIn& in, HostUsage& value) { value.recent = in.decode<std::vector<PeerID>>("recent"); }

} // namespace skarvo
