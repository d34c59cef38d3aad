// ListedWindows.hpp
//
// Which window the phone was shown under each window number: X hands a number out again once
// its window is gone (a new client may get the resource range of one that left), so a number
// the phone names may by now belong to another program's window. Each list sent to the phone
// (the window list, the overview) notes the owner of every window in it, by process number and
// that process's start time; a window later named by the phone is taken only while the window
// under that number has the same owner. A number never listed is taken as it is.
//
// One per window catalogue, which every session of the engine shares; at most kCapacity numbers
// are kept (the oldest noted go first). Any thread may call.
#pragma once

#include "HostKit/Platform/WindowHandle.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace skarvo {

class ListedWindows {
public:
    static constexpr std::size_t kCapacity = 4096;
    // The start time of a running process; none when it does not run.
    using StartOf = std::function<std::optional<std::uint64_t>(std::int32_t pid)>;

    // The system's start times.
    ListedWindows();
    explicit ListedWindows(StartOf startOf);

    // The windows a list about to be sent names.
    void listed(const std::vector<WindowHandle>& windows);
    // Whether the window now under `windowID`, owned by `pid`, is the one listed under it.
    bool isListed(std::uint32_t windowID, std::optional<std::int32_t> pid);

private:
    struct Owner {
        std::optional<std::int32_t> pid;
        std::optional<std::uint64_t> started;
    };
    Owner ownerOf(std::optional<std::int32_t> pid) const;

    StartOf startOf_;
    std::mutex lock_;
    std::unordered_map<std::uint32_t, Owner> owners_;
    std::deque<std::uint32_t> order_; // the numbers as first noted, oldest first
};

} // namespace skarvo
