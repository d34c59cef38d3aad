// PasteKeyRules.cpp
#include "HostKit/Selections/PasteKeyRules.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace skarvo {
namespace {

// Terminals whose clipboard paste is Control+Shift+V.
constexpr std::array<std::string_view, 22> kControlShiftV{
    "gnome-terminal", "gnome-terminal-server", "konsole", "xfce4-terminal", "kitty", "alacritty",
    "terminator", "tilix", "mate-terminal", "lxterminal", "qterminal", "terminology", "st", "st-256color",
    "wezterm", "org.wezfurlong.wezterm", "foot", "sakura", "guake", "tilda", "deepin-terminal", "kgx"};

// The xterm family: Shift+Insert pastes the primary selection, and nothing pastes the clipboard.
constexpr std::array<std::string_view, 8> kShiftInsert{"xterm", "uxterm", "urxvt", "rxvt", "rxvt-unicode",
                                                        "aterm", "eterm", "mlterm"};

// Control+V is no paste here.
constexpr std::array<std::string_view, 3> kNoKnownKey{"emacs", "gvim", "vim"};

std::string lowered(std::string text) {
    // The byte goes in as unsigned char because std::tolower is undefined for a negative char,
    // which a non-ASCII byte can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Matches whole names only, and the tables are lowercase, so callers pass names through lowered
// first: "XTerm" is found as "xterm", while "xterm-dev" is not found.
template <std::size_t N> bool listed(const std::array<std::string_view, N>& names, const std::string& name) {
    return !name.empty() && std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

// Without the terminal flag, a terminal missing from the tables gets Control+V like any other
// named window.
std::optional<PasteKey> PasteKeyRules::forWindowClass(const std::string& instance, const std::string& windowClass) {
    return forWindow(instance, windowClass, false);
}

std::optional<PasteKey> PasteKeyRules::forWindow(const std::string& instance, const std::string& windowClass,
                                                 bool isTerminal) {
    const std::string first = lowered(instance);
    const std::string second = lowered(windowClass);
    // The instance is checked against all three tables before the class, so instance "vim" with
    // class "kitty" gives no key, not Control+Shift+V.
    for (const std::string& name : {first, second}) {
        if (listed(kShiftInsert, name))
            return PasteKey::shiftInsert;
        if (listed(kControlShiftV, name))
            return PasteKey::controlShiftV;
        if (listed(kNoKnownKey, name))
            return std::nullopt;
    }
    // Comes after the tables, so a listed xterm keeps Shift+Insert, and before the empty check, so
    // a terminal with no names still gets a key.
    if (isTerminal)
        return PasteKey::controlShiftV;
    // One name is enough to go on to Control+V.
    if (first.empty() && second.empty())
        return std::nullopt;
    return PasteKey::controlV;
}

} // namespace skarvo
