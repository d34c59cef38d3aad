// XdgIconSource.hpp
//
// App icons from the desktop entries' Icon key: an absolute path is read as it is; a name is
// looked up in the icon themes (the user's theme, then hicolor, under "$HOME/.icons" and
// "icons" of each XDG data directory), then in /usr/share/pixmaps. A theme's folder names carry
// the sizes ("48x48", "48x48@2", "scalable"), so its index is not read. Of a theme's files the
// PNG of the smallest size from 96 up is taken, else a scalable SVG, else the largest PNG.
// PNGs are decoded with libpng, SVGs drawn 96 pixels square with librsvg.
#pragma once

#include "HostKit/Platform/AppDirectory.hpp"
#include "HostKit/Platform/IconSource.hpp"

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

    // From HOME, XDG_DATA_HOME, XDG_DATA_DIRS and the GTK settings' icon theme.
    static Settings settingsFromEnvironment();

    XdgIconSource(std::shared_ptr<AppDirectory> directory, Settings settings);

    std::optional<IconPixels> icon(const std::string& bundleID) override;

    // The file for an icon name; none when no theme or pixmap folder has it.
    std::optional<std::filesystem::path> lookUp(const std::string& name) const;
    // A PNG or SVG file's pixels (an SVG drawn kWantedSide square); none when unreadable.
    static std::optional<IconPixels> load(const std::filesystem::path& file);

private:
    std::shared_ptr<AppDirectory> directory_;
    const Settings settings_;
};

} // namespace skarvo
