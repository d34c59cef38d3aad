// IconThemes.cpp
#include "HostKit/Xdg/IconThemes.hpp"

#include "HostKit/Xdg/IconFile.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <set>

namespace skarvo {
namespace {

namespace fs = std::filesystem;

// Maps an icon name and a wanted size to a file. The look-up strips a known extension and walks
// the themes; each theme's folders come from its index or from their names, are searched for the
// best file, and only then are the theme's parents tried. Two maps keep parsed indexes and folder
// listings, and an entry is used only while its origin string still agrees with the disk. Their
// lock is held around the maps alone, not during file access, so a slow folder does not keep it
// from other threads.
constexpr std::array<const char*, 3> kIconExtensions{".png", ".svg", ".xpm"};
// How old a folder's time must be before its listing is kept.
constexpr std::time_t kSettledSeconds = 2;
// What a "scalable" folder of a theme without an index holds.
constexpr std::int64_t kLargestScalable = 4096;

// Lets a unique_ptr free the key file on each way out of parseIndex.
struct IndexKeysRelease {
    void operator()(GKeyFile* keys) const { g_key_file_free(keys); }
};

// A missing key and an empty value both give an empty list, and empty items, as in "a,,b", are
// dropped. The strings are copied, so GLib's list is freed before returning.
std::vector<std::string> indexList(GKeyFile* keys, const char* group, const char* key) {
    std::vector<std::string> values;
    if (gchar** list = g_key_file_get_string_list(keys, group, key, nullptr, nullptr)) {
        for (gchar** value = list; *value; ++value)
            if (**value)
                values.emplace_back(*value);
        g_strfreev(list);
    }
    return values;
}

// GLib returns 0 on failure, so only the error tells a missing or malformed value from a written
// 0.
std::optional<std::int64_t> indexInteger(GKeyFile* keys, const char* group, const char* key) {
    GError* error = nullptr;
    const gint value = g_key_file_get_integer(keys, group, key, &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    return value;
}

// A folder path of an index: relative, and never out of the theme's folder.
bool isInsideTheme(const std::string& path) {
    if (path.empty() || path.front() == '/')
        return false;
    // Compared part by part: "a/../b" is refused, while a folder called "..a" is allowed.
    for (const fs::path& part : fs::path(path))
        if (part == "..")
            return false;
    return true;
}

// The folder a size name stands for in a theme without an index: "48x48", "48x48@2", "48",
// "48@2" or "scalable".
std::optional<XdgIconThemes::Folder> folderOfName(const std::string& name) {
    XdgIconThemes::Folder folder;
    if (name == "scalable") {
        folder.type = XdgIconThemes::Folder::Type::scalable;
        // The range of 1 to 4096 makes the folder match a wanted size such as 96 outright; the
        // nominal size of 1 plays no part for this type.
        folder.size = 1;
        folder.minSize = 1;
        folder.maxSize = kLargestScalable;
        return folder;
    }
    char* end = nullptr;
    // Each number is read from where the last one stopped. For "48x48@2", size 48 stops at the x,
    // height 48 at the @ and scale 2 at the end. "48x32" fails because the sides differ, and
    // "48px" because text is left over.
    const long size = std::strtol(name.c_str(), &end, 10);
    if (end == name.c_str() || size <= 0 || size > kLargestScalable)
        return std::nullopt;
    if (*end == 'x') {
        const long height = std::strtol(end + 1, &end, 10);
        if (height != size)
            return std::nullopt;
    }
    long scale = 1;
    if (*end == '@') {
        scale = std::strtol(end + 1, &end, 10);
        // A missing number reads as 0, so "48@" is refused here.
        if (scale <= 0 || scale > 16)
            return std::nullopt;
    }
    if (*end != '\0')
        return std::nullopt;
    folder.type = XdgIconThemes::Folder::Type::fixed;
    folder.size = size;
    folder.scale = scale;
    folder.minSize = size;
    folder.maxSize = size;
    return folder;
}

// A folder that is not there gives an empty list, so callers can ask under each base without
// checking first.
std::vector<std::string> themeSubfolders(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_directory(error))
            names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// A folder of another scale never matches, even when its pixels do: "48x48@2" holds 96-pixel icons
// drawn to be shown at 48. For a wanted 96 it stays a candidate at distance 0.
bool XdgIconThemes::Folder::matches(std::int64_t wanted) const {
    if (scale != 1)
        return false;
    switch (type) {
    case Type::fixed:
        return wanted == size;
    case Type::scalable:
        return minSize <= wanted && wanted <= maxSize;
    case Type::threshold:
        // Size 48 with threshold 2 takes 46 to 50.
        return size - threshold <= wanted && wanted <= size + threshold;
    }
    return false;
}

// Counts in real pixels, so sizes are multiplied by the scale. A scalable folder from 16 to 64 at
// scale 2 covers 32 to 128: a wanted 96 is 0 away, and 140 is 12 away.
std::int64_t XdgIconThemes::Folder::distance(std::int64_t wanted) const {
    std::int64_t low = size * scale;
    std::int64_t high = size * scale;
    switch (type) {
    case Type::fixed:
        break;
    case Type::scalable:
        low = minSize * scale;
        high = maxSize * scale;
        break;
    case Type::threshold:
        low = (size - threshold) * scale;
        high = (size + threshold) * scale;
        break;
    }
    if (wanted < low)
        return low - wanted;
    if (wanted > high)
        return wanted - high;
    return 0;
}

// A threshold folder counts with its nominal size, without the threshold added. findInFolders uses
// the result only to settle ties in distance.
std::int64_t XdgIconThemes::Folder::largest() const {
    return (type == Type::scalable ? maxSize : size) * scale;
}

XdgIconThemes::XdgIconThemes(Settings settings) : settings_(std::move(settings)) {}

// Names that pass are joined to a base as one path part. "." and ".." hold no slash but would
// still lead to another folder, so they are refused by name.
bool XdgIconThemes::isPlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// Text that GLib cannot load gives an index with no folders and no parents. Each listed folder
// path is also the name of the group that holds that folder's keys.
XdgIconThemes::Index XdgIconThemes::parseIndex(const std::string& text) {
    Index index;
    const std::unique_ptr<GKeyFile, IndexKeysRelease> keys(g_key_file_new());
    g_key_file_set_list_separator(keys.get(), ','); // theme indexes list with commas
    if (!g_key_file_load_from_data(keys.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr))
        return index;
    constexpr const char* kGroup = "Icon Theme";
    for (const std::string& parent : indexList(keys.get(), kGroup, "Inherits"))
        if (isPlainName(parent))
            index.inherits.push_back(parent);
    std::vector<std::string> paths = indexList(keys.get(), kGroup, "Directories");
    for (std::string& path : indexList(keys.get(), kGroup, "ScaledDirectories"))
        paths.push_back(std::move(path));
    std::set<std::string> listed;
    for (const std::string& path : paths) {
        // A path found in both lists counts once, at its first place. The order is kept because
        // findInFolders takes the first folder that matches.
        if (!isInsideTheme(path) || !listed.insert(path).second)
            continue;
        const char* group = path.c_str();
        const std::optional<std::int64_t> size = indexInteger(keys.get(), group, "Size");
        if (!size || *size <= 0)
            continue; // a folder without a size is not a folder of icons
        Folder folder;
        folder.path = path;
        folder.size = *size;
        // A Scale of 0 or below is raised to 1; a 0 would turn the folder's sizes into 0 pixels in
        // distance() and largest().
        folder.scale = std::max<std::int64_t>(1, indexInteger(keys.get(), group, "Scale").value_or(1));
        // Size stands in for a missing bound: Size 48 with only MaxSize 256 given covers 48 to
        // 256.
        folder.minSize = indexInteger(keys.get(), group, "MinSize").value_or(*size);
        folder.maxSize = indexInteger(keys.get(), group, "MaxSize").value_or(*size);
        folder.threshold = indexInteger(keys.get(), group, "Threshold").value_or(2);
        // A missing Type, "Threshold" and an unknown word all leave the threshold type that a new
        // Folder starts with.
        if (gchar* type = g_key_file_get_string(keys.get(), group, "Type", nullptr)) {
            const std::string name = type;
            g_free(type);
            if (name == "Fixed")
                folder.type = Folder::Type::fixed;
            else if (name == "Scalable")
                folder.type = Folder::Type::scalable;
        }
        index.folders.push_back(std::move(folder));
    }
    return index;
}

std::optional<fs::path> XdgIconThemes::lookUp(const std::string& name, std::int64_t size) {
    if (!isPlainName(name))
        return std::nullopt;
    std::string base = name;
    // "app.png" is looked up as "app", so an SVG of that name can serve too. Only one suffix goes
    // ("a.svg.png" becomes "a.svg"), and a name that is just ".png" stays as it is.
    for (const char* extension : kIconExtensions)
        if (base.ends_with(extension) && base.size() > std::string(extension).size()) {
            base.resize(base.size() - std::string(extension).size());
            break;
        }
    // hicolor is every theme's last parent, so it is looked in once, after all the others.
    std::vector<std::string> seen{"hicolor"};
    // One seen list serves the whole loop, so a parent shared by two themes is searched once. With
    // hicolor already in the list, it is passed over here whether it is inherited or listed in the
    // settings.
    for (const std::string& theme : themes())
        if (std::optional<fs::path> found = findInTheme(theme, base, size, seen, 0))
            return found;
    // findInTheme turns away themes in the seen list, so without this hicolor would never be
    // searched.
    seen.clear();
    if (std::optional<fs::path> found = findInTheme("hicolor", base, size, seen, 0))
        return found;
    // These folders say nothing about sizes, so the wanted size is not considered and the first
    // regular file wins.
    for (const fs::path& dir : settings_.pixmapDirs)
        for (const char* extension : kIconExtensions)
            if (IconFile::isRegular(dir / (base + extension)))
                return dir / (base + extension);
    return std::nullopt;
}

const std::vector<std::string>& XdgIconThemes::themes() {
    // Look-ups that arrive during the first call wait for it to end. After that themes_ does not
    // change, so the returned reference is read without lock_.
    std::call_once(themesOnce_, [this] {
        if (settings_.desktopTheme)
            if (std::optional<std::string> named = settings_.desktopTheme(); named && isPlainName(*named))
                themes_.push_back(*named);
        // A theme the desktop already named keeps its first place: with Adwaita named and Adwaita,
        // hicolor in the settings, the list is Adwaita, hicolor.
        for (const std::string& theme : settings_.themes)
            if (std::find(themes_.begin(), themes_.end(), theme) == themes_.end())
                themes_.push_back(theme);
    });
    return themes_;
}

std::optional<fs::path> XdgIconThemes::findInTheme(const std::string& theme, const std::string& name,
                                                   std::int64_t size, std::vector<std::string>& seen, int depth) {
    // The seen list ends cycles, such as two themes that inherit each other. The starting theme
    // has depth 0, so parents are followed down to depth 8.
    if (!isPlainName(theme) || depth > kMaxInheritance ||
        std::find(seen.begin(), seen.end(), theme) != seen.end())
        return std::nullopt;
    seen.push_back(theme);
    const std::shared_ptr<const Index> index = indexOf(theme);
    // The theme's own folders are settled before its parents are asked, so a file of a distant
    // size here wins over an exact one in a parent.
    if (std::optional<fs::path> found = findInFolders(theme, index ? index->folders : foldersByName(theme), name, size))
        return found;
    if (index)
        for (const std::string& parent : index->inherits)
            if (std::optional<fs::path> found = findInTheme(parent, name, size, seen, depth + 1))
                return found;
    return std::nullopt;
}

std::optional<fs::path> XdgIconThemes::findInFolders(const std::string& theme, const std::vector<Folder>& folders,
                                                     const std::string& name, std::int64_t size) {
    // The bases are narrowed once to those that have the theme, so the loop below does not try
    // hundreds of folders under bases without it.
    std::vector<fs::path> themeDirs;
    for (const fs::path& base : settings_.iconDirs) {
        std::error_code error;
        if (fs::is_directory(base / theme, error))
            themeDirs.push_back(base / theme);
    }
    struct Candidate {
        std::int64_t distance;
        std::int64_t largest;
        fs::path file;
    };
    std::optional<Candidate> closest;
    // Folders are the outer loop and bases the inner one: a match in an earlier folder under a
    // later base wins over a match in a later folder under an earlier base.
    for (const Folder& folder : folders)
        for (const fs::path& themeDir : themeDirs) {
            const std::shared_ptr<const std::unordered_set<std::string>> names = namesIn(themeDir / folder.path);
            if (!names)
                continue;
            for (const char* extension : kIconExtensions) {
                // The kept listing is asked first, so only names it holds cost a check of the file
                // itself. That check is still needed, because a listing may also hold folders or
                // files removed since.
                if (!names->contains(name + extension))
                    continue;
                fs::path file = themeDir / folder.path / (name + extension);
                if (!IconFile::isRegular(file))
                    continue;
                if (folder.matches(size))
                    return file;
                const std::int64_t distance = folder.distance(size);
                // For a wanted 96, fixed folders of 64 and 128 are both 32 away, and 128 wins.
                // When the largest size is equal too, the one found first stays.
                if (!closest || distance < closest->distance ||
                    (distance == closest->distance && folder.largest() > closest->largest))
                    closest = Candidate{distance, folder.largest(), std::move(file)};
            }
        }
    if (closest)
        return closest->file;
    return std::nullopt;
}

// Null means that no base has a readable index, which sends findInTheme to the folder names. An
// index that does not parse comes back empty instead, and the names are not used.
std::shared_ptr<const XdgIconThemes::Index> XdgIconThemes::indexOf(const std::string& theme) {
    for (const fs::path& base : settings_.iconDirs) {
        const fs::path path = base / theme / "index.theme";
        const std::string origin = IconFile::originOf(path);
        if (origin.empty())
            continue;
        {
            const std::lock_guard guard(lock_);
            if (const auto kept = indexes_.find(path); kept != indexes_.end() && kept->second.origin == origin)
                return kept->second.index;
        }
        const std::optional<IconFile> file = IconFile::read(path, kMaxIndexBytes);
        if (!file)
            continue;
        auto index = std::make_shared<const Index>(
            parseIndex(std::string(reinterpret_cast<const char*>(file->bytes.data()), file->bytes.size())));
        const std::lock_guard guard(lock_);
        // The origin kept is the one that came with the bytes, not the one asked for earlier, as
        // the file may have been replaced in between. If two threads parsed the same file, the
        // later entry replaces the other, whose shared pointer stays valid for its user.
        indexes_.insert_or_assign(path, KeptIndex{file->origin, index});
        return index;
    }
    return nullptr;
}

std::shared_ptr<const std::unordered_set<std::string>> XdgIconThemes::namesIn(const fs::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return nullptr;
    // Taken before the folder is listed: a change during the listing moves the folder's time past
    // the one kept, so the next look-up lists it again.
    const std::string origin = std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
    {
        const std::lock_guard guard(lock_);
        if (const auto kept = names_.find(folder); kept != names_.end() && kept->second.origin == origin)
            return kept->second.names;
    }
    auto names = std::make_shared<std::unordered_set<std::string>>();
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names->insert(it->path().filename().string());
    // A folder changed within the file system's clock tick may change again without its time
    // moving on: such a listing is used once and not kept.
    if (std::time(nullptr) - status.st_mtim.tv_sec < kSettledSeconds)
        return names;
    const std::lock_guard guard(lock_);
    names_.insert_or_assign(folder, KeptNames{origin, names});
    return names;
}

std::vector<XdgIconThemes::Folder> XdgIconThemes::foldersByName(const std::string& theme) const {
    std::map<std::string, Folder> found; // by path, so a folder under two bases is listed once
    for (const fs::path& base : settings_.iconDirs)
        for (const std::string& outer : themeSubfolders(base / theme)) {
            if (const std::optional<Folder> sized = folderOfName(outer)) {
                // "48x48/apps"
                for (const std::string& context : themeSubfolders(base / theme / outer)) {
                    // Each subfolder takes the size of its outer folder and differs only in path.
                    Folder folder = *sized;
                    folder.path = outer + "/" + context;
                    found.emplace(folder.path, folder);
                }
                continue;
            }
            // "apps/48"
            for (const std::string& inner : themeSubfolders(base / theme / outer))
                if (std::optional<Folder> folder = folderOfName(inner)) {
                    // A folder is kept only when one of the two levels names a size: "apps/48" is,
                    // "apps/old" is not.
                    folder->path = outer + "/" + inner;
                    found.emplace(folder->path, *folder);
                }
        }
    std::vector<Folder> folders;
    // The map gives the folders in path order, so which of two matching folders comes first does
    // not depend on the order of the disk.
    for (auto& [path, folder] : found)
        folders.push_back(std::move(folder));
    return folders;
}

} // namespace skarvo
