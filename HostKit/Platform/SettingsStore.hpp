// SettingsStore.hpp
//
// The host's user defaults: small values under string keys that outlive the process (the
// listening port, the clipboard choice, records of outputs muted and windows fitted by a run
// that may crash). Values are JSON values, so a key holds a Boolean, a number, a string or an
// array as the caller chooses, and a value of the wrong shape is the caller's to ignore.
//
// Any thread may call; the store serialises its callers. `update` is a read-modify-write under
// the store's cross-process lock, so two host processes sharing the file never lose a write.
// Writes that fail throw PlatformError; reads of a missing or unreadable store answer nothing.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace skarvo {

class SettingsStore {
public:
    // Gets the current value (nothing when the key is absent) and answers the new one (nothing
    // removes the key).
    using Change = std::function<std::optional<nlohmann::json>(std::optional<nlohmann::json> current)>;

    virtual ~SettingsStore() = default;

    virtual std::optional<nlohmann::json> value(const std::string& key) const = 0;
    virtual void setValue(const std::string& key, const nlohmann::json& value) = 0;
    virtual void removeValue(const std::string& key) = 0;
    virtual void update(const std::string& key, const Change& change) = 0;
};

} // namespace skarvo
