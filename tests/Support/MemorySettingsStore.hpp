// MemorySettingsStore.hpp
//
// User defaults kept in memory, for tests of what reads and writes them.
#pragma once

#include "HostKit/Platform/SettingsStore.hpp"

#include <map>
#include <mutex>

namespace skarvo {

// Keeps JSON values by key in a map, with one mutex held for the whole of each operation, so
// threads can share a store. Reads hand out copies, and a missing key reads as nothing.
class MemorySettingsStore final : public SettingsStore {
public:
    std::optional<nlohmann::json> value(const std::string& key) const override {
        std::lock_guard lock(mutex_);
        const auto found = values_.find(key);
        if (found == values_.end())
            return std::nullopt;
        return found->second;
    }
    void setValue(const std::string& key, const nlohmann::json& value) override {
        std::lock_guard lock(mutex_);
        values_[key] = value;
    }
    void removeValue(const std::string& key) override {
        std::lock_guard lock(mutex_);
        values_.erase(key);
    }
    void update(const std::string& key, const Change& change) override {
        std::lock_guard lock(mutex_);
        const auto found = values_.find(key);
        // The change runs under the lock, which makes read and write one step. It must not call
        // this store, as the mutex is not recursive. Returning nothing removes the key.
        auto next = change(found == values_.end() ? std::nullopt : std::optional(found->second));
        if (next)
            values_[key] = std::move(*next);
        else
            values_.erase(key);
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, nlohmann::json> values_;
};

} // namespace skarvo
