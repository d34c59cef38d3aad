// KeyboardLayoutSource.hpp
//
// The desktop's current keyboard layout: an identifier that changes whenever the layout does,
// and the layout's table for shortcut planning. Callable from any thread.
#pragma once

#include "StreamCore/Input/KeyboardLayoutTable.hpp"

#include <memory>
#include <optional>
#include <string>

namespace skarvo {

struct KeyboardLayoutReading {
    std::string id;
    std::shared_ptr<const KeyboardLayoutTable> table;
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
