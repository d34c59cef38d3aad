// X11ThreadConnections.cpp
#include "HostKit/Linux/X11ThreadConnections.hpp"

#include <utility>

namespace skarvo {

// Hands each calling thread an X connection of its own, kept in a map under the thread's id: a
// working one is returned again, a broken one is dropped and replaced, and null means the display
// could not be opened.
X11Connection* X11ThreadConnections::current() {
    const std::thread::id thread = std::this_thread::get_id();
    {
        const std::lock_guard guard(lock_);
        if (const auto found = connections_.find(thread); found != connections_.end()) {
            if (!found->second->broken())
                return found->second.get();
            connections_.erase(found); // a broken connection fails every request: the next call opens another
        }
    }
    // Opened outside the lock, so a slow display holds up no other thread; the key is the caller's
    // own id.
    std::optional<X11Connection> opened = X11Connection::open(displayName_);
    if (!opened)
        return nullptr;
    auto made = std::make_unique<X11Connection>(std::move(*opened));
    X11Connection* connection = made.get();
    const std::lock_guard guard(lock_);
    connections_.insert_or_assign(thread, std::move(made));
    return connection;
}

} // namespace skarvo
