// FitRecord.hpp
//
// The stored form of one window the host fitted to a phone, kept in the settings under
// "skarvoFittedWindows" so that windows left fitted by a host process that died can be put back
// at the next start. The JSON is an array of objects with "hostPID" and "appPID" (integers) and
// "original" and "fitted" as [[x, y], [width, height]], and "hostStarted" (an unsigned integer:
// the host process's start time, so that a later process given the same number is not taken for
// it; absent in records of earlier versions, which are still read). A list with one bad record reads as no
// list at all: half a list could restore the wrong windows.
#pragma once

#include "StreamCore/Windows/PlaneRect.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace skarvo {

struct FitRecord {
    static constexpr const char* kSettingsKey = "skarvoFittedWindows";

    std::int32_t hostPID = 0; // the host process that fitted the window
    std::int32_t appPID = 0;  // the window's app
    PlaneRect original;       // the frame to restore
    PlaneRect fitted;         // the frame the window was given
    std::optional<std::uint64_t> hostStarted = std::nullopt; // the host process's start time

    bool operator==(const FitRecord&) const = default;

    // The stored value of `records`; none for an empty list (the key is removed rather than
    // holding an empty list). Throws std::invalid_argument for a frame that is not finite.
    static std::optional<nlohmann::json> listValue(const std::vector<FitRecord>& records);
    // The records of a stored value; empty when it is missing or any record is malformed.
    static std::vector<FitRecord> list(const std::optional<nlohmann::json>& value);
};

} // namespace skarvo
