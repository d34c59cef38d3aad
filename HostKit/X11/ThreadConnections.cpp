// ThreadConnections.cpp
#include "HostKit/X11/ThreadConnections.hpp"

#include <utility>

namespace skarvo {

X11Connection* X11ThreadConnections::current() {
    const std::thread::id thread = std::this_thread::get_id();
    {
        const std::lock_guard guard(lock_);
        if (const auto found = connections_.find(thread); found != connections_.end()) {
            if (!found->second->broken())
                return found->second.get();
            // A broken connection fails every request: another is opened. The broken one is kept
            // until this object goes, since a caller further up this thread may still hold it.
            retired_.push_back(std::move(found->second));
            connections_.erase(found);
        }
    }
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
