// XdgAppDirectory.hpp
//
// The apps of the XDG application directories, read from their desktop entries:
// "$XDG_DATA_HOME/applications", then "applications" of each "$XDG_DATA_DIRS" entry, each with
// one level of subfolders (a file "sub/foo.desktop" has the ID "sub-foo"). The first entry found
// for an ID wins, so a user's entry overrides the system's, also when it hides the app.
//
// Listed are entries of Type=Application with a usable Exec line, an ID of 1 to 255 bytes made
// of letters, digits, '.', '-' and '_' (not starting with '.'), and none of: NoDisplay, Hidden,
// OnlyShowIn/NotShowIn against the current desktops, a TryExec program that is not there, the
// host's own ID. At most 1000 apps.
//
// The walk is cached and kept while every walked directory's modification time stays the same;
// the times are read on every call (the roots' first, which tell whether the list of
// subfolders still holds), the entries only when one changed. The lock guards the
// cache only: walks run outside it, and two callers that miss together both walk.
#pragma once

#include "HostKit/Platform/AppDirectory.hpp"

#include <atomic>
#include <filesystem>
#include <mutex>

namespace skarvo {

class XdgAppDirectory final : public AppDirectory {
public:
    struct Settings {
        std::vector<std::filesystem::path> roots; // the "applications" directories, in precedence order
        std::vector<std::string> desktops;        // XDG_CURRENT_DESKTOP's names
        std::vector<std::string> languages;       // the user's languages, most wanted first
        std::vector<std::filesystem::path> path;  // where TryExec programs are looked for
        std::string ownID;                        // the host's own entry, never listed
    };
    static constexpr std::size_t kMaxApps = 1000;
    static constexpr std::size_t kMaxIDBytes = 255;
    static constexpr std::size_t kLocalizedLanguages = 4;

    // From the process's XDG_DATA_HOME, HOME, XDG_DATA_DIRS, XDG_CURRENT_DESKTOP, LANGUAGE,
    // LC_ALL, LC_MESSAGES, LANG and PATH.
    static Settings settingsFromEnvironment(std::string ownID);
    // Whether an ID may be in the directory: the phone's identifiers are looked up as they are,
    // and one that could name a path or a command never matches.
    static bool isValidID(std::string_view id);

    explicit XdgAppDirectory(Settings settings);

    std::shared_ptr<const Apps> apps() override;
    // How many walks ran (the cache's misses).
    std::uint64_t walks() const { return walks_.load(); }

private:
    // A walked directory and the prefix its files' IDs get ("sub-" in a subfolder).
    struct Folder {
        std::filesystem::path path;
        std::string prefix;
    };
    using Stamps = std::map<std::filesystem::path, std::filesystem::file_time_type>;
    struct Walk {
        Stamps stamps;     // of every walked folder
        Stamps rootStamps; // of the roots, which list the subfolders
        std::vector<Folder> folders;
        std::shared_ptr<const Apps> apps;
    };

    std::vector<Folder> folders() const;
    Apps walk(const std::vector<Folder>& folders) const;
    // The entry's app; none when it is not listed. `claims` tells whether the file takes the ID
    // from lower-precedence entries (any file with a main group does, also a hidden one).
    std::optional<DirectoryApp> read(const std::filesystem::path& file, const std::string& id, bool& claims) const;
    bool shownOnThisDesktop(const class DesktopEntry& entry) const;
    bool hasProgram(const std::string& program) const;

    const Settings settings_;
    std::mutex lock_;
    std::optional<Walk> cached_;
    std::atomic<std::uint64_t> walks_{0};
};

} // namespace skarvo
