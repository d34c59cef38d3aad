// MutedOutputRecord.hpp
//
// The mute notes in the settings store, under "skarvoListeningMutedOutputs", as an array of
// "<pid>/<start> <output UID>" strings (see MuteNotes for what they are for): the process that
// muted the output and its start time, so that another process given the same number later is
// not taken for it. Notes of earlier versions, "<pid> <output UID>", are read as before.
//
// Every read-modify-write goes through the store's update, which takes its cross-process lock,
// and through one lock of this process.
#pragma once

#include "HostKit/Platform/MuteNotes.hpp"
#include "HostKit/Platform/SettingsStore.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace skarvo {

class MutedOutputRecord final : public MuteNotes {
public:
    static constexpr const char* kKey = "skarvoListeningMutedOutputs";

    enum class Change { add, remove };

    // Whether the process with this id runs; the system's answer unless a test gives its own.
    using IsRunning = std::function<bool(std::int32_t pid)>;
    // The start time of the process with this id, none when it does not run; likewise.
    using StartOf = std::function<std::optional<std::uint64_t>(std::int32_t pid)>;

    explicit MutedOutputRecord(std::shared_ptr<SettingsStore> store, std::int32_t ownPid = currentPid(),
                               IsRunning isRunning = processRuns, StartOf startOf = processStart);

    // Adds or removes this process's note for an output. False, with the failure logged, when
    // the store could not be written (always true without a store: nothing is noted then).
    bool set(Change change, const std::string& outputUID);

    bool add(const std::string& outputUID) override { return set(Change::add, outputUID); }
    void remove(const std::string& outputUID) override { set(Change::remove, outputUID); }
    std::vector<std::string> stale() override;
    void settle(const std::string& outputUID) override;

    // A note split into its pid and output UID: leading spaces skipped, the first space after
    // the pid separates, the rest (spaces included) is the UID. The pid is a decimal 32-bit
    // number with an optional sign, optionally followed by "/" and the decimal start time;
    // nothing when the note has no such pid.
    struct Parsed {
        std::optional<std::int32_t> pid;
        std::optional<std::uint64_t> started;
        std::optional<std::string> uid; // the last piece: the whole note when it has no space
    };
    static Parsed parse(const std::string& note);

    // See ProcessLiveness.
    static bool processRuns(std::int32_t pid);
    static std::optional<std::uint64_t> processStart(std::int32_t pid);
    static std::int32_t currentPid();

private:
    std::string noteFor(const std::string& outputUID) const;
    // A note nobody will act on again: its process is gone, or it names none.
    bool isStale(const Parsed& parsed) const;

    std::shared_ptr<SettingsStore> store_;
    std::int32_t ownPid_;
    IsRunning isRunning_;
    StartOf startOf_;
    std::optional<std::uint64_t> ownStart_;
};

} // namespace skarvo
