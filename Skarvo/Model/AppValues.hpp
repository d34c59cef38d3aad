// AppValues.hpp
//
// Values the application reads of itself once per process: its name and version (from the
// build), its identifier, the secret-store service under which the engine keeps its identity
// and paired devices, and the rule for a temporary location (a build folder or a temporary
// folder), which the onboarding warns about. Each is computed on first use, safely from any
// thread, and constant afterwards. Where the executable actually lies is read by
// Skarvo/Linux/ExecutableLocation.
#pragma once

#include <string>
#include <string_view>

namespace skarvo {

const std::string& appDisplayName();
const std::string& appVersion();
const std::string& appIdentifier();
// The identifier followed by ".pairing".
const std::string& pairingKeychainService();
// Whether `path` begins with "/tmp/", "/private/tmp/", "/var/folders/" or
// "/private/var/folders/", or holds "/AppTranslocation/", "/DerivedData/" or "/Build/Products/";
// exact, case-sensitive comparisons.
bool isTemporaryLocation(std::string_view path);

} // namespace skarvo
