// KeyboardLayoutSource.hpp
//
// The desktop's current keyboard layout: an identifier that changes whenever the layout does,
// and the layout's table for shortcut planning. Callable from any thread.
#pragma once

#include "StreamCore/Input/HostKeyStroke.hpp"
#include "StreamCore/Input/KeyboardLayoutTable.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace skarvo {

struct KeyboardLayoutReading {
    std::string id;
    std::shared_ptr<const KeyboardLayoutTable> table;
    // The keys the desktop's toolkits take for a shortcut on `character` with `modifiers`, for a
    // character no key of the table types; none when the desktop has no such matching.
    std::function<std::vector<HostKeyStroke>(const std::string& character, Modifiers modifiers)> keyEquivalents;
};

class KeyboardLayoutSource {
public:
    virtual ~KeyboardLayoutSource() = default;
    // Nothing when no layout can be read.
    virtual std::optional<KeyboardLayoutReading> current() = 0;
    // The current layout's identifier without reading the table; empty when there is none.
    virtual std::string currentID() = 0;
};

} // namespace skarvo
