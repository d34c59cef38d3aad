// ShortcutPlanner.hpp
//
// Plans shortcuts for the desktop's current keyboard layout and keeps the plans until the layout
// changes. One planner serves every session. Its lock is held only while it reads the layout and
// plans; it never waits on a session, so sessions asking from their strands cannot deadlock.
//
// Option in a shortcut with command or control is a modifier of its own (Alt, as the injector
// posts it), not the layout's third level: command+option+a is planned as command+a on the key
// whose base level types "a", with option added. A character no key of the layout types is
// looked for among the keys the desktop's toolkits take for it (the layout's keyEquivalents),
// which then stand in for the key-equivalent probe; so the delivery and the shortcut check, both
// planned here, agree.
#pragma once

#include "HostKit/Platform/KeyboardLayoutSource.hpp"
#include "StreamCore/Input/ShortcutPlan.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace skarvo {

class ShortcutPlanner {
public:
    // The keys that trigger a menu item with this key equivalent on the current layout. A
    // desktop without menu key equivalents finds none.
    using Probe = std::function<std::vector<HostKeyStroke>(const std::string& character, Modifiers modifiers)>;

    struct Planned {
        ShortcutPlan plan;
        std::string layoutID; // "" when no layout could be read
    };

    explicit ShortcutPlanner(std::shared_ptr<KeyboardLayoutSource> layouts, Probe probe = {});

    Planned plan(const KeyCombo& combo);
    std::string currentLayoutID();

private:
    ShortcutPlan planOn(const KeyboardLayoutReading& layout, const KeyCombo& combo) const;

    std::shared_ptr<KeyboardLayoutSource> layouts_;
    Probe probe_;
    std::mutex lock_;
    std::optional<std::string> layoutID_;
    std::unordered_map<KeyCombo, ShortcutPlan> plans_;
};

} // namespace skarvo
