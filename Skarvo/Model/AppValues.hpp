// AppValues.hpp
//
// Values the application reads of itself once per process: its name and version (from the
// build), its identifier, the secret-store service under which the engine keeps its identity
// and paired devices, and whether the executable runs from a temporary location (a build
// folder or a temporary folder), which the onboarding warns about. Each is computed on first
// use, safely from any thread, and constant afterwards.
#pragma once

#include <string>
#include <string_view>

namespace skarvo {

const std::string& appDisplayName();
const std::string& appVersion();
const std::string& appIdentifier();
// The identifier followed by ".pairing".
const std::string& pairingKeychainService();
// isTemporaryLocation of /proc/self/exe with its links resolved; false when it cannot be read.
bool bundleRunsFromTemporaryLocation();

// Whether `path` begins with "/tmp/", "/private/tmp/", "/var/folders/" or
// "/private/var/folders/", or holds "/AppTranslocation/", "/DerivedData/" or "/Build/Products/";
// exact, case-sensitive comparisons.
bool isTemporaryLocation(std::string_view path);

} // namespace skarvo
