// XdgIconSource.cpp
#include "HostKit/Linux/XdgIconSource.hpp"

#include "HostKit/Linux/FileDescriptor.hpp"
#include "HostKit/Linux/XdgBaseDirectories.hpp"

#include <cairo.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <librsvg/rsvg.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace skarvo {
namespace {

namespace fs = std::filesystem;

// Icons are at most a few hundred pixels; a larger picture is refused before it is decoded.
constexpr int kMaxIconSide = 4096;
// How deep a theme's Inherits chain is followed (they are two or three deep).
constexpr int kMaxInheritance = 8;

struct IconFile {
    std::vector<std::uint8_t> bytes;
    std::int64_t modifiedNanos = 0;
};

// A regular file's bytes, up to the cap. Opened without blocking, so a named pipe or a device
// is looked at (and refused) instead of waited on.
std::optional<IconFile> readIconFile(const fs::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.isValid())
        return std::nullopt;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
        static_cast<std::uint64_t>(status.st_size) > XdgIconSource::kMaxFileBytes)
        return std::nullopt;
    IconFile icon;
    icon.modifiedNanos = std::int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    icon.bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < icon.bytes.size()) {
        const ssize_t got = ::read(file.get(), icon.bytes.data() + done, icon.bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // the file shrank meanwhile: what was read is all there is
        done += static_cast<std::size_t>(got);
    }
    icon.bytes.resize(done);
    return icon;
}

bool isRegularFile(const fs::path& file) {
    std::error_code error;
    return fs::is_regular_file(file, error);
}

// The size a theme folder's name gives: "48x48" → 48, "48x48@2" → 96, "scalable" → none (0).
std::optional<std::int64_t> folderNameSize(const std::string& name) {
    if (name == "scalable")
        return 0;
    const auto x = name.find('x');
    if (x == std::string::npos || x == 0)
        return std::nullopt;
    char* end = nullptr;
    const long size = std::strtol(name.c_str(), &end, 10);
    if (end != name.c_str() + x || size <= 0)
        return std::nullopt;
    long scale = 1;
    if (const auto at = name.find('@'); at != std::string::npos)
        scale = std::max(1L, std::strtol(name.c_str() + at + 1, nullptr, 10));
    return static_cast<std::int64_t>(size) * scale;
}

std::vector<fs::path> subfoldersOf(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_directory(error))
            found.push_back(it->path());
    std::sort(found.begin(), found.end());
    return found;
}

// One folder of a theme holding icons of one size (0: scalable).
struct ThemeFolder {
    fs::path path;
    std::int64_t size = 0;
};

struct ThemeIndex {
    std::vector<std::string> folders; // relative to the theme's folder, with their sizes below
    std::vector<std::int64_t> sizes;
    std::vector<std::string> inherits;
};

std::vector<std::string> keyFileList(GKeyFile* keys, const char* group, const char* key) {
    std::vector<std::string> values;
    if (gchar** list = g_key_file_get_string_list(keys, group, key, nullptr, nullptr)) {
        for (gchar** value = list; *value; ++value)
            if (**value)
                values.emplace_back(*value);
        g_strfreev(list);
    }
    return values;
}

// The theme's index.theme from the first base that has one.
std::optional<ThemeIndex> themeIndex(const std::vector<fs::path>& bases, const std::string& theme) {
    for (const fs::path& base : bases) {
        const std::optional<IconFile> file = readIconFile(base / theme / "index.theme");
        if (!file)
            continue;
        GKeyFile* keys = g_key_file_new();
        ThemeIndex index;
        g_key_file_set_list_separator(keys, ','); // theme indexes list with commas
        if (g_key_file_load_from_data(keys, reinterpret_cast<const char*>(file->bytes.data()), file->bytes.size(),
                                      G_KEY_FILE_NONE, nullptr)) {
            index.inherits = keyFileList(keys, "Icon Theme", "Inherits");
            std::vector<std::string> folders = keyFileList(keys, "Icon Theme", "Directories");
            for (std::string& folder : keyFileList(keys, "Icon Theme", "ScaledDirectories"))
                folders.push_back(std::move(folder));
            for (const std::string& folder : folders) {
                if (folder.find("..") != std::string::npos || folder.starts_with('/'))
                    continue;
                const gint size = g_key_file_get_integer(keys, folder.c_str(), "Size", nullptr);
                const gint scale = std::max(1, g_key_file_get_integer(keys, folder.c_str(), "Scale", nullptr));
                gchar* type = g_key_file_get_string(keys, folder.c_str(), "Type", nullptr);
                const bool scalable = type && std::string_view(type) == "Scalable";
                g_free(type);
                if (size <= 0 && !scalable)
                    continue;
                index.folders.push_back(folder);
                index.sizes.push_back(scalable ? 0 : std::int64_t(size) * scale);
            }
        }
        g_key_file_free(keys);
        return index;
    }
    return std::nullopt;
}

// The theme's folders under every base: by its index when it has one, else by folder names.
std::vector<ThemeFolder> themeFolders(const std::vector<fs::path>& bases, const std::string& theme,
                                      const std::optional<ThemeIndex>& index) {
    std::vector<ThemeFolder> folders;
    for (const fs::path& base : bases) {
        if (index) {
            for (std::size_t at = 0; at < index->folders.size(); ++at)
                folders.push_back({base / theme / index->folders[at], index->sizes[at]});
            continue;
        }
        for (const fs::path& sizeFolder : subfoldersOf(base / theme)) {
            const std::optional<std::int64_t> size = folderNameSize(sizeFolder.filename().string());
            if (!size)
                continue;
            for (const fs::path& context : subfoldersOf(sizeFolder))
                folders.push_back({context, *size});
        }
    }
    return folders;
}

// The best file of one theme, as the class comment orders them.
std::optional<fs::path> bestIn(const std::vector<ThemeFolder>& folders, const std::string& name) {
    std::optional<std::pair<std::int64_t, fs::path>> above; // smallest PNG from 96 up
    std::optional<std::pair<std::int64_t, fs::path>> below; // largest PNG under 96
    std::optional<fs::path> scalable;
    for (const ThemeFolder& folder : folders) {
        if (!scalable && isRegularFile(folder.path / (name + ".svg")))
            scalable = folder.path / (name + ".svg");
        if (folder.size == 0)
            continue;
        const fs::path png = folder.path / (name + ".png");
        if (!isRegularFile(png))
            continue;
        if (folder.size >= XdgIconSource::kWantedSide && (!above || folder.size < above->first))
            above.emplace(folder.size, png);
        if (folder.size < XdgIconSource::kWantedSide && (!below || folder.size > below->first))
            below.emplace(folder.size, png);
    }
    if (above)
        return above->second;
    if (scalable)
        return scalable;
    if (below)
        return below->second;
    return std::nullopt;
}

IconPixels pixelsOf(GdkPixbuf* pixbuf) {
    // Straight RGBA rows without padding, whatever the pixbuf's layout.
    IconPixels pixels;
    pixels.width = gdk_pixbuf_get_width(pixbuf);
    pixels.height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
    pixels.rgba.reserve(static_cast<std::size_t>(pixels.width * pixels.height * 4));
    for (std::int64_t y = 0; y < pixels.height; ++y)
        for (std::int64_t x = 0; x < pixels.width; ++x) {
            const guchar* pixel = data + y * stride + x * channels;
            pixels.rgba.insert(pixels.rgba.end(), {pixel[0], pixel[1], pixel[2], channels == 4 ? pixel[3] : guchar(255)});
        }
    return pixels;
}

// A bitmap decoded by gdk-pixbuf and scaled by it to kWantedSide square (stretched, as the
// overview shows icons); its scaler weighs colours by their alpha, so transparent edges keep
// their colour.
std::optional<IconPixels> decodeBitmap(const IconFile& file) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* self, gint width, gint height, gpointer) {
                         if (width > kMaxIconSide || height > kMaxIconSide)
                             gdk_pixbuf_loader_set_size(self, 1, 1); // refused below, without decoding it whole
                     }),
                     nullptr);
    const bool written = gdk_pixbuf_loader_write(loader, file.bytes.data(), file.bytes.size(), nullptr);
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* decoded = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::optional<IconPixels> pixels;
    if (decoded && gdk_pixbuf_get_width(decoded) > 1 && gdk_pixbuf_get_bits_per_sample(decoded) == 8) {
        const int side = static_cast<int>(XdgIconSource::kWantedSide);
        if (gdk_pixbuf_get_width(decoded) == side && gdk_pixbuf_get_height(decoded) == side) {
            pixels = pixelsOf(decoded);
        } else if (GdkPixbuf* scaled = gdk_pixbuf_scale_simple(decoded, side, side, GDK_INTERP_HYPER)) {
            pixels = pixelsOf(scaled);
            g_object_unref(scaled);
        }
    }
    g_object_unref(loader);
    return pixels;
}

std::optional<IconPixels> drawSVG(const IconFile& file) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(file.bytes.data(), file.bytes.size(), &error);
    if (!handle) {
        if (error)
            g_error_free(error);
        return std::nullopt;
    }
    const int side = static_cast<int>(XdgIconSource::kWantedSide);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cairo = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, static_cast<double>(side), static_cast<double>(side)};
    const bool drawn = rsvg_handle_render_document(handle, cairo, &viewport, &error);
    if (error)
        g_error_free(error);
    cairo_destroy(cairo);
    g_object_unref(handle);
    std::optional<IconPixels> pixels;
    if (drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface);
        // Cairo keeps premultiplied ARGB in native-endian words; the icon wants straight RGBA.
        const unsigned char* data = cairo_image_surface_get_data(surface);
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
                const auto straight = [alpha](std::uint32_t channel) {
                    return static_cast<std::uint8_t>(
                        alpha == 0 ? 0 : std::min<std::uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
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
    GKeyFile* keys = g_key_file_new();
    std::optional<std::string> theme;
    if (g_key_file_load_from_file(keys, (fs::path(config) / "gtk-3.0" / "settings.ini").c_str(), G_KEY_FILE_NONE,
                                  nullptr))
        if (gchar* value = g_key_file_get_string(keys, "Settings", "gtk-icon-theme-name", nullptr)) {
            const std::string name = value;
            g_free(value);
            if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..")
                theme = name;
        }
    g_key_file_free(keys);
    return theme;
}

bool isThemeName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

} // namespace

// One thread that does the look-ups, one at a time; a caller waits for its own up to the
// deadline, and while one has run past the deadline the others are refused at once. The
// thread shares the queue with the reader, so a thread left behind by a hung read (detached
// when the reader goes) still has what it touches.
class XdgIconSource::Reader {
public:
    using Clock = std::chrono::steady_clock;

    Reader() : state_(std::make_shared<State>()), thread_([state = state_] { run(*state); }) {}
    ~Reader() {
        std::unique_lock<std::mutex> guard(state_->lock);
        state_->stopping = true;
        state_->jobs.clear();
        const bool busy = state_->busySince.has_value();
        guard.unlock();
        state_->wake.notify_all();
        if (busy)
            thread_.detach(); // maybe a hung read: the thread ends when the read does
        else
            thread_.join();
    }

    std::optional<IconPixels> within(std::function<std::optional<IconPixels>()> work) {
        auto task = std::make_shared<std::packaged_task<std::optional<IconPixels>()>>(std::move(work));
        std::future<std::optional<IconPixels>> result = task->get_future();
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            if (state_->busySince && Clock::now() - *state_->busySince >= kDeadline)
                return std::nullopt;
            state_->jobs.push_back([task] { (*task)(); });
        }
        state_->wake.notify_one();
        if (result.wait_for(kDeadline) != std::future_status::ready)
            return std::nullopt;
        return result.get();
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        std::optional<Clock::time_point> busySince;
        bool stopping = false;
    };

    static void run(State& state) {
        std::unique_lock<std::mutex> guard(state.lock);
        for (;;) {
            state.wake.wait(guard, [&] { return state.stopping || !state.jobs.empty(); });
            if (state.stopping)
                return;
            std::function<void()> job = std::move(state.jobs.front());
            state.jobs.pop_front();
            state.busySince = Clock::now();
            guard.unlock();
            job();
            job = nullptr;
            guard.lock();
            state.busySince.reset();
        }
    }

    std::shared_ptr<State> state_;
    std::thread thread_;
};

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

XdgIconSource::XdgIconSource(std::shared_ptr<AppDirectory> directory, Settings settings)
    : directory_(std::move(directory)), settings_(std::make_shared<const Settings>(std::move(settings))),
      reader_(std::make_shared<Reader>()) {}

XdgIconSource::~XdgIconSource() = default;

std::optional<fs::path> XdgIconSource::lookUp(const std::string& name) const { return lookUpIn(*settings_, name); }

std::optional<fs::path> XdgIconSource::lookUpIn(const Settings& settings, const std::string& name) {
    // A name is a file name without folders; anything else is not a theme icon.
    if (!isThemeName(name))
        return std::nullopt;
    std::string base = name;
    if (base.ends_with(".png") || base.ends_with(".svg"))
        base.resize(base.size() - 4);
    // The themes in order, each followed by those it inherits (depth first, each once), hicolor last.
    std::set<std::string> seen;
    std::function<std::optional<fs::path>(const std::string&, int)> follow =
        [&](const std::string& theme, int depth) -> std::optional<fs::path> {
        if (!isThemeName(theme) || depth > kMaxInheritance || !seen.insert(theme).second)
            return std::nullopt;
        const std::optional<ThemeIndex> index = themeIndex(settings.iconDirs, theme);
        if (std::optional<fs::path> found = bestIn(themeFolders(settings.iconDirs, theme, index), base))
            return found;
        if (index)
            for (const std::string& parent : index->inherits)
                if (parent != "hicolor")
                    if (std::optional<fs::path> found = follow(parent, depth + 1))
                        return found;
        return std::nullopt;
    };
    for (const std::string& theme : settings.themes)
        if (theme != "hicolor")
            if (std::optional<fs::path> found = follow(theme, 0))
                return found;
    if (std::optional<fs::path> found = follow("hicolor", 0))
        return found;
    for (const fs::path& dir : settings.pixmapDirs)
        for (const char* extension : {".png", ".svg"})
            if (isRegularFile(dir / (base + extension)))
                return dir / (base + extension);
    return std::nullopt;
}

std::optional<IconPixels> XdgIconSource::load(const fs::path& file) {
    const std::optional<IconFile> read = readIconFile(file);
    if (!read)
        return std::nullopt;
    const std::string extension = file.extension().string();
    std::optional<IconPixels> pixels = extension == ".svg" ? drawSVG(*read) : decodeBitmap(*read);
    if (pixels) {
        pixels->file = file.string();
        pixels->modifiedNanos = read->modifiedNanos;
    }
    return pixels;
}

std::optional<IconPixels> XdgIconSource::iconNow(const Settings& settings, const std::string& icon) {
    if (fs::path(icon).is_absolute())
        return load(icon);
    if (const std::optional<fs::path> file = lookUpIn(settings, icon))
        return load(*file);
    return std::nullopt;
}

std::optional<IconPixels> XdgIconSource::icon(const std::string& bundleID) {
    // The app's entry here (the directory has its own cache and waits); only the files of its
    // icon on the reader.
    const std::shared_ptr<const AppDirectory::Apps> apps = directory_->apps();
    const auto found = apps->find(bundleID);
    if (found == apps->end() || found->second.icon.empty())
        return std::nullopt;
    return reader_->within([settings = settings_, icon = found->second.icon] { return iconNow(*settings, icon); });
}

} // namespace skarvo
