// ExecutableLocation.cpp
#include "Skarvo/Linux/ExecutableLocation.hpp"

#include "Skarvo/Model/AppValues.hpp"

#include <system_error>

namespace skarvo {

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

bool bundleRunsFromTemporaryLocation() {
    const std::optional<std::filesystem::path>& path = executablePath();
    return path && isTemporaryLocation(path->string());
}

} // namespace skarvo
