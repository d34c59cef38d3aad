// HostProblem.hpp
//
// The last problem worth a note in the panel.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace skarvo {

struct HostProblemRevokeFailed {
    std::string deviceName;
    std::string detail;
    bool operator==(const HostProblemRevokeFailed&) const = default;
};
struct HostProblemDeviceOutdated {
    std::string detail; // "device protocol 9, this computer 11–15"
    bool operator==(const HostProblemDeviceOutdated&) const = default;
};
struct HostProblemCaptureStopped {
    std::string detail;
    bool operator==(const HostProblemCaptureStopped&) const = default;
};
struct HostProblemMalformedData { bool operator==(const HostProblemMalformedData&) const = default; };
// The settings file could not be read and was moved aside; the settings start from their defaults.
struct HostProblemSettingsSetAside {
    std::string keptCopy; // where the damaged file now lies
    bool operator==(const HostProblemSettingsSetAside&) const = default;
};

struct HostProblem {
    using RevokeFailed = HostProblemRevokeFailed;
    using DeviceOutdated = HostProblemDeviceOutdated;
    using CaptureStopped = HostProblemCaptureStopped;
    using MalformedData = HostProblemMalformedData;
    using SettingsSetAside = HostProblemSettingsSetAside;
    enum class Kind { revokeFailed, deviceOutdated, captureStopped, malformedData, settingsSetAside };

    std::variant<RevokeFailed, DeviceOutdated, CaptureStopped, MalformedData, SettingsSetAside> value;

    Kind kind() const noexcept { return static_cast<Kind>(value.index()); }
    template <class Case> const Case* as() const noexcept { return std::get_if<Case>(&value); }

    bool operator==(const HostProblem&) const = default;
};

std::string_view toString(HostProblem::Kind kind);

} // namespace skarvo
