// BaseDirectories.hpp
//
// The XDG base directories of the process's environment, as the desktop's programs read them:
// unset or empty variables take the freedesktop.org base-directory defaults.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace skarvo {

struct XdgBaseDirectories {
    // The variable's value; empty when unset.
    static std::string variable(const char* name);
    // The variable's value cut at ':' with empty pieces dropped.
    static std::vector<std::string> pieces(const char* name);
    // XDG_DATA_HOME, else "$HOME/.local/share"; empty without either.
    static std::filesystem::path dataHome();
    // XDG_DATA_DIRS, else /usr/local/share and /usr/share.
    static std::vector<std::filesystem::path> dataDirs();
};

} // namespace skarvo
