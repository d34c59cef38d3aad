// IconSource.hpp
//
// App icons from the desktop entries' Icon key: an absolute path is read as it is; a name is
// looked up in the icon themes (XdgIconThemes) for the overview's 96 pixels. Only regular files
// are read, without blocking and up to kMaxFileBytes (IconFile), and decoded at their own size
// (IconDecoder; an SVG drawn 96 square).
//
// The entry is found on the caller; the theme look-up, the stats and the reading run on the icon
// reader (IconReader) with a deadline, so a file system that hangs makes that icon fail after
// kDeadline instead of holding the caller. Decoding, from bytes in memory, runs on the caller.
#pragma once

#include "HostKit/Xdg/IconThemes.hpp"
#include "HostKit/Platform/AppDirectory.hpp"
#include "HostKit/Platform/IconSource.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace skarvo {

class IconReader;

class XdgIconSource final : public IconSource {
public:
    using Settings = XdgIconThemes::Settings;
    static constexpr std::int64_t kWantedSide = 96;
    static constexpr std::size_t kMaxFileBytes = std::size_t{4} << 20;
    static constexpr std::chrono::milliseconds kDeadline{3000};
    // Threads that stuck reads may hold before icons are refused at once.
    static constexpr std::size_t kMaxHeldReads = 4;

    // From HOME, XDG_DATA_HOME and XDG_DATA_DIRS; the themes are the one the desktop names (its
    // settings manager's Net/IconThemeName on DISPLAY, else the GTK settings file's), then
    // Adwaita, then hicolor.
    static Settings settingsFromEnvironment();

    XdgIconSource(std::shared_ptr<AppDirectory> directory, Settings settings,
                  std::chrono::milliseconds deadline = kDeadline);
    ~XdgIconSource() override;

    std::optional<IconPixels> icon(const std::string& bundleID) override;
    std::string origin(const std::string& bundleID) override;

    // The file for an icon name; none when no theme or pixmap folder has it.
    std::optional<std::filesystem::path> lookUp(const std::string& name) const;
    // A PNG, XPM or SVG file's pixels (an SVG drawn kWantedSide square); none when unreadable,
    // not a regular file or too large. Read on the caller.
    static std::optional<IconPixels> load(const std::filesystem::path& file);

private:
    // The app's Icon value; empty when the app or its icon is unknown.
    std::string iconValue(const std::string& bundleID) const;

    std::shared_ptr<AppDirectory> directory_;
    // Shared with the reader's jobs, which may outlive the source while a read hangs.
    std::shared_ptr<XdgIconThemes> themes_;
    std::unique_ptr<IconReader> reader_;
};

} // namespace skarvo
