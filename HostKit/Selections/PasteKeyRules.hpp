// PasteKeyRules.hpp
//
// Which key pastes into a window, from what the window says of its application (its class, as
// WM_CLASS names it: instance and class) and from the app's desktop entry. Terminal emulators
// are known by class; the xterm family, whose only paste key is Shift+Insert for the primary
// selection, apart from the ones that take Control+Shift+V. A window of a class not listed here
// whose app's entry is in the TerminalEmulator category is a terminal too, and pastes with
// Control+Shift+V, the key of nearly all of them. Applications whose Control+V does something
// else (an editor's scroll or block selection) and windows that say nothing of themselves have
// no known key. Everything else pastes with Control+V.
#pragma once

#include "HostKit/Platform/PasteKeys.hpp"

#include <optional>
#include <string>

namespace skarvo {

struct PasteKeyRules {
    PasteKeyRules() = delete;

    // Compared without regard to case.
    static std::optional<PasteKey> forWindowClass(const std::string& instance, const std::string& windowClass);
    // With what the window's app entry says: `isTerminal` when it is in the TerminalEmulator category.
    static std::optional<PasteKey> forWindow(const std::string& instance, const std::string& windowClass,
                                             bool isTerminal);
};

} // namespace skarvo
