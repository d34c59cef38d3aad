// SystemTabGroups.hpp
//
// Tab groups over the window system. X11 has no native tab groups: no window shows a tab bar
// (the element tree is empty), so a window that took a streamed window's place is recognised by
// its frame alone, and every window counts zero tabs. The rules stay those of a desktop with tab
// bars, so a richer element tree only has to be passed in.
//
// Stateless; callable from any thread.
#pragma once

#include "HostKit/Platform/ElementTree.hpp"
#include "HostKit/Platform/TabGroups.hpp"
#include "HostKit/Platform/WindowSystem.hpp"

#include <memory>

namespace skarvo {

class SystemTabGroups final : public TabGroups {
public:
    // Without a tree, the desktop's windows have no readable tab bars and siblings are found by
    // frame only.
    explicit SystemTabGroups(std::shared_ptr<WindowSystem> system, std::shared_ptr<const ElementTree> tree = nullptr);

    std::vector<Listed> windows(std::int32_t pid) override;
    std::optional<std::pair<std::uint32_t, TabIdentification>>
    siblings(std::int32_t pid, std::uint32_t windowID, bool hasTabs, const PlaneRect& frame) override;
    bool isMinimized(std::int32_t pid, const std::string& title, const PlaneRect& frame) override;
    std::optional<std::int64_t> tabCount(std::int32_t pid, const std::string& title, const PlaneRect& frame) override;

private:
    std::shared_ptr<WindowSystem> system_;
    std::shared_ptr<const ElementTree> tree_; // null: no tab bars anywhere
};

} // namespace skarvo
