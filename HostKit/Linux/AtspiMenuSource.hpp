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
// Nothing is read while the accessibility bus is off or unreachable (isTrusted is false): then
// every shortcut goes as a key stroke. All library calls run on the AtspiThread, each waiting at
// most 0.25 s; a walk of an application that stops answering ends at its first timeout.
#pragma once

#include "HostKit/Linux/AccessibilityBusStatus.hpp"
#include "HostKit/Linux/AtspiThread.hpp"
#include "StreamCore/Input/MenuKeyEquivalents.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace skarvo {

struct AtspiHeldItems;

class AtspiMenuSource final : public MenuSource {
public:
    // How long a reading of the bus's state is reused: a check of many shortcuts asks once.
    static constexpr std::chrono::seconds kStatusReuse{1};
    static constexpr int kDeepestLevel = 5; // levels below the bar are descended while depth <= this

    // `sessionBusAddress` empty: the environment's session bus.
    explicit AtspiMenuSource(std::string sessionBusAddress = {},
                             std::shared_ptr<AtspiThread> thread = AtspiThread::shared());
    ~AtspiMenuSource() override;

    bool isTrusted() override;
    std::vector<MenuItem> walk(std::int32_t pid) override;
    bool isRunning(std::int32_t pid) override;
    ItemState state(const MenuItem& item) override;
    Press press(const MenuItem& item) override;

private:
    AccessibilityBusStatus status_;
    std::shared_ptr<AtspiThread> thread_;
    std::shared_ptr<AtspiHeldItems> held_; // touched on the thread only
    std::mutex statusLock_;
    std::optional<std::chrono::steady_clock::time_point> statusReadAt_;
    bool statusOn_ = false;
};

} // namespace skarvo
