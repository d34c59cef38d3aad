// MutedOutputRecord.cpp
#include "HostKit/Audio/MutedOutputRecord.hpp"

#include "HostKit/Platform/HostLog.hpp"

#include <cerrno>
#include <charconv>
#include <mutex>
#include <signal.h>
#include <unistd.h>

namespace skarvo {
namespace {

// One lock for every record of this process, whichever output made it.
std::mutex& recordLock() {
    static std::mutex lock;
    return lock;
}

std::vector<std::string> notesIn(const std::optional<nlohmann::json>& value) {
    std::vector<std::string> notes;
    if (!value || !value->is_array())
        return notes;
    for (const nlohmann::json& entry : *value) {
        if (!entry.is_string())
            return {}; // not a string array: treated as no notes, as a foreign value would be
        notes.push_back(entry.get<std::string>());
    }
    return notes;
}

std::optional<nlohmann::json> valueOf(const std::vector<std::string>& notes) {
    if (notes.empty())
        return std::nullopt;
    return nlohmann::json(notes);
}

} // namespace

MutedOutputRecord::MutedOutputRecord(std::shared_ptr<SettingsStore> store, std::int32_t ownPid, IsRunning isRunning)
    : store_(std::move(store)), ownPid_(ownPid), isRunning_(std::move(isRunning)) {}

std::int32_t MutedOutputRecord::currentPid() { return static_cast<std::int32_t>(::getpid()); }

bool MutedOutputRecord::processRuns(std::int32_t pid) {
    if (pid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string MutedOutputRecord::noteFor(const std::string& outputUID) const {
    return std::to_string(ownPid_) + " " + outputUID;
}

void MutedOutputRecord::set(Change change, const std::string& outputUID) {
    if (!store_)
        return;
    const std::string note = noteFor(outputUID);
    const std::lock_guard lock(recordLock());
    try {
        store_->update(kKey, [&](std::optional<nlohmann::json> current) {
            std::vector<std::string> notes = notesIn(current);
            std::erase(notes, note);
            if (change == Change::add)
                notes.push_back(note);
            return valueOf(notes);
        });
    } catch (const std::exception& error) {
        HostLog::write(LogLevel::error, "audio", std::string("could not update the record of muted outputs: ") + error.what());
    }
}

MutedOutputRecord::Parsed MutedOutputRecord::parse(const std::string& note) {
    Parsed parsed;
    const std::size_t first = note.find_first_not_of(' ');
    if (first == std::string::npos)
        return parsed;
    const std::size_t space = note.find(' ', first);
    const std::string head = note.substr(first, space == std::string::npos ? std::string::npos : space - first);
    std::string rest;
    if (space != std::string::npos) {
        const std::size_t restStart = note.find_first_not_of(' ', space);
        if (restStart != std::string::npos)
            rest = note.substr(restStart);
    }
    parsed.uid = rest.empty() ? head : rest;
    // A decimal 32-bit number with an optional sign, digits only.
    std::string_view digits = head;
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-')
        digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return parsed;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    const std::uint64_t limit = negative ? 2147483648ULL : 2147483647ULL;
    if (error != std::errc() || end != digits.data() + digits.size() || magnitude > limit)
        return parsed;
    parsed.pid = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                                    : static_cast<std::int64_t>(magnitude));
    return parsed;
}

std::vector<std::string> MutedOutputRecord::takeStale() {
    std::vector<std::string> stale;
    if (!store_)
        return stale;
    const std::lock_guard lock(recordLock());
    try {
        store_->update(kKey, [&](std::optional<nlohmann::json> current) -> std::optional<nlohmann::json> {
            stale.clear();
            const std::vector<std::string> notes = notesIn(current);
            std::vector<std::string> live;
            for (const std::string& note : notes) {
                const Parsed parsed = parse(note);
                if (parsed.pid && isRunning_(*parsed.pid))
                    live.push_back(note);
                else if (parsed.uid)
                    stale.push_back(*parsed.uid);
                else
                    stale.emplace_back(); // an empty note: removed, nothing to unmute
            }
            if (live.size() == notes.size())
                return current; // nothing stale: the value stays as it was
            return valueOf(live);
        });
    } catch (const std::exception& error) {
        HostLog::write(LogLevel::error, "audio", std::string("could not read the record of muted outputs: ") + error.what());
    }
    std::erase(stale, std::string());
    return stale;
}

} // namespace skarvo
