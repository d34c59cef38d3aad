// MutedOutputRecord.cpp
#include "HostKit/Audio/MutedOutputRecord.hpp"

#include "HostKit/Platform/HostLog.hpp"
#include "HostKit/Platform/ProcessLiveness.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <unistd.h>

namespace skarvo {
namespace {

// One lock for every record of this process, whichever output made it.
std::mutex& recordLock() {
    // A function-local static is created once, on first use, even when several threads arrive
    // together.
    static std::mutex lock;
    return lock;
}

std::vector<std::string> notesIn(const std::optional<nlohmann::json>& value) {
    std::vector<std::string> notes;
    if (!value || !value->is_array())
        return notes;
    // One entry of another type discards the whole list. A later set then writes a fresh array
    // over such a value, whereas settle leaves it untouched.
    for (const nlohmann::json& entry : *value) {
        if (!entry.is_string())
            return {}; // not a string array: treated as no notes, as a foreign value would be
        notes.push_back(entry.get<std::string>());
    }
    return notes;
}

std::optional<nlohmann::json> valueOf(const std::vector<std::string>& notes) {
    // Removing the last note gives the store no value instead of an empty array.
    if (notes.empty())
        return std::nullopt;
    return nlohmann::json(notes);
}

} // namespace

// The start time is looked up once, and only when ownPid is really this process; with another pid
// the notes carry the pid alone. ownStart_ reads ownPid_ and startOf_, so it must stay declared
// after them.
MutedOutputRecord::MutedOutputRecord(std::shared_ptr<SettingsStore> store, std::int32_t ownPid, IsRunning isRunning,
                                     StartOf startOf)
    : store_(std::move(store)), ownPid_(ownPid), isRunning_(std::move(isRunning)), startOf_(std::move(startOf)),
      ownStart_(ownPid_ == currentPid() && startOf_ ? startOf_(ownPid_) : std::nullopt) {}

std::int32_t MutedOutputRecord::currentPid() { return static_cast<std::int32_t>(::getpid()); }

bool MutedOutputRecord::processRuns(std::int32_t pid) { return skarvo::processRuns(pid); }

std::optional<std::uint64_t> MutedOutputRecord::processStart(std::int32_t pid) { return skarvo::processStart(pid); }

// With pid 4321 started at 98765 the note for "out" is "4321/98765 out"; with no known start it is
// "4321 out". Removal compares this exact text, so it must come out the same for the life of the
// record.
std::string MutedOutputRecord::noteFor(const std::string& outputUID) const {
    if (ownStart_)
        return std::to_string(ownPid_) + "/" + std::to_string(*ownStart_) + " " + outputUID;
    return std::to_string(ownPid_) + " " + outputUID;
}

bool MutedOutputRecord::set(Change change, const std::string& outputUID) {
    if (!store_)
        return true;
    const std::string note = noteFor(outputUID);
    const std::lock_guard lock(recordLock());
    try {
        store_->update(kKey, [&](std::optional<nlohmann::json> current) {
            std::vector<std::string> notes = notesIn(current);
            // Erasing first makes a repeated add leave a single note, and makes removing an absent
            // one harmless. Other processes' notes differ in their text and stay.
            std::erase(notes, note);
            if (change == Change::add)
                notes.push_back(note);
            return valueOf(notes);
        });
        return true;
    } catch (const std::exception& error) {
        HostLog::write(LogLevel::error, "audio", std::string("could not update the record of muted outputs: ") + error.what());
        return false;
    }
}

// Splits at the first space, then reads the head as a number. For " 42/100 my out" the head is
// "42/100" and the rest "my out", giving pid 42, start 100 and UID "my out".
MutedOutputRecord::Parsed MutedOutputRecord::parse(const std::string& note) {
    Parsed parsed;
    const std::size_t first = note.find_first_not_of(' ');
    if (first == std::string::npos)
        return parsed;
    const std::size_t space = note.find(' ', first);
    std::string head = note.substr(first, space == std::string::npos ? std::string::npos : space - first);
    std::string rest;
    if (space != std::string::npos) {
        const std::size_t restStart = note.find_first_not_of(' ', space);
        if (restStart != std::string::npos)
            rest = note.substr(restStart);
    }
    // Set before the number is checked, so a note with a bad pid still names its output: "abc out"
    // gives UID "out" and no pid, which counts as stale and can be settled.
    parsed.uid = rest.empty() ? head : rest;
    std::optional<std::uint64_t> started;
    // The slash counts only when a UID follows. A lone "42/100" is kept whole as the UID and then
    // fails the digit check, so it has no pid.
    if (const std::size_t slash = head.find('/'); slash != std::string::npos && !rest.empty()) {
        const std::string_view time = std::string_view(head).substr(slash + 1);
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(time.data(), time.data() + time.size(), value);
        // Rejects an empty time, an overflowing one and trailing characters such as "100x". The
        // pid is still unset here, so the note ends up without one.
        if (time.empty() || error != std::errc() || end != time.data() + time.size())
            return parsed;
        started = value;
        head.resize(slash);
    }
    // A decimal 32-bit number with an optional sign, digits only.
    std::string_view digits = head;
    if (digits.empty())
        return parsed;
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-')
        digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return parsed;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // The negative range reaches one further: -2147483648 is accepted, 2147483648 is not.
    const std::uint64_t limit = negative ? 2147483648ULL : 2147483647ULL;
    if (error != std::errc() || end != digits.data() + digits.size() || magnitude > limit)
        return parsed;
    // Negated in 64 bits, because the magnitude 2147483648 does not fit a positive 32-bit number.
    parsed.pid = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                                    : static_cast<std::int64_t>(magnitude));
    // Stored only once the pid is accepted, so a parsed start time always comes with a pid.
    parsed.started = started;
    return parsed;
}

// A note without a start time is judged by its pid alone. With one, "42/100 out" turns stale when
// pid 42 now reports start 250, or no start because the process has just ended.
bool MutedOutputRecord::isStale(const Parsed& parsed) const {
    if (!parsed.pid || !isRunning_(*parsed.pid))
        return true;
    // The number runs, but another process may have been given it since.
    return parsed.started && startOf_ && startOf_(*parsed.pid) != parsed.started;
}

// Only reads: the notes stay in the store until settle is called for their output. A failed read
// is logged and gives an empty list.
std::vector<std::string> MutedOutputRecord::stale() {
    std::vector<std::string> outputs;
    if (!store_)
        return outputs;
    // Writers replace the store whole, so reading needs no lock.
    std::optional<nlohmann::json> current;
    try {
        current = store_->value(kKey);
    } catch (const std::exception& error) {
        HostLog::write(LogLevel::error, "audio", std::string("could not read the record of muted outputs: ") + error.what());
        return outputs;
    }
    for (const std::string& note : notesIn(current)) {
        const Parsed parsed = parse(note);
        // Two dead processes may have muted the same output; it is listed once, at its first
        // place.
        if (isStale(parsed) && parsed.uid && std::find(outputs.begin(), outputs.end(), *parsed.uid) == outputs.end())
            outputs.push_back(*parsed.uid);
    }
    return outputs;
}

// Staleness is judged again inside the update, so a note that a running process holds for the same
// output survives. Notes for other outputs stay even when stale.
void MutedOutputRecord::settle(const std::string& outputUID) {
    if (!store_)
        return;
    const std::lock_guard lock(recordLock());
    try {
        store_->update(kKey, [&](std::optional<nlohmann::json> current) -> std::optional<nlohmann::json> {
            const std::vector<std::string> notes = notesIn(current);
            std::vector<std::string> kept;
            for (const std::string& note : notes) {
                const Parsed parsed = parse(note);
                // Empty notes name nothing to unmute: they go with any settling.
                if (!parsed.uid || (isStale(parsed) && *parsed.uid == outputUID))
                    continue;
                kept.push_back(note);
            }
            // Only removals happen above, so equal sizes mean equal contents. This also hands back
            // a value that is not a string array as it was, since it reads as zero notes.
            if (kept.size() == notes.size())
                return current; // nothing settled: the value stays as it was
            return valueOf(kept);
        });
    } catch (const std::exception& error) {
        HostLog::write(LogLevel::error, "audio", std::string("could not update the record of muted outputs: ") + error.what());
    }
}

} // namespace skarvo
