// MutedOutputRecord.hpp
//
// Crash-safe notes of the outputs this host muted for a listening phone, kept in the settings
// store under "skarvoListeningMutedOutputs" as an array of "<pid> <output UID>" strings. A note
// is written before an output is muted and removed after it is unmuted, so a host that dies in
// between leaves a note behind, and the next start unmutes the output when the process that
// wrote it no longer runs.
//
// Every read-modify-write goes through the store's update, which takes its cross-process lock,
// and through one lock of this process.
#pragma once

#include "HostKit/Platform/SettingsStore.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace skarvo {

class MutedOutputRecord {
public:
    static constexpr const char* kKey = "skarvoListeningMutedOutputs";

    enum class Change { add, remove };

    // Whether the process with this id runs; the system's answer unless a test gives its own.
    using IsRunning = std::function<bool(std::int32_t pid)>;

    explicit MutedOutputRecord(std::shared_ptr<SettingsStore> store, std::int32_t ownPid = currentPid(),
                               IsRunning isRunning = processRuns);

    // Adds or removes this process's note for an output. Store failures are swallowed: a note
    // that cannot be written costs only the crash recovery.
    void set(Change change, const std::string& outputUID);

    // Removes the notes of processes that no longer run and answers their output UIDs.
    std::vector<std::string> takeStale();

    // A note split into its pid and output UID: leading spaces skipped, the first space after
    // the pid separates, the rest (spaces included) is the UID. The pid is a decimal 32-bit
    // number with an optional sign; nothing when the note has no such pid.
    struct Parsed {
        std::optional<std::int32_t> pid;
        std::optional<std::string> uid; // the last piece: the whole note when it has no space
    };
    static Parsed parse(const std::string& note);

    // kill(pid, 0) succeeds or says the process belongs to someone else. Process numbers of 0
    // and below name groups, not processes, and never count as running.
    static bool processRuns(std::int32_t pid);
    static std::int32_t currentPid();

private:
    std::string noteFor(const std::string& outputUID) const;

    std::shared_ptr<SettingsStore> store_;
    std::int32_t ownPid_;
    IsRunning isRunning_;
};

} // namespace skarvo
