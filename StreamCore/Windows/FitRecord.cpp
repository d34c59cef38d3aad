// FitRecord.cpp
#include "StreamCore/Windows/FitRecord.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace skarvo {
namespace {

// Turns fit records into a JSON array and reads them back. Writing passes each frame through
// rectValue, which throws on NaN or infinity because JSON has no number for them. Reading goes
// from list through recordOf to pidOf and rectOf, which return nothing for a value of the wrong
// shape, and that result travels back up until list gives up the whole array.
nlohmann::json rectValue(const PlaneRect& rect) {
    for (const double value : {rect.x, rect.y, rect.width, rect.height})
        if (!std::isfinite(value))
            throw std::invalid_argument("a fitted window's frame holds a value that is not finite: " +
                                        std::to_string(value));
    return nlohmann::json::array({nlohmann::json::array({rect.x, rect.y}), nlohmann::json::array({rect.width, rect.height})});
}

// The type is checked first because get would throw on a string or null, while a malformed setting
// should only read as absent.
std::optional<double> numberOf(const nlohmann::json& value) {
    if (!value.is_number())
        return std::nullopt;
    const double number = value.get<double>();
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<PlaneRect> rectOf(const nlohmann::json& value) {
    if (!value.is_array() || value.size() != 2 || !value[0].is_array() || value[0].size() != 2 || !value[1].is_array() ||
        value[1].size() != 2)
        return std::nullopt;
    const auto x = numberOf(value[0][0]);
    const auto y = numberOf(value[0][1]);
    const auto width = numberOf(value[1][0]);
    const auto height = numberOf(value[1][1]);
    if (!x || !y || !width || !height)
        return std::nullopt;
    return PlaneRect{*x, *y, *width, *height};
}

std::optional<std::int32_t> pidOf(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    // The unsigned case comes first because is_number_integer is true for unsigned values as well,
    // and reading 18446744073709551615 as a signed number would turn it into -1, which passes the
    // range check below.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        // Without this check the cast would turn 4294967297 into 1, the number of some other
        // process.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return std::nullopt;
        return static_cast<std::int32_t>(value);
    }
    if (!found->is_number_integer())
        return std::nullopt;
    const auto value = found->get<std::int64_t>();
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<FitRecord> recordOf(const nlohmann::json& value) {
    if (!value.is_object())
        return std::nullopt;
    const auto hostPID = pidOf(value, "hostPID");
    const auto appPID = pidOf(value, "appPID");
    // The contains test must come first: operator[] on a const object requires the key to exist.
    const auto original = value.contains("original") ? rectOf(value["original"]) : std::nullopt;
    const auto fitted = value.contains("fitted") ? rectOf(value["fitted"]) : std::nullopt;
    if (!hostPID || !appPID || !original || !fitted)
        return std::nullopt;
    std::optional<std::uint64_t> hostStarted;
    if (const auto found = value.find("hostStarted"); found != value.end()) {
        // A missing start time is accepted, but a present one that is negative, fractional or not
        // a number rejects the record. The signed test admits a value such as 5 that was built in
        // memory from a signed integer.
        if (!found->is_number_unsigned() && !(found->is_number_integer() && found->get<std::int64_t>() >= 0))
            return std::nullopt;
        hostStarted = found->get<std::uint64_t>();
    }
    return FitRecord{*hostPID, *appPID, *original, *fitted, hostStarted};
}

} // namespace

std::optional<nlohmann::json> FitRecord::listValue(const std::vector<FitRecord>& records) {
    if (records.empty())
        return std::nullopt;
    nlohmann::json list = nlohmann::json::array();
    for (const FitRecord& record : records) {
        nlohmann::json value{{"hostPID", record.hostPID},
                             {"appPID", record.appPID},
                             {"original", rectValue(record.original)},
                             {"fitted", rectValue(record.fitted)}};
        // The key is left out rather than set to null, since recordOf would reject a null start
        // time and with it the whole list.
        if (record.hostStarted)
            value["hostStarted"] = *record.hostStarted;
        list.push_back(std::move(value));
    }
    return list;
}

std::vector<FitRecord> FitRecord::list(const std::optional<nlohmann::json>& value) {
    if (!value || !value->is_array())
        return {};
    std::vector<FitRecord> records;
    for (const nlohmann::json& entry : *value) {
        std::optional<FitRecord> record = recordOf(entry);
        // If the third of three entries is bad, the two already read are dropped as well.
        if (!record)
            return {};
        records.push_back(*record);
    }
    return records;
}

} // namespace skarvo
