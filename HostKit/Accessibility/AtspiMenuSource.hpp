// AtspiMenuSource.hpp
//
// The menus of the desktop's applications, read and pressed over the accessibility bus (AT-SPI),
// where GTK and Qt applications expose their menu bars: each item's name, its accelerator (the
// key binding of its action) and the action that activates it.
//
// An application is found by its process among the applications on the bus; its menu bars are
// looked for in its windows' containers, and walked down to the seventh level below the bar.
// Items whose accelerator the phone can send are kept (see AtspiKeyBinding). A press runs the
// item's "click" action, as a user choosing it from the menu would; an item that no longer exists
// (the application rebuilt its menu) or that does not take the action reads as stale, and an item
// that is not sensitive as disabled.
//
// What an application answers is its own to choose, so a walk is bounded in every way: each call
// waits at most 0.25 s and the walk ends at the first that times out; it makes at most kMostCalls
// calls and takes at most kWalkTime; each object is visited once (an item that lists itself or
// its menu as a child is not walked again); at most kMostChildren children of one object are
// read, and a run of kFailuresInARow failed reads ends that object's children (a child count is
// only a claim); names are cut to kLongestName bytes and a walk reads at most kMostTextBytes of
// text. A walk runs on the thread of the stream that asked, so one application's menus never
// hold another's; what holds that stream's own input is bounded by kWalkTime, and the walk ends
// at its next call once the stream or session that asked has ended (its `stop`), so that the
// input of the stream after it never waits for it.
//
// Nothing is read while the accessibility bus is off or unreachable (isTrusted is false): then
// every shortcut goes as a key stroke. A bus that stopped or restarted is connected again by
// the next use (see AtspiBus).
#pragma once

#include "HostKit/Accessibility/AccessibilityBusStatus.hpp"
#include "HostKit/Accessibility/AtspiBus.hpp"
#include "StreamCore/Input/MenuKeyEquivalents.hpp"

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace skarvo {

class AtspiMenuSource final : public MenuSource {
public:
    // How long a reading of the bus's state is reused: a check of many shortcuts asks once.
    static constexpr std::chrono::seconds kStatusReuse{1};
    static constexpr int kDeepestLevel = 5; // levels below the bar are descended while depth <= this
    static constexpr std::size_t kMostCalls = 16384;
    static constexpr std::chrono::seconds kWalkTime{5};
    static constexpr int kMostChildren = 1024;
    static constexpr int kFailuresInARow = 8;
    static constexpr std::size_t kLongestName = 1024;
    static constexpr std::size_t kMostTextBytes = 1024 * 1024;

    // `sessionBusAddress` empty: the environment's session bus.
    explicit AtspiMenuSource(std::string sessionBusAddress = {}, std::shared_ptr<AtspiBus> bus = AtspiBus::shared());
    ~AtspiMenuSource() override;

    bool isTrusted() override;
    std::vector<MenuItem> walk(std::int32_t pid, const Stop& stop) override;
    bool isRunning(std::int32_t pid) override;
    ItemState state(const MenuItem& item) override;
    Press press(const MenuItem& item) override;

    // The items handed out, by handle: where each lives on the bus and its action.
    struct Held {
        std::string busName;
        std::string path;
        int action = 0;
        std::int32_t pid = 0;
    };

private:
    std::optional<Held> held(std::uint64_t handle);

    AccessibilityBusStatus status_;
    std::shared_ptr<AtspiBus> bus_;
    std::mutex statusLock_;
    std::optional<std::chrono::steady_clock::time_point> statusReadAt_;
    bool statusOn_ = false;
    std::mutex heldLock_;
    std::map<std::uint64_t, Held> held_; // under heldLock_
    std::uint64_t nextHandle_ = 1;       // under heldLock_
};

} // namespace skarvo
