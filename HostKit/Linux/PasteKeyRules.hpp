// PasteKeyRules.hpp
//
// Which key pastes into a window, from what the window says of its application (its class, as
// WM_CLASS names it: instance and class). Terminal emulators are known by class; the xterm
// family, whose only paste key is Shift+Insert for the primary selection, apart from the ones
// that take Control+Shift+V. Applications whose Control+V does something else (an editor's
// scroll or block selection) and windows that say nothing of themselves have no known key.
// Everything else pastes with Control+V.
#pragma once

#include "HostKit/Platform/PasteKeys.hpp"

#include <optional>
#include <string>

namespace skarvo {

struct PasteKeyRules {
    PasteKeyRules() = delete;

    // Compared without regard to case.
    static std::optional<PasteKey> forWindowClass(const std::string& instance, const std::string& windowClass);
};

} // namespace skarvo
