// AppValues.hpp
//
// Values the application reads of itself once per process: its name and version (from the
// build), its identifier, the secret-store service under which the engine keeps its identity
// and paired devices, and the rule for a temporary folder, which the panel and the onboarding
// warn about. Each is computed on first use, safely from any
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
// Whether `path` lies in a temporary folder: it begins with "/tmp/" or "/var/tmp/" (exact,
// case-sensitive). A build folder is told apart by its contents (Skarvo/Linux/ExecutableLocation).
bool isTemporaryLocation(std::string_view path);

} // namespace skarvo
