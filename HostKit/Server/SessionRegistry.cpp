// SessionRegistry.cpp
#include "HostKit/Server/SessionRegistry.hpp"

namespace skarvo {

// Keeps the admitted sessions in a map ordered by id and answers the questions admission asks of
// it. Since ids count upwards, walking the map yields the oldest session first, which pendingIDs()
// passes on and evictionCandidate() relies on to break ties. Removing a session also clears the
// active id if it matches, even when no entry is found, so the active id does not outlast its
// session. An unknown id gives nullopt here and null from find().
std::optional<SessionRegistry::Entry> SessionRegistry::remove(std::int64_t id) {
    const auto found = entries_.find(id);
    if (activeID_ == id)
        activeID_.reset();
    if (found == entries_.end())
        return std::nullopt;
    Entry entry = std::move(found->second);
    entries_.erase(found);
    return entry;
}

// The entries are moved out before any close() runs, so a session that reports its end from within
// close() finds an empty registry and cannot disturb the map being walked.
void SessionRegistry::closeAll() {
    const std::map<std::int64_t, Entry> closing = std::move(entries_);
    entries_.clear();
    activeID_.reset();
    for (const auto& [id, entry] : closing)
        entry.session->close();
}

SessionRegistry::Entry* SessionRegistry::find(std::int64_t id) {
    const auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : &found->second;
}

const SessionRegistry::Entry* SessionRegistry::find(std::int64_t id) const {
    const auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : &found->second;
}

std::vector<std::int64_t> SessionRegistry::ids() const {
    std::vector<std::int64_t> ids;
    ids.reserve(entries_.size());
    for (const auto& entry : entries_)
        ids.push_back(entry.first);
    return ids;
}

std::vector<std::int64_t> SessionRegistry::pendingIDs() const {
    std::vector<std::int64_t> ids;
    for (const auto& [id, entry] : entries_)
        if (!entry.device && entry.eviction == Eviction::none)
            ids.push_back(id);
    return ids;
}

// `ids` must not be empty, since the last resort is its front; ids without an entry are skipped by
// both passes. With 4 past TLS, 5 heard from but still in TLS and 6 silent, 6 is chosen; without 6
// it is 5.
std::int64_t SessionRegistry::evictionCandidate(const std::vector<std::int64_t>& ids) const {
    for (const std::int64_t id : ids)
        if (const Entry* entry = find(id); entry && !entry->hasFinishedTLS && !entry->session->hasPeerSpoken())
            return id;
    for (const std::int64_t id : ids)
        if (const Entry* entry = find(id); entry && !entry->hasFinishedTLS)
            return id;
    return ids.front();
}

// The body may change an entry but must not remove one, as erasing the current element would
// invalidate the loop's iterator.
void SessionRegistry::forEach(const std::function<void(std::int64_t id, Entry& entry)>& body) {
    for (auto& [id, entry] : entries_)
        body(id, entry);
}

} // namespace skarvo
