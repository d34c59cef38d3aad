// JsonFileSettingsStore.hpp
//
// The host's user defaults in one JSON object file, by default "settings.json" in the "skarvo"
// folder of the XDG config directory ($XDG_CONFIG_HOME, else ~/.config). The file is private to
// the user (0600, its folder 0700).
//
// Every change takes an exclusive flock on a lock file next to it ("settings.json.lock"), so two
// host processes never interleave a read-modify-write; it waits for another holder at most
// `lockWait`, then fails with PlatformError (EWOULDBLOCK). A change waits on a lock and a disk
// sync, so no session strand calls it: the host's own writers run on worker threads. A write
// goes to a temporary file that is synced and then renamed over the old one, so a crash leaves
// the old or the new file, never half of one.
// A missing or unreadable file reads as empty; the next write replaces it. A file that is there but
// holds no JSON object is damaged: it is moved aside as "settings.json.damaged-YYYYMMDD-HHMMSS"
// (local time) before anything reads past it, said once in the log, and the settings start from
// their defaults, so the user's values can still be found and nothing is lost without a word.
#pragma once

#include "HostKit/Platform/SettingsStore.hpp"

#include <chrono>
#include <filesystem>
#include <mutex>

namespace skarvo {

class JsonFileSettingsStore final : public SettingsStore {
public:
    // How long a change waits for another holder of the lock by default.
    static constexpr std::chrono::milliseconds kLockWait{5000};

    // The store at `file`; its folder is made on the first write.
    explicit JsonFileSettingsStore(std::filesystem::path file, std::chrono::milliseconds lockWait = kLockWait);

    // The user's store in the XDG config directory. Throws PlatformError when neither
    // XDG_CONFIG_HOME nor HOME names an absolute folder.
    static std::filesystem::path defaultPath();

    std::optional<nlohmann::json> value(const std::string& key) const override;
    void setValue(const std::string& key, const nlohmann::json& value) override;
    void removeValue(const std::string& key) override;
    void update(const std::string& key, const Change& change) override;

    const std::filesystem::path& path() const noexcept { return file_; }

    // Reads the file now, under the lock, so a damaged one is set aside before the first value is
    // read: the kept copy's path when this call moved one.
    std::optional<std::filesystem::path> setAsideIfDamaged();

private:
    enum class LockHeld { no, yes };
    // A damaged file found here is set aside (taking the lock for it when it is not held).
    nlohmann::json readObject(LockHeld held) const;
    // Renames the damaged file aside; call with the lock held.
    std::optional<std::filesystem::path> setAside() const;
    void writeObject(const nlohmann::json& object) const;

    std::filesystem::path file_;
    std::filesystem::path lockFile_;
    std::chrono::milliseconds lockWait_;
    // Writers of this process queue here before they take the file lock.
    std::mutex mutex_;
};

} // namespace skarvo
