// NoMenuSource.hpp
//
// The menus of a desktop whose applications offer no way to read or press their menu items
// from outside: there are none, so every shortcut goes as a key stroke.
#pragma once

#include "StreamCore/Input/MenuKeyEquivalents.hpp"

namespace skarvo {

class NoMenuSource final : public MenuSource {
public:
    bool isTrusted() override { return false; }
    std::vector<MenuItem> walk(std::int32_t, const Stop&) override { return {}; }
    bool isRunning(std::int32_t) override { return false; }
    ItemState state(const MenuItem&) override { return ItemState::stale; }
    Press press(const MenuItem&) override { return Press::stale; }
};

} // namespace skarvo
