// AppDirectory.hpp
//
// The apps of the desktop's application folders, read as the desktop's own menus read them:
// "$XDG_DATA_HOME/applications", then "applications" of each "$XDG_DATA_DIRS" entry, a file
// "sub/foo.desktop" having the ID "sub-foo"; the first file of an ID wins, also when it hides the
// app or cannot be read. GIO parses each entry (GDesktopAppInfo) and already leaves out
// entries of another type and those whose TryExec or Exec program is not there. On top of it
// the host keeps its own rules:
// - an ID of 1 to 255 bytes made of letters, digits, '.', '-' and '_' (not starting with '.'),
//   and never the host's own;
// - Hidden, NoDisplay, and OnlyShowIn/NotShowIn against XDG_CURRENT_DESKTOP's list as GIO
//   weighs them (the first current desktop either list names decides);
// - an Exec line or D-Bus activation to start it by, and a name;
// - the file and its folders up to "applications" owned by the user or root and writable by no
//   one else, so another user cannot put a program in the list;
// - at most one folder below "applications";
// - at most 1000 apps.
// The name shown is the entry's in the first of the user's languages that translates it; the
// other names are the plain name, the ID and the translations of the first four languages; each
// name is cut as window titles are, to 1024 bytes on a character boundary.
//
// Any program of the user may put files in these folders, so what is read there is bounded: an
// entry is read only when it is a regular file that its owner rules allow, opened without
// waiting (a named pipe or a device is refused, never waited on for a writer) and without
// following a link out of its folder, and only when it is at most kMaxEntryBytes; at most
// kMaxSubfolders subfolders of each folder are walked and watched (the first by name) and at
// most kMaxEntryFiles entries read per walk, and a folder reached twice (a link back into a
// walked folder) is walked once.
//
// The folders are walked here rather than through g_app_info_get_all, whose index watches only
// the top of each folder and so misses an entry added in a subfolder. The listing is cached and
// read again when a folder's modification time changed (an entry added or removed) or, for the
// XDG folders, when a file monitor on GIO's thread reports an event in one of them or in one of
// their subfolders (an entry rewritten in place). Folders coming or going make the monitors be
// set again at most once per kSettle, however many come or go. Given folders instead (tests),
// only the times count. The lock guards the cache only: reads run outside it, and two callers
// that miss together both read.
#pragma once

#include "HostKit/Platform/AppDirectory.hpp"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace skarvo {

class GioThread;

class XdgAppDirectory final : public AppDirectory {
public:
    struct Settings {
        std::vector<std::filesystem::path> roots; // empty: GIO's listing of the XDG data folders
        std::vector<std::string> desktops;        // XDG_CURRENT_DESKTOP's names
        std::vector<std::string> languages;       // the user's languages, most wanted first
        std::string ownID;                        // the host's own entry, never listed
        uid_t user = 0;                           // who, besides root, may own the entries
    };
    static constexpr std::size_t kMaxApps = 1000;
    static constexpr std::size_t kMaxIDBytes = 255;
    static constexpr std::size_t kLocalizedLanguages = 4;
    static constexpr std::size_t kMaxNameBytes = 1024;
    static constexpr std::size_t kMaxEntryBytes = 256 * 1024;
    static constexpr std::size_t kMaxSubfolders = 64;
    static constexpr std::size_t kMaxEntryFiles = 5000;
    // Names read from one folder's listing.
    static constexpr std::size_t kMaxListing = 100000;
    // How long the monitors wait, once told of a folder that came or went, before they are set again.
    static constexpr std::chrono::milliseconds kSettle{250};

    // From the process's XDG_CURRENT_DESKTOP, LANGUAGE, LC_ALL, LC_MESSAGES, LANG and user.
    static Settings settingsFromEnvironment(std::string ownID);
    // Whether an ID may be in the directory: the phone's identifiers are looked up as they are,
    // and one that could name a path or a command never matches.
    static bool isValidID(std::string_view id);
    // Whether the entry file may be trusted: it and its folders up to the nearest one named
    // "applications" (or "autostart") are owned by `user` or root and not writable by others.
    static bool isTrusted(const std::filesystem::path& file, uid_t user);
    // The text of an entry file: none when it is not a regular file, is a link to a file outside
    // its own folder, is larger than kMaxEntryBytes or cannot be read. Never waits for a writer.
    static std::optional<std::string> readEntryFile(const std::filesystem::path& file);

    XdgAppDirectory(Settings settings, std::shared_ptr<GioThread> gio);
    ~XdgAppDirectory() override;

    std::shared_ptr<const Apps> apps() override;
    // How many reads ran (the cache's misses).
    std::uint64_t walks() const { return walks_.load(); }

private:
    struct Candidate;
    struct Folder {
        std::filesystem::path path;
        std::string prefix;
    };
    using Stamps = std::map<std::filesystem::path, std::filesystem::file_time_type>;
    struct Cached {
        std::uint64_t generation = 0; // of the monitors' events
        std::vector<Folder> folders;  // walked
        Stamps stamps;                // of the walked folders
        std::shared_ptr<const Apps> apps;
    };

    Apps collect(std::vector<Candidate> candidates) const;
    std::vector<Candidate> walk(const std::vector<Folder>& folders) const;
    std::vector<Folder> folders() const;
    static Stamps stampsOf(const std::vector<Folder>& folders);
    std::optional<DirectoryApp> appOf(const Candidate& candidate) const;
    bool shownOnThisDesktop(const Candidate& candidate) const;
    // On the GIO thread: a monitor on each folder an entry may lie in, none on the others.
    void watchFolders();
    // On the GIO thread: watchFolders() in kSettle, unless that is already planned.
    void watchFoldersSoon();
    void changed();

    const Settings settings_;
    std::shared_ptr<GioThread> gio_;
    const bool watched_; // the XDG folders, with monitors
    std::vector<std::filesystem::path> roots_;
    std::map<std::filesystem::path, void*> monitors_; // GFileMonitor, used on the GIO thread only
    void* settle_ = nullptr;                           // GSource of watchFoldersSoon(), GIO thread only
    std::mutex lock_;
    std::uint64_t generation_ = 0;
    std::optional<Cached> cached_;
    std::atomic<std::uint64_t> walks_{0};
};

} // namespace skarvo
