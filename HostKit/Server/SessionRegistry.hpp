// SessionRegistry.hpp
//
// The server's admitted sessions and what it knows of each: the address admission keyed it by,
// the route it arrived by, the phone once authorised, and whether the limits already asked it to
// close. One entry per session, dropped when the session reports its end, so nothing about a
// session outlives it. Which session is the active one (its phone is `state.client`) is kept
// here too. Used only on the server's main executor.
#pragma once

#include "HostKit/Session/HostServerSession.hpp"
#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Pairing/PairedDevice.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace skarvo {

// How a connection reached the server: the main listener, or the remote-access bridge.
enum class ConnectionRoute { local, bridge };

// Why the admission limits asked a pending session to close.
enum class Eviction {
    none,
    ownAddress, // its address had too many connections pending: counts against the address
    forRoom,    // the server had too many pending: no fault of its address
};

class SessionRegistry {
public:
    struct Entry {
        std::shared_ptr<HostServerSession> session;
        Bytes address;
        ConnectionRoute route = ConnectionRoute::local;
        std::optional<PairedDevice> device; // set once authorised
        bool hasFinishedTLS = false;         // the session reported clientConnected
        Eviction eviction = Eviction::none;  // asked to close by the limits, not yet gone
    };

    // A new session id; ids keep counting for the server's whole life.
    std::int64_t nextID() { return ++lastID_; }

    void add(std::int64_t id, Entry entry) { entries_[id] = std::move(entry); }
    // Forgets the session and, when it was the active one, that there is an active session.
    // Gives the entry it removed.
    std::optional<Entry> remove(std::int64_t id);
    // Closes every session and forgets them all.
    void closeAll();

    Entry* find(std::int64_t id);
    const Entry* find(std::int64_t id) const;
    std::vector<std::int64_t> ids() const;
    // Sessions neither authorised nor evicted, oldest first.
    std::vector<std::int64_t> pendingIDs() const;
    // Of `ids` (oldest first), the one to evict: the one that got least far, the oldest among
    // equals. A connection whose peer never spoke goes first (a silent flood holds places that
    // way, while a phone starts its handshake at once); then one still in TLS, since one that
    // finished it may be a phone about to be let in; the oldest of all last.
    std::int64_t evictionCandidate(const std::vector<std::int64_t>& ids) const;
    void forEach(const std::function<void(std::int64_t id, Entry& entry)>& body);

    std::optional<std::int64_t> activeID() const { return activeID_; }
    void setActive(std::int64_t id) { activeID_ = id; }
    void clearActive() { activeID_.reset(); }

private:
    std::map<std::int64_t, Entry> entries_; // ascending ids: oldest first
    std::optional<std::int64_t> activeID_;
    std::int64_t lastID_ = 0;
};

} // namespace skarvo
