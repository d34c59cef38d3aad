// GoneWindows.cpp
#include "HostKit/Overview/GoneWindows.hpp"

namespace skarvo {

// Holds one process-wide set of window ids that insert grows and keepOnly prunes; both take the
// same lock, so the copy keepOnly returns is the set as just pruned.
GoneWindows& GoneWindows::shared() {
    static GoneWindows gone;
    return gone;
}

void GoneWindows::insert(std::uint32_t windowID) {
    const std::lock_guard guard(lock_);
    ids_.insert(windowID);
}

std::unordered_set<std::uint32_t> GoneWindows::keepOnly(const std::unordered_set<std::uint32_t>& closed) {
    const std::lock_guard guard(lock_);
    std::erase_if(ids_, [&](std::uint32_t id) { return !closed.contains(id); });
    return ids_;
}

} // namespace skarvo
