// XdgAppDirectory.hpp
//
// The apps of the desktop's application folders, read as the desktop's own menus read them: GIO
// lists the entries ("$XDG_DATA_HOME/applications", then "applications" of each
// "$XDG_DATA_DIRS" entry, a file "sub/foo.desktop" having the ID "sub-foo"; the first entry of
// an ID wins, also when it hides the app) and parses each (GDesktopAppInfo). GIO already leaves
// out Hidden entries, entries of another type and those whose TryExec or Exec program is not
// there. On top of it the host keeps its own rules:
// - an ID of 1 to 255 bytes made of letters, digits, '.', '-' and '_' (not starting with '.'),
//   and never the host's own;
// - NoDisplay, and OnlyShowIn/NotShowIn against XDG_CURRENT_DESKTOP's list as GIO weighs them
//   (the first current desktop either list names decides);
// - an Exec line or D-Bus activation to start it by, and a name;
// - the file and its folders up to "applications" owned by the user or root and writable by no
//   one else, so another user cannot put a program in the list;
// - at most 1000 apps.
// The name shown is the entry's in the first of the user's languages that translates it; the
// other names are the plain name, the ID and the translations of the first four languages.
//
// GIO's listing is cached and read again when GIO's app-info monitor reports a change (an entry
// added, removed or edited in place). Given folders instead (tests), they are walked directly
// with GIO parsing each entry, and read again when a folder's modification time changes.
// The lock guards the cache only: reads run outside it, and two callers that miss together
// both read.
#pragma once

#include "HostKit/Platform/AppDirectory.hpp"

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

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

    // From the process's XDG_CURRENT_DESKTOP, LANGUAGE, LC_ALL, LC_MESSAGES, LANG and user.
    static Settings settingsFromEnvironment(std::string ownID);
    // Whether an ID may be in the directory: the phone's identifiers are looked up as they are,
    // and one that could name a path or a command never matches.
    static bool isValidID(std::string_view id);
    // Whether the entry file may be trusted: it and its folders up to the nearest one named
    // "applications" (or "autostart") are owned by `user` or root and not writable by others.
    static bool isTrusted(const std::filesystem::path& file, uid_t user);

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
        std::uint64_t generation = 0; // of GIO's monitor
        Stamps stamps;                // of the walked folders
        std::shared_ptr<const Apps> apps;
    };

    std::shared_ptr<const Apps> gioApps();
    std::shared_ptr<const Apps> walkedApps();
    Apps collect(std::vector<Candidate> candidates) const;
    std::vector<Candidate> walk(const std::vector<Folder>& folders) const;
    std::vector<Folder> folders() const;
    std::optional<DirectoryApp> appOf(const Candidate& candidate) const;
    bool shownOnThisDesktop(const Candidate& candidate) const;
    void changed();
    Stamps rootStamps() const;

    const Settings settings_;
    std::shared_ptr<GioThread> gio_;
    std::vector<std::filesystem::path> gioRoots_; // the folders GIO reads, for their times
    unsigned long monitorHandler_ = 0;
    void* monitor_ = nullptr;
    std::mutex lock_;
    std::condition_variable changes_;
    std::uint64_t generation_ = 0;
    std::optional<Cached> cached_;
    std::atomic<std::uint64_t> walks_{0};
};

} // namespace skarvo
