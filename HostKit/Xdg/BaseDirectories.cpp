// BaseDirectories.cpp
#include "HostKit/Xdg/BaseDirectories.hpp"

#include <cstdlib>
#include <sstream>

namespace skarvo {

std::string XdgBaseDirectories::variable(const char* name) {
    const char* value = std::getenv(name);
    // getenv answers null for an unset variable, and a std::string cannot be built from null; past
    // this line callers see unset and empty alike.
    return value ? value : "";
}

std::vector<std::string> XdgBaseDirectories::pieces(const char* name) {
    std::vector<std::string> result;
    std::istringstream stream(variable(name));
    // "/a::/b:" gives "/a" and "/b"; an empty value gives no pieces at all.
    for (std::string piece; std::getline(stream, piece, ':');)
        if (!piece.empty())
            result.push_back(piece);
    return result;
}

std::filesystem::path XdgBaseDirectories::dataHome() {
    if (std::string home = variable("XDG_DATA_HOME"); !home.empty())
        return home;
    if (std::string home = variable("HOME"); !home.empty())
        return std::filesystem::path(home) / ".local" / "share";
    return {};
}

std::vector<std::filesystem::path> XdgBaseDirectories::dataDirs() {
    std::vector<std::filesystem::path> dirs;
    for (const std::string& dir : pieces("XDG_DATA_DIRS"))
        dirs.emplace_back(dir);
    // Tests the pieces rather than the variable, so a value of colons alone, such as "::", takes
    // the defaults too.
    if (dirs.empty())
        dirs = {"/usr/local/share", "/usr/share"};
    return dirs;
}

} // namespace skarvo
