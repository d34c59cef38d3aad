// ExecutableLocation.hpp
//
// Where the running program lies, read once from /proc/self/exe with its links resolved: the
// login item starts this file, the onboarding warns when it lies somewhere temporary, and the
// file manager is asked to show it.
#pragma once

#include <filesystem>
#include <optional>

namespace skarvo {

// The executable's resolved path; nothing when /proc/self/exe cannot be read.
const std::optional<std::filesystem::path>& executablePath();

// isTemporaryLocation of executablePath(); false when it cannot be read.
bool bundleRunsFromTemporaryLocation();

} // namespace skarvo
