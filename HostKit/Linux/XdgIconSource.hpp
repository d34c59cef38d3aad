// XdgIconSource.hpp
//
// App icons from the desktop entries' Icon key: an absolute path is read as it is; a name is
// looked up in the icon themes (the user's theme and the themes it inherits, then hicolor,
// under "$HOME/.icons" and "icons" of each XDG data directory), then in /usr/share/pixmaps.
// A theme with an index.theme is read by it: its Directories and ScaledDirectories with their
// Size and Scale (any layout, "48x48/apps" or "apps/48"), and its Inherits chain; a theme
// without one is read by its folder names ("48x48", "48x48@2", "scalable"). Of a theme's files
// the PNG of the smallest size from 96 up is taken, else a scalable SVG, else the largest PNG.
//
// Only regular files are read, opened without blocking (a named pipe is refused, not waited on)
// and up to 4 MiB. PNGs are decoded by gdk-pixbuf and scaled by it to 96 pixels square
// (premultiplied, so transparent edges keep their colour); SVGs are drawn 96 square by librsvg.
// The icon's look-up in the themes and its reading run on a reader thread of its own with a
// deadline: a file system that hangs (a stale network mount) holds that thread, never the
// caller for longer than the deadline, and while it hangs later look-ups are refused at once.
#pragma once

#include "HostKit/Platform/AppDirectory.hpp"
#include "HostKit/Platform/IconSource.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace skarvo {

class XdgIconSource final : public IconSource {
public:
    struct Settings {
        std::vector<std::filesystem::path> iconDirs;   // the bases of the themes, in precedence order
        std::vector<std::string> themes;               // the user's theme first; hicolor last
        std::vector<std::filesystem::path> pixmapDirs; // looked in when no theme has the icon
    };
    static constexpr std::int64_t kWantedSide = 96;
    static constexpr std::size_t kMaxFileBytes = 4 << 20;
    static constexpr std::chrono::seconds kDeadline{2};

    // From HOME, XDG_DATA_HOME, XDG_DATA_DIRS and the GTK settings' icon theme.
    static Settings settingsFromEnvironment();

    XdgIconSource(std::shared_ptr<AppDirectory> directory, Settings settings);
    ~XdgIconSource() override;

    std::optional<IconPixels> icon(const std::string& bundleID) override;

    // The file for an icon name; none when no theme or pixmap folder has it.
    std::optional<std::filesystem::path> lookUp(const std::string& name) const;
    // A PNG (or other bitmap) or SVG file's pixels, kWantedSide square; none when unreadable,
    // not a regular file or too large.
    static std::optional<IconPixels> load(const std::filesystem::path& file);

private:
    class Reader;

    // The pixels of an entry's Icon value.
    static std::optional<IconPixels> iconNow(const Settings& settings, const std::string& icon);
    static std::optional<std::filesystem::path> lookUpIn(const Settings& settings, const std::string& name);

    std::shared_ptr<AppDirectory> directory_;
    // Shared with the reader's work, which may outlive the source while a read hangs.
    std::shared_ptr<const Settings> settings_;
    std::shared_ptr<Reader> reader_;
};

} // namespace skarvo
