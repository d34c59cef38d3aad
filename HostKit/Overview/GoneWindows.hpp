// GoneWindows.hpp
//
// The windows an activation found gone or replaced, shared by every connection of the process:
// a window one phone found gone leaves every phone's next list, for as long as the catalogue
// keeps listing it as closed. One set operation at a time under the lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace skarvo {

class GoneWindows {
public:
    static GoneWindows& shared();

    void insert(std::uint32_t windowID);
    // Keeps only the ids that are among `closed` (the windows a fresh list calls closed) and
    // answers what stays.
    std::unordered_set<std::uint32_t> keepOnly(const std::unordered_set<std::uint32_t>& closed);

private:
    std::mutex lock_;
    std::unordered_set<std::uint32_t> ids_;
};

} // namespace skarvo
