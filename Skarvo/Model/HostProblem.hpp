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
    std::string detail; // "device protocol 9, Mac 11–15"
    bool operator==(const HostProblemDeviceOutdated&) const = default;
};
struct HostProblemCaptureStopped {
    std::string detail;
    bool operator==(const HostProblemCaptureStopped&) const = default;
};
struct HostProblemMalformedData { bool operator==(const HostProblemMalformedData&) const = default; };

struct HostProblem {
    using RevokeFailed = HostProblemRevokeFailed;
    using DeviceOutdated = HostProblemDeviceOutdated;
    using CaptureStopped = HostProblemCaptureStopped;
    using MalformedData = HostProblemMalformedData;
    enum class Kind { revokeFailed, deviceOutdated, captureStopped, malformedData };

    std::variant<RevokeFailed, DeviceOutdated, CaptureStopped, MalformedData> value;

    Kind kind() const noexcept { return static_cast<Kind>(value.index()); }
    template <class Case> const Case* as() const noexcept { return std::get_if<Case>(&value); }

    bool operator==(const HostProblem&) const = default;
};

std::string_view toString(HostProblem::Kind kind);

} // namespace skarvo
