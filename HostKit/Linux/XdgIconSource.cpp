// XdgIconSource.cpp
#include "HostKit/Linux/XdgIconSource.hpp"

#include "HostKit/Linux/XdgBaseDirectories.hpp"


#include <cairo.h>
#include <librsvg/rsvg.h>
#include <png.h>

#include <algorithm>
#include <fstream>

namespace skarvo {
namespace {

namespace fs = std::filesystem;

// Icons are at most a few hundred pixels; a larger picture is refused before it is decoded.
constexpr std::uint32_t kMaxSide = 4096;

// The size a theme folder's name gives: "48x48" → 48, "48x48@2" → 96, "scalable" → none (0).
std::optional<std::int64_t> folderSize(const std::string& name) {
    // Zero marks the scalable folder, which stays distinct from none, the answer for a name that
    // carries no size. bestInTheme relies on this to choose between SVG and PNG files.
    if (name == "scalable")
        return 0;
    const auto x = name.find('x');
    if (x == std::string::npos || x == 0)
        return std::nullopt;
    // The digits must reach exactly to the first 'x', so "48x48" stops at index 2 and gives 48,
    // while "a8x48" or "-8x8" gives none. Only the number before the 'x' counts; the one after it
    // is never read.
    char* end = nullptr;
    const long size = std::strtol(name.c_str(), &end, 10);
    if (end != name.c_str() + x || size <= 0)
        return std::nullopt;
    long scale = 1;
    // A missing or unreadable number after '@' parses as 0 and is raised to 1, so the scale never
    // shrinks or zeroes a size. A zero here would be taken for scalable.
    if (const auto at = name.find('@'); at != std::string::npos)
        scale = std::max(1L, std::strtol(name.c_str() + at + 1, nullptr, 10));
    return static_cast<std::int64_t>(size) * scale;
}

// The direct subfolders in path order. Directory iteration has no fixed order, so sorting makes
// the pick among equally good icons repeatable. A folder that is absent or cannot be opened gives
// an empty list, which lets lookUp try theme folders without checking them first.
std::vector<fs::path> subfolders(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_directory(error))
            found.push_back(it->path());
    std::sort(found.begin(), found.end());
    return found;
}

// Links are followed, so a link to a regular file counts. A missing file or a failed query counts
// as no icon.
bool isIconFile(const fs::path& file) {
    std::error_code error;
    return fs::is_regular_file(file, error);
}

// The best file of one theme, as the class comment orders them.
std::optional<fs::path> bestInTheme(const fs::path& theme, const std::string& name) {
    std::optional<std::pair<std::int64_t, fs::path>> above; // smallest PNG from 96 up
    std::optional<std::pair<std::int64_t, fs::path>> below; // largest PNG under 96
    std::optional<fs::path> scalable;
    // Files are expected at theme/size/context/name. A theme that puts the context folder first
    // yields nothing, since a name such as "apps" has no size and is skipped.
    for (const fs::path& sizeFolder : subfolders(theme)) {
        const std::optional<std::int64_t> size = folderSize(sizeFolder.filename().string());
        if (!size)
            continue;
        for (const fs::path& context : subfolders(sizeFolder)) {
            if (*size == 0) {
                if (!scalable && isIconFile(context / (name + ".svg")))
                    scalable = context / (name + ".svg");
                continue;
            }
            const fs::path png = context / (name + ".png");
            if (!isIconFile(png))
                continue;
            // The strict comparisons keep the first file found when sizes tie. With folders of 48,
            // 64, 128 and 256, above ends at 128 and below at 64, so 128 is returned.
            if (*size >= XdgIconSource::kWantedSide && (!above || *size < above->first))
                above.emplace(*size, png);
            if (*size < XdgIconSource::kWantedSide && (!below || *size > below->first))
                below.emplace(*size, png);
        }
    }
    if (above)
        return above->second;
    if (scalable)
        return scalable;
    if (below)
        return below->second;
    return std::nullopt;
}

// Uses libpng's simplified API in its two steps: the begin call reads only the header, and the
// finish call decodes the pixels. The version field must be set before the first step, or libpng
// refuses the structure.
std::optional<IconPixels> loadPNG(const fs::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        return std::nullopt;
    // Checked between the two steps, so the header's sizes are bounded before they decide an
    // allocation. At the limit the buffer is 4096 * 4096 * 4 bytes, 64 MiB.
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
        png_image_free(&image);
        return std::nullopt;
    }
    // Asks libpng to convert whatever the file holds to 8-bit RGBA. PNG_IMAGE_SIZE depends on the
    // format, so this must come before the buffer is sized.
    image.format = PNG_FORMAT_RGBA;
    IconPixels pixels;
    pixels.width = image.width;
    pixels.height = image.height;
    pixels.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, matching the buffer. On success libpng releases
    // its own state, so only the early exits free the image.
    if (!png_image_finish_read(&image, nullptr, pixels.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return pixels;
}

std::optional<IconPixels> loadSVG(const fs::path& file) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(file.c_str(), &error);
    if (!handle) {
        if (error)
            g_error_free(error);
        return std::nullopt;
    }
    const int side = static_cast<int>(XdgIconSource::kWantedSide);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cairo = cairo_create(surface);
    // The drawing is scaled to fit this square with its proportions kept; what it does not cover
    // stays transparent, as a new ARGB32 surface starts cleared.
    const RsvgRectangle viewport{0, 0, static_cast<double>(side), static_cast<double>(side)};
    const bool drawn = rsvg_handle_render_document(handle, cairo, &viewport, &error);
    if (error)
        g_error_free(error);
    cairo_destroy(cairo);
    g_object_unref(handle);
    std::optional<IconPixels> pixels;
    if (drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        // Pending drawing must reach the memory before the pixels are read directly.
        cairo_surface_flush(surface);
        // Cairo keeps premultiplied ARGB in native-endian words; the icon wants straight RGBA.
        const unsigned char* data = cairo_image_surface_get_data(surface);
        // Rows are stepped by Cairo's stride, which may exceed four bytes per pixel times the
        // width.
        const int stride = cairo_image_surface_get_stride(surface);
        pixels.emplace();
        pixels->width = side;
        pixels->height = side;
        pixels->rgba.reserve(static_cast<std::size_t>(side * side * 4));
        for (int y = 0; y < side; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
            for (int x = 0; x < side; ++x) {
                const std::uint32_t argb = row[x];
                const std::uint32_t alpha = argb >> 24;
                // Undoes the premultiplication, with alpha / 2 added to round to nearest: channel
                // 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128. Alpha 0 is handled apart to
                // avoid dividing by zero, and the cap keeps a channel above its alpha from
                // wrapping in eight bits.
                const auto straight = [alpha](std::uint32_t channel) {
                    return static_cast<std::uint8_t>(alpha == 0 ? 0 : std::min<std::uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
                };
                pixels->rgba.push_back(straight((argb >> 16) & 0xff));
                pixels->rgba.push_back(straight((argb >> 8) & 0xff));
                pixels->rgba.push_back(straight(argb & 0xff));
                pixels->rgba.push_back(static_cast<std::uint8_t>(alpha));
            }
        }
    }
    cairo_surface_destroy(surface);
    return pixels;
}

// The icon theme the user chose in the GTK settings; none when unsaid.
std::optional<std::string> gtkIconTheme() {
    std::string config = XdgBaseDirectories::variable("XDG_CONFIG_HOME");
    if (config.empty() && !XdgBaseDirectories::variable("HOME").empty())
        config = XdgBaseDirectories::variable("HOME") + "/.config";
    if (config.empty())
        return std::nullopt;
    // A missing file needs no check: the first getline fails and the result is none. Section
    // headers are not looked at, so the key counts wherever it stands.
    std::ifstream settings(fs::path(config) / "gtk-3.0" / "settings.ini");
    for (std::string line; std::getline(settings, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals);
        key.erase(std::remove_if(key.begin(), key.end(), ::isspace), key.end());
        if (key != "gtk-icon-theme-name")
            continue;
        std::string value = line.substr(equals + 1);
        value.erase(std::remove_if(value.begin(), value.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)) || c == '"'; }),
                    value.end());
        // The value becomes one folder name below each icon directory, so a separator or a dot
        // name, which would lead elsewhere, is refused. The scan then goes on, and a later line
        // may still supply the theme.
        if (!value.empty() && value.find('/') == std::string::npos && value != "." && value != "..")
            return value;
    }
    return std::nullopt;
}

} // namespace

// The order of insertion is the order of precedence in lookUp. The chosen theme is added only if
// it is not hicolor, so hicolor stands once, at the end, as the fallback.
XdgIconSource::Settings XdgIconSource::settingsFromEnvironment() {
    Settings settings;
    if (const std::string home = XdgBaseDirectories::variable("HOME"); !home.empty())
        settings.iconDirs.push_back(fs::path(home) / ".icons");
    if (const fs::path dataHome = XdgBaseDirectories::dataHome(); !dataHome.empty())
        settings.iconDirs.push_back(dataHome / "icons");
    for (const fs::path& dir : XdgBaseDirectories::dataDirs())
        settings.iconDirs.push_back(dir / "icons");
    if (std::optional<std::string> theme = gtkIconTheme(); theme && *theme != "hicolor")
        settings.themes.push_back(*theme);
    settings.themes.emplace_back("hicolor");
    settings.pixmapDirs.emplace_back("/usr/share/pixmaps");
    return settings;
}

// The directory must not be null, as icon() uses it unchecked.
XdgIconSource::XdgIconSource(std::shared_ptr<AppDirectory> directory, Settings settings)
    : directory_(std::move(directory)), settings_(std::move(settings)) {}

std::optional<fs::path> XdgIconSource::lookUp(const std::string& name) const {
    // A name is a file name without folders; anything else is not a theme icon.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return std::nullopt;
    // bestInTheme adds the extension itself, so "foo.png" is searched as "foo" and may be answered
    // by an SVG. Other dots stay: "org.foo.Bar" is kept whole.
    std::string base = name;
    if (base.ends_with(".png") || base.ends_with(".svg"))
        base.resize(base.size() - 4);
    // Themes are the outer loop, so one theme is tried in every directory before the next begins.
    // A 48 pixel PNG of the first theme therefore wins over a 128 pixel one in hicolor.
    for (const std::string& theme : settings_.themes)
        for (const fs::path& dir : settings_.iconDirs)
            if (std::optional<fs::path> found = bestInTheme(dir / theme, base))
                return found;
    for (const fs::path& dir : settings_.pixmapDirs)
        for (const char* extension : {".png", ".svg"})
            if (isIconFile(dir / (base + extension)))
                return dir / (base + extension);
    return std::nullopt;
}

// Chosen by the extension alone, compared case-sensitively. Compressed ".svgz" files can come only
// from a direct path, since lookUp returns just ".png" and ".svg" files.
std::optional<IconPixels> XdgIconSource::load(const fs::path& file) {
    const std::string extension = file.extension().string();
    if (extension == ".png")
        return loadPNG(file);
    if (extension == ".svg" || extension == ".svgz")
        return loadSVG(file);
    return std::nullopt;
}

std::optional<IconPixels> XdgIconSource::icon(const std::string& bundleID) {
    // Holding this pointer keeps the app list alive while the icon string is used by reference
    // below, even if the directory replaces its list meanwhile.
    const std::shared_ptr<const AppDirectory::Apps> apps = directory_->apps();
    const auto found = apps->find(bundleID);
    if (found == apps->end() || found->second.icon.empty())
        return std::nullopt;
    const std::string& icon = found->second.icon;
    // An absolute path skips the themes altogether. A relative path with a slash goes on to
    // lookUp, which refuses it.
    if (fs::path(icon).is_absolute())
        return load(icon);
    if (const std::optional<fs::path> file = lookUp(icon))
        return load(*file);
    return std::nullopt;
}

} // namespace skarvo
