// IconSource.cpp
#include "HostKit/Xdg/IconSource.hpp"

#include "HostKit/Xdg/IconDecoder.hpp"
#include "HostKit/Xdg/IconFile.hpp"
#include "HostKit/Xdg/IconReader.hpp"
#include "HostKit/Xdg/XSettingsReader.hpp"
#include "HostKit/Xdg/BaseDirectories.hpp"

#include <algorithm>
#include <sstream>

namespace skarvo {
namespace {

namespace fs = std::filesystem;

// Turns an app's bundle ID into icon pixels, or into an origin string for its icon file. The app's
// Icon value is taken from the directory on the calling thread; a job on the reader then finds and
// reads the file, and the bytes come back to the caller to be decoded. Those jobs and the direct
// look-up share one set of themes, so listings kept by one serve the other. The settings of that
// set are built from the environment, with the desktop's theme left as a function to be asked
// later.
constexpr std::size_t kMaxSettingsBytes = 1 << 20;

// The icon theme the user chose in the GTK settings; none when unsaid.
std::optional<std::string> gtkIconTheme() {
    // XDG_CONFIG_HOME wins. With only HOME set, say to /home/u, the folder is /home/u/.config;
    // with neither there is no file to look for.
    std::string config = XdgBaseDirectories::variable("XDG_CONFIG_HOME");
    if (config.empty() && !XdgBaseDirectories::variable("HOME").empty())
        config = XdgBaseDirectories::variable("HOME") + "/.config";
    if (config.empty())
        return std::nullopt;
    // Read as icons are, so a named pipe put there cannot hold the host's start.
    const std::optional<IconFile> file =
        IconFile::read(fs::path(config) / "gtk-3.0" / "settings.ini", kMaxSettingsBytes);
    if (!file)
        return std::nullopt;
    std::istringstream settings(std::string(file->bytes.begin(), file->bytes.end()));
    for (std::string line; std::getline(settings, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        // Blanks are dropped from the key, so "gtk-icon-theme-name = x" matches as well as the
        // form without them. A line commented out with # keeps the # in its key and does not
        // match.
        std::string key = line.substr(0, equals);
        key.erase(std::remove_if(key.begin(), key.end(), ::isspace), key.end());
        if (key != "gtk-icon-theme-name")
            continue;
        std::string value = line.substr(equals + 1);
        value.erase(std::remove_if(value.begin(), value.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)) || c == '"'; }),
                    value.end());
        // The name becomes a single folder under each icon base, so a value that would lead
        // elsewhere is passed over and the search goes on with the next line.
        if (!value.empty() && value.find('/') == std::string::npos && value != "." && value != "..")
            return value;
    }
    return std::nullopt;
}

// The file an entry's Icon value names now: an absolute path as it is, a name as the themes
// have it; none when there is none.
std::optional<fs::path> fileOf(XdgIconThemes& themes, const std::string& icon) {
    // An absolute path skips the themes and is not checked here; the caller's read finds out
    // whether it exists. A relative path with a slash goes on to the themes, which refuse it as no
    // plain name.
    if (fs::path(icon).is_absolute())
        return fs::path(icon);
    return themes.lookUp(icon, XdgIconSource::kWantedSide);
}

} // namespace

XdgIconSource::Settings XdgIconSource::settingsFromEnvironment() {
    Settings settings;
    // The order of these pushes is the order of precedence: the user's folders are met before the
    // system's. An empty base is left out, since "icons" joined to it would be relative to the
    // working directory.
    if (const std::string home = XdgBaseDirectories::variable("HOME"); !home.empty())
        settings.iconDirs.push_back(fs::path(home) / ".icons");
    if (const fs::path dataHome = XdgBaseDirectories::dataHome(); !dataHome.empty())
        settings.iconDirs.push_back(dataHome / "icons");
    for (const fs::path& dir : XdgBaseDirectories::dataDirs())
        settings.iconDirs.push_back(dir / "icons");
    // The theme the desktop's settings manager names, else the one of the GTK settings file.
    settings.desktopTheme = []() -> std::optional<std::string> {
        // An empty name counts as no name, so the GTK file is still asked.
        if (std::optional<std::string> named = XSettingsReader::read({}, "Net/IconThemeName"); named && !named->empty())
            return named;
        return gtkIconTheme();
    };
    // The desktop's default theme holds the common icons (utilities-terminal, …) that the
    // programs themselves do not bring.
    settings.themes.emplace_back("Adwaita");
    settings.themes.emplace_back("hicolor");
    settings.pixmapDirs.emplace_back("/usr/share/pixmaps");
    return settings;
}

XdgIconSource::XdgIconSource(std::shared_ptr<AppDirectory> directory, Settings settings,
                             std::chrono::milliseconds deadline)
    : directory_(std::move(directory)), themes_(std::make_shared<XdgIconThemes>(std::move(settings))),
      reader_(std::make_unique<IconReader>(deadline, kMaxHeldReads)) {}

// Defined here, where IconReader is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
XdgIconSource::~XdgIconSource() = default;

// Runs on the calling thread without a deadline, unlike the look-ups made for icon() and origin().
std::optional<fs::path> XdgIconSource::lookUp(const std::string& name) const {
    return themes_->lookUp(name, kWantedSide);
}

std::optional<IconPixels> XdgIconSource::load(const fs::path& file) {
    std::optional<IconFile> read = IconFile::read(file, kMaxFileBytes);
    if (!read)
        return std::nullopt;
    std::optional<IconPixels> pixels = IconDecoder::decode(read->bytes, file.filename().string(), kWantedSide);
    if (pixels)
        pixels->origin = std::move(read->origin);
    return pixels;
}

std::string XdgIconSource::iconValue(const std::string& bundleID) const {
    // Holding the shared pointer keeps this set of apps alive until the icon value has been copied
    // out of it.
    const std::shared_ptr<const AppDirectory::Apps> apps = directory_->apps();
    const auto found = apps->find(bundleID);
    return found == apps->end() ? std::string() : found->second.icon;
}

std::optional<IconPixels> XdgIconSource::icon(const std::string& bundleID) {
    const std::string icon = iconValue(bundleID);
    if (icon.empty())
        return std::nullopt;
    // The path is known only inside the job, so the file name travels back with the bytes for the
    // decoder.
    struct Read {
        IconFile file;
        std::string name;
    };
    // The job holds what it uses: it may outlive this source while a read hangs.
    std::optional<std::optional<Read>> read =
        reader_->run<std::optional<Read>>([themes = themes_, icon]() -> std::optional<Read> {
            const std::optional<fs::path> file = fileOf(*themes, icon);
            if (!file)
                return std::nullopt;
            std::optional<IconFile> bytes = IconFile::read(*file, kMaxFileBytes);
            if (!bytes)
                return std::nullopt;
            return Read{std::move(*bytes), file->filename().string()};
        });
    // The outer optional is empty when the job was refused or ran late, the inner one when no file
    // was found or read. Both end as no icon.
    if (!read || !*read)
        return std::nullopt;
    std::optional<IconPixels> pixels = IconDecoder::decode((*read)->file.bytes, (*read)->name, kWantedSide);
    if (pixels)
        pixels->origin = std::move((*read)->file.origin);
    return pixels;
}

std::string XdgIconSource::origin(const std::string& bundleID) {
    const std::string icon = iconValue(bundleID);
    if (icon.empty())
        return {};
    // A refused or late job gives the same empty string as a missing file, so callers cannot tell
    // these cases apart.
    return reader_
        ->run<std::string>([themes = themes_, icon] {
            const std::optional<fs::path> file = fileOf(*themes, icon);
            return file ? IconFile::originOf(*file) : std::string();
        })
        .value_or(std::string());
}

} // namespace skarvo
