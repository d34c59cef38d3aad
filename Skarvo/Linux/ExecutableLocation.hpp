// ExecutableLocation.hpp
//
// Where the running program lies, read once from /proc/self/exe with its links resolved: the
// login item starts this file, the panel and the onboarding warn when it lies somewhere temporary
// (a temporary or build folder), and the file manager is asked to show it.
#pragma once

#include <filesystem>
#include <optional>

namespace skarvo {

// The executable's resolved path; nothing when /proc/self/exe cannot be read.
const std::optional<std::filesystem::path>& executablePath();

// Whether `executable` lies in a build folder of this project: a folder above it holds a CMake
// cache naming the project. Each cache read is bounded (its first 4 MiB).
bool liesInBuildTree(const std::filesystem::path& executable);

// Whether executablePath() lies in a temporary folder (isTemporaryLocation) or a build folder
// (liesInBuildTree): a file that may be gone by the next login. False when it cannot be read.
bool bundleRunsFromTemporaryLocation();

} // namespace skarvo
