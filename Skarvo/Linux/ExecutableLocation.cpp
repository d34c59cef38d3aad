// ExecutableLocation.cpp
#include "Skarvo/Linux/ExecutableLocation.hpp"

#include "Skarvo/Model/AppValues.hpp"

#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace skarvo {

// Finds the running program's real path and judges whether it sits in a temporary location or in
// this project's own build tree. The path is resolved once, on first use, and the outcome is kept
// for the life of the process, including a failure. The build tree is recognised by a CMake cache
// in a folder above the executable.
const std::optional<std::filesystem::path>& executablePath() {
    static const std::optional<std::filesystem::path> path = []() -> std::optional<std::filesystem::path> {
        std::error_code error;
        std::filesystem::path resolved = std::filesystem::canonical("/proc/self/exe", error);
        if (error)
            return std::nullopt;
        return resolved;
    }();
    return path;
}

namespace {

constexpr std::size_t kMostCacheBytes = 4 * 1024 * 1024;
constexpr std::string_view kProjectLine = "CMAKE_PROJECT_NAME:STATIC=Skarvo";

// Whether the CMake cache at `cache` names this project; a cache is a few hundred lines of
// "NAME:TYPE=VALUE", of which the first kMostCacheBytes are read.
bool namesThisProject(const std::filesystem::path& cache) {
    std::ifstream file(cache, std::ios::binary);
    std::string text(kMostCacheBytes, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer ends the read early, so the text is cut to the bytes that
    // arrived.
    text.resize(static_cast<std::size_t>(file.gcount()));
    for (std::size_t at = text.find(kProjectLine); at != std::string::npos; at = text.find(kProjectLine, at + 1)) {
        const std::size_t end = at + kProjectLine.size();
        // The match must fill a whole line: a project named SkarvoTools is rejected because a T
        // follows the match. The search then goes on one character further.
        if ((at == 0 || text[at - 1] == '\n') && (end == text.size() || text[end] == '\n' || text[end] == '\r'))
            return true;
    }
    return false;
}

} // namespace

bool liesInBuildTree(const std::filesystem::path& executable) {
    std::error_code error;
    // For /a/build/bin/app this looks in /a/build/bin, /a/build, /a and then /.
    for (std::filesystem::path folder = executable.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        const std::filesystem::path cache = folder / "CMakeCache.txt";
        if (std::filesystem::is_regular_file(cache, error) && namesThisProject(cache))
            return true;
        // The root's parent is the root itself, so without this the loop would never end.
        if (folder == folder.root_path())
            break;
    }
    return false;
}

bool bundleRunsFromTemporaryLocation() {
    const std::optional<std::filesystem::path>& path = executablePath();
    // An unresolved path gives false.
    return path && (isTemporaryLocation(path->string()) || liesInBuildTree(*path));
}

} // namespace skarvo
