// ListedWindows.cpp
#include "HostKit/Windows/ListedWindows.hpp"

#include "HostKit/Platform/ProcessLiveness.hpp"

#include <utility>

namespace skarvo {

// Remembers the owner of each listed window number and later compares it with the owner found
// under that number. listed() writes owners_ and order_ together under lock_; isListed() copies
// one entry out under the same lock. Both call startOf_ without holding the lock, so a slow read
// does not block other threads.
ListedWindows::ListedWindows() : ListedWindows([](std::int32_t pid) { return processStart(pid); }) {}

ListedWindows::ListedWindows(StartOf startOf) : startOf_(std::move(startOf)) {}

ListedWindows::Owner ListedWindows::ownerOf(std::optional<std::int32_t> pid) const {
    return Owner{pid, pid ? startOf_(*pid) : std::nullopt};
}

void ListedWindows::listed(const std::vector<WindowHandle>& windows) {
    // Read outside the lock, and once per owner: an app's windows share its start time, and
    // each read is a file of /proc.
    std::unordered_map<std::int32_t, Owner> owners;
    std::vector<std::pair<std::uint32_t, Owner>> noted;
    noted.reserve(windows.size());
    for (const WindowHandle& window : windows) {
        if (!window.pid) {
            noted.emplace_back(window.windowID, Owner{});
            continue;
        }
        auto known = owners.find(*window.pid);
        if (known == owners.end())
            known = owners.emplace(*window.pid, ownerOf(window.pid)).first;
        noted.emplace_back(window.windowID, known->second);
    }
    const std::lock_guard guard(lock_);
    for (auto& [windowID, owner] : noted) {
        // A number noted again gets its new owner but keeps its old place in order_, so each
        // number is queued once.
        const auto [at, added] = owners_.insert_or_assign(windowID, std::move(owner));
        if (added)
            order_.push_back(windowID);
    }
    // With 4097 numbers held, the one at the front leaves both containers.
    while (owners_.size() > kCapacity && !order_.empty()) {
        owners_.erase(order_.front());
        order_.pop_front();
    }
}

bool ListedWindows::isListed(std::uint32_t windowID, std::optional<std::int32_t> pid) {
    Owner listed;
    {
        const std::lock_guard guard(lock_);
        const auto found = owners_.find(windowID);
        if (found == owners_.end())
            return true;
        listed = found->second;
    }
    if (listed.pid != pid)
        return false;
    // Without a start time on record, the equal process number has to suffice. Otherwise a process
    // that has since ended yields none below, which differs from the recorded time.
    if (!pid || !listed.started)
        return true;
    // The same number of a process started later: another program's.
    return startOf_(*pid) == listed.started;
}

} // namespace skarvo
