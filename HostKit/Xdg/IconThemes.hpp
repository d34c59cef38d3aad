// IconThemes.hpp
//
// Finds the file of an icon name as the desktop does: in the theme the desktop names, then in the
// themes it inherits (its index.theme's Inherits, depth first, each theme once, at most
// kMaxInheritance deep), then in the further themes of the settings (the desktop's default, then
// hicolor), each
// theme under every base folder ("$HOME/.icons", then "icons" of each XDG data folder), then in
// the pixmap folders. A theme's index.theme, from the first base folder that has one, lists its
// folders (Directories and ScaledDirectories, of any layout: "48x48/apps", "apps/48") with their
// Size, Scale and Type (Fixed, Scalable with MinSize and MaxSize, Threshold); a theme without an
// index (a user's own hicolor folder) is read by its folder names ("48x48", "48x48@2", "48",
// "scalable"). Of a theme's files a folder made for the wanted size wins, else the closest size,
// a tie going to the larger (shrinking loses less than enlarging); PNG, then SVG, then XPM.
// Indexes are kept by their path, size and modification time, so an edited index is read again;
// the names in each folder by its path and modification time, so a look-up costs a stat per
// folder rather than one per folder and extension (a theme has hundreds of folders).
//
// Blocks on the file system: runs on the icon reader's threads, several at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace skarvo {

class XdgIconThemes {
public:
    struct Settings {
        std::vector<std::filesystem::path> iconDirs;   // the bases of the themes, in precedence order
        std::vector<std::string> themes;               // the user's theme first; hicolor last
        std::vector<std::filesystem::path> pixmapDirs; // looked in when no theme has the icon
        // The theme the desktop names, which goes before `themes`. Asked once, at the first
        // look-up: it may wait on another program (the X server), and look-ups run where a
        // deadline covers them.
        std::function<std::optional<std::string>()> desktopTheme;
    };

    // One folder of a theme and the sizes it holds.
    struct Folder {
        enum class Type { fixed, scalable, threshold };
        std::string path; // relative to the theme's folder
        Type type = Type::threshold;
        std::int64_t size = 0;
        std::int64_t scale = 1;
        std::int64_t minSize = 0;
        std::int64_t maxSize = 0;
        std::int64_t threshold = 2;

        // Whether the folder is made for icons of `size` pixels shown at scale 1.
        bool matches(std::int64_t size) const;
        // How many pixels its icons are away from `size`.
        std::int64_t distance(std::int64_t size) const;
        // The largest icon it holds, in pixels.
        std::int64_t largest() const;
    };

    struct Index {
        std::vector<Folder> folders;
        std::vector<std::string> inherits;
    };

    static constexpr std::size_t kMaxIndexBytes = 1 << 20;
    static constexpr int kMaxInheritance = 8;

    explicit XdgIconThemes(Settings settings);

    const Settings& settings() const { return settings_; }

    // The file of an icon name for icons of `size` pixels; none when no theme or pixmap folder
    // has it, or when the name is not a plain file name.
    std::optional<std::filesystem::path> lookUp(const std::string& name, std::int64_t size);

    // An index.theme's text read: its folders (those with a valid Size) and Inherits.
    static Index parseIndex(const std::string& text);
    // A theme or icon name that names no other folder.
    static bool isPlainName(const std::string& name);

private:
    struct KeptIndex {
        std::string origin;
        std::shared_ptr<const Index> index;
    };

    std::optional<std::filesystem::path> findInTheme(const std::string& theme, const std::string& name,
                                                     std::int64_t size, std::vector<std::string>& seen, int depth);
    struct KeptNames {
        std::string origin;
        std::shared_ptr<const std::unordered_set<std::string>> names;
    };

    std::optional<std::filesystem::path> findInFolders(const std::string& theme, const std::vector<Folder>& folders,
                                                       const std::string& name, std::int64_t size);
    std::shared_ptr<const Index> indexOf(const std::string& theme);
    // The names in a folder; null when there is no folder there.
    std::shared_ptr<const std::unordered_set<std::string>> namesIn(const std::filesystem::path& folder);
    std::vector<Folder> foldersByName(const std::string& theme) const;

    // The themes looked in, the desktop's first; made at the first look-up.
    const std::vector<std::string>& themes();

    const Settings settings_;
    std::once_flag themesOnce_;
    std::vector<std::string> themes_;
    std::mutex lock_; // guards indexes_ and names_
    std::map<std::filesystem::path, KeptIndex> indexes_;
    std::map<std::filesystem::path, KeptNames> names_;
};

} // namespace skarvo
