// AppDirectory.cpp
#include "HostKit/Xdg/AppDirectory.hpp"

#include "HostKit/System/FileDescriptor.hpp"
#include "HostKit/Xdg/GioThread.hpp"
#include "HostKit/Xdg/BaseDirectories.hpp"
#include "StreamCore/Text/UnicodeText.hpp"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

namespace skarvo {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEntrySuffix = ".desktop";
constexpr const char* kEntryGroup = "Desktop Entry";
struct GObjectRelease {
    void operator()(void* object) const { g_object_unref(object); }
};
struct KeyFileRelease {
    void operator()(GKeyFile* file) const { g_key_file_unref(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileRelease>;

// A string GLib allocated, freed with g_free; empty for none.
std::string takeString(gchar* text) {
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

// The first kMaxListing names of the folder, sorted.
std::vector<fs::directory_entry> sortedListing(const fs::path& directory) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end;
         !error && it != end && entries.size() < XdgAppDirectory::kMaxListing; it.increment(error))
        entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    return entries;
}

bool startsWithDot(const fs::path& path) { return path.filename().string().starts_with('.'); }

bool isSafelyOwned(const fs::path& path, uid_t user) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    return (status.st_uid == user || status.st_uid == 0) && (status.st_mode & S_IWOTH) == 0;
}

bool isEntryFolder(const fs::path& folder) {
    const std::string name = folder.filename().string();
    return name == "applications" || name == "autostart";
}

void addOtherName(std::vector<std::string>& names, const std::string& displayName, const std::string& name) {
    if (name.empty() || name == displayName || std::find(names.begin(), names.end(), name) != names.end())
        return;
    names.push_back(name);
}

// A name as it is handed on: cut as window titles are.
std::string cutName(std::string name) {
    if (name.size() <= XdgAppDirectory::kMaxNameBytes)
        return name;
    return UnicodeText::prefixFittingUTF8Bytes(UnicodeText::repairedUTF8(name), XdgAppDirectory::kMaxNameBytes);
}

// The folder's device and inode: the same folder reached by two paths is one folder.
std::optional<std::pair<dev_t, ino_t>> folderIdentity(const fs::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return std::pair{status.st_dev, status.st_ino};
}

// A regular file opened for reading without blocking and without following a final link.
FileDescriptor openRegular(const fs::path& file) {
    FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    struct stat status {};
    if (!descriptor.isValid() || ::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return FileDescriptor();
    return descriptor;
}

// A locale the entries may translate to; "C" and "POSIX" are the untranslated text.
bool isTranslatedLocale(const std::string& locale) {
    return !locale.empty() && locale != "C" && locale != "POSIX" && !locale.starts_with("C.");
}

} // namespace

struct XdgAppDirectory::Candidate {
    std::string id;
    fs::path file;
    KeyFile keys; // with every translation
    std::unique_ptr<GDesktopAppInfo, GObjectRelease> info;
};

XdgAppDirectory::Settings XdgAppDirectory::settingsFromEnvironment(std::string ownID) {
    Settings settings;
    settings.desktops = XdgBaseDirectories::pieces("XDG_CURRENT_DESKTOP");
    // LANGUAGE lists the user's languages in order; the locale variables name one.
    std::vector<std::string> languages = XdgBaseDirectories::pieces("LANGUAGE");
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const std::string locale = XdgBaseDirectories::variable(variable); !locale.empty()) {
            languages.push_back(locale);
            break;
        }
    for (const std::string& language : languages)
        if (isTranslatedLocale(language) &&
            std::find(settings.languages.begin(), settings.languages.end(), language) == settings.languages.end())
            settings.languages.push_back(language);
    settings.ownID = std::move(ownID);
    settings.user = ::getuid();
    return settings;
}

bool XdgAppDirectory::isValidID(std::string_view id) {
    if (id.empty() || id.size() > kMaxIDBytes || id.front() == '.')
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_';
    });
}

bool XdgAppDirectory::isTrusted(const fs::path& file, uid_t user) {
    if (!isSafelyOwned(file, user))
        return false;
    // The entry's folder, and the one above when the entry lies in a subfolder.
    const fs::path folder = file.parent_path();
    if (!isSafelyOwned(folder, user))
        return false;
    return isEntryFolder(folder) || isSafelyOwned(folder.parent_path(), user);
}

std::optional<std::string> XdgAppDirectory::readEntryFile(const fs::path& file) {
    FileDescriptor descriptor = openRegular(file);
    if (!descriptor.isValid()) {
        // A link is followed only to a file of the same folder (one entry given two IDs).
        struct stat link {};
        if (::lstat(file.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            return std::nullopt;
        std::error_code error;
        const fs::path target = fs::canonical(file, error);
        if (error || target.parent_path() != fs::canonical(file.parent_path(), error) || error)
            return std::nullopt;
        descriptor = openRegular(target);
        if (!descriptor.isValid())
            return std::nullopt;
    }
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0 || static_cast<std::uint64_t>(status.st_size) > kMaxEntryBytes)
        return std::nullopt;
    // Read to its size and one byte more, so a file that grew past the cap since is refused too.
    std::string text(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = ::read(descriptor.get(), text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    while (done == text.size() && done <= kMaxEntryBytes) {
        text.resize(std::min(text.size() * 2, kMaxEntryBytes + 1));
        const ssize_t got = ::read(descriptor.get(), text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    if (done > kMaxEntryBytes)
        return std::nullopt;
    text.resize(done);
    return text;
}

XdgAppDirectory::XdgAppDirectory(Settings settings, std::shared_ptr<GioThread> gio)
    : settings_(std::move(settings)), gio_(std::move(gio)), watched_(settings_.roots.empty()) {
    if (!watched_) {
        roots_ = settings_.roots;
        return;
    }
    if (const fs::path dataHome = XdgBaseDirectories::dataHome(); !dataHome.empty())
        roots_.push_back(dataHome / "applications");
    for (const fs::path& dir : XdgBaseDirectories::dataDirs())
        if (std::find(roots_.begin(), roots_.end(), dir / "applications") == roots_.end())
            roots_.push_back(dir / "applications");
    // The monitors signal on the thread-default context of the thread that makes them: GIO's own.
    gio_->run([this] { watchFolders(); });
}

XdgAppDirectory::~XdgAppDirectory() {
    if (watched_)
        gio_->run([this] {
            if (settle_) {
                g_source_destroy(static_cast<GSource*>(settle_));
                g_source_unref(static_cast<GSource*>(settle_));
                settle_ = nullptr;
            }
            for (auto& [path, monitor] : monitors_) {
                g_signal_handlers_disconnect_by_data(monitor, this);
                g_file_monitor_cancel(G_FILE_MONITOR(monitor));
                g_object_unref(monitor);
            }
            monitors_.clear();
        });
}

void XdgAppDirectory::watchFolders() {
    // Each folder an entry may lie in: the roots and their subfolders (entries further down are
    // never listed). A folder made or removed shows as an event of its root, which looks again.
    std::set<fs::path> wanted;
    for (const Folder& folder : folders())
        wanted.insert(folder.path);
    for (auto it = monitors_.begin(); it != monitors_.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        g_signal_handlers_disconnect_by_data(it->second, this);
        g_file_monitor_cancel(G_FILE_MONITOR(it->second));
        g_object_unref(it->second);
        it = monitors_.erase(it);
    }
    for (const fs::path& path : wanted) {
        if (monitors_.contains(path))
            continue;
        GFile* file = g_file_new_for_path(path.c_str());
        // A root that does not exist yet is watched too: GIO looks for it to appear.
        GFileMonitor* monitor = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
        g_object_unref(file);
        if (!monitor)
            continue;
        g_signal_connect(monitor, "changed",
                         G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, XdgAppDirectory* self) {
                             // Only a name that comes or goes may be a folder that comes or goes.
                             if (event == G_FILE_MONITOR_EVENT_CREATED || event == G_FILE_MONITOR_EVENT_DELETED ||
                                 event == G_FILE_MONITOR_EVENT_MOVED_IN || event == G_FILE_MONITOR_EVENT_MOVED_OUT ||
                                 event == G_FILE_MONITOR_EVENT_RENAMED)
                                 self->watchFoldersSoon();
                             self->changed();
                         }),
                         this);
        monitors_.emplace(path, monitor);
    }
}

void XdgAppDirectory::watchFoldersSoon() {
    // Folders made or removed by the thousand set the monitors once per kSettle, not once per
    // folder: the events of that time are answered by one look.
    if (settle_)
        return;
    GSource* source = g_timeout_source_new(static_cast<guint>(kSettle.count()));
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<XdgAppDirectory*>(data);
            g_source_unref(static_cast<GSource*>(self->settle_));
            self->settle_ = nullptr;
            self->watchFolders();
            self->changed();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(source, g_main_context_get_thread_default());
    settle_ = source;
}

void XdgAppDirectory::changed() {
    std::lock_guard<std::mutex> guard(lock_);
    ++generation_;
}

XdgAppDirectory::Stamps XdgAppDirectory::stampsOf(const std::vector<Folder>& folders) {
    Stamps stamps;
    for (const Folder& folder : folders) {
        std::error_code error;
        const fs::file_time_type time = fs::last_write_time(folder.path, error);
        if (!error)
            stamps.emplace(folder.path, time);
    }
    return stamps;
}

std::shared_ptr<const AppDirectory::Apps> XdgAppDirectory::apps() {
    // The folders' times tell at once of an entry added or removed (a subfolder made or removed
    // changes its root's); the monitors also of an entry rewritten in place, a moment after it.
    // A hit reads only the times of the folders the last read walked.
    std::optional<Cached> cached;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (cached_ && cached_->generation == generation_)
            cached = cached_;
    }
    if (cached && stampsOf(cached->folders) == cached->stamps)
        return cached->apps;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        generation = generation_;
    }
    std::vector<Folder> folders = this->folders();
    Stamps stamps = stampsOf(folders);
    auto apps = std::make_shared<const Apps>(collect(walk(folders)));
    ++walks_;
    std::lock_guard<std::mutex> guard(lock_);
    cached_ = Cached{generation, std::move(folders), std::move(stamps), apps};
    return apps;
}

std::vector<XdgAppDirectory::Folder> XdgAppDirectory::folders() const {
    std::vector<Folder> folders;
    std::set<std::pair<dev_t, ino_t>> seen;
    // A root that is not there yet is still listed (and watched for), once by its path.
    const auto isNew = [&](const fs::path& path) {
        const std::optional<std::pair<dev_t, ino_t>> identity = folderIdentity(path);
        return !identity || seen.insert(*identity).second;
    };
    for (const fs::path& root : roots_) {
        if (!isNew(root))
            continue;
        folders.push_back({root, ""});
        std::size_t subfolders = 0;
        for (const fs::directory_entry& entry : sortedListing(root)) {
            if (subfolders >= kMaxSubfolders)
                break;
            std::error_code error;
            if (startsWithDot(entry.path()) || !entry.is_directory(error) || !isNew(entry.path()))
                continue;
            folders.push_back({entry.path(), entry.path().filename().string() + "-"});
            ++subfolders;
        }
    }
    return folders;
}

std::vector<XdgAppDirectory::Candidate> XdgAppDirectory::walk(const std::vector<Folder>& folders) const {
    std::vector<Candidate> candidates;
    std::set<std::string, std::less<>> claimed;
    std::size_t read = 0;
    for (const Folder& folder : folders)
        for (const fs::directory_entry& file : sortedListing(folder.path)) {
            const std::string name = file.path().filename().string();
            if (startsWithDot(file.path()) || !name.ends_with(kEntrySuffix) || name.size() == kEntrySuffix.size())
                continue;
            std::string id = folder.prefix + name.substr(0, name.size() - kEntrySuffix.size());
            // The first file of an ID hides the later ones, also when it cannot be read.
            if (!claimed.insert(id).second)
                continue;
            if (read >= kMaxEntryFiles)
                return candidates;
            ++read;
            // Who may have written it is known before anything of it is read.
            if (!isTrusted(file.path(), settings_.user))
                continue;
            const std::optional<std::string> text = readEntryFile(file.path());
            if (!text)
                continue;
            // Read once: GIO's entry is made from the keys, which also give the names in every
            // language the user reads.
            KeyFile keys(g_key_file_new());
            if (!g_key_file_load_from_data(keys.get(), text->data(), text->size(), G_KEY_FILE_KEEP_TRANSLATIONS,
                                           nullptr))
                continue;
            GDesktopAppInfo* info = g_desktop_app_info_new_from_keyfile(keys.get());
            if (!info)
                continue;
            candidates.push_back(Candidate{std::move(id), file.path(), std::move(keys),
                                           std::unique_ptr<GDesktopAppInfo, GObjectRelease>(info)});
        }
    return candidates;
}

AppDirectory::Apps XdgAppDirectory::collect(std::vector<Candidate> candidates) const {
    Apps apps;
    for (const Candidate& candidate : candidates) {
        if (apps.size() >= kMaxApps)
            break;
        if (apps.contains(candidate.id))
            continue;
        if (std::optional<DirectoryApp> app = appOf(candidate))
            apps.emplace(candidate.id, std::move(*app));
    }
    return apps;
}

bool XdgAppDirectory::shownOnThisDesktop(const Candidate& candidate) const {
    // As GIO weighs the lists: the first current desktop that either list names decides; with
    // none named, an OnlyShowIn list hides the app.
    const auto list = [&](const char* key) {
        std::vector<std::string> names;
        if (gchar** values = g_desktop_app_info_get_string_list(candidate.info.get(), key, nullptr)) {
            for (gchar** value = values; *value; ++value)
                names.emplace_back(*value);
            g_strfreev(values);
        }
        return names;
    };
    const std::vector<std::string> only = list("OnlyShowIn");
    const std::vector<std::string> notShown = list("NotShowIn");
    for (const std::string& desktop : settings_.desktops) {
        if (std::find(only.begin(), only.end(), desktop) != only.end())
            return true;
        if (std::find(notShown.begin(), notShown.end(), desktop) != notShown.end())
            return false;
    }
    return only.empty();
}

std::optional<DirectoryApp> XdgAppDirectory::appOf(const Candidate& candidate) const {
    GDesktopAppInfo* info = candidate.info.get();
    if (!isValidID(candidate.id) || candidate.id == settings_.ownID)
        return std::nullopt;
    // At most one folder below "applications": "sub-foo" is listed, "sub-deeper-foo" is not.
    const fs::path folder = candidate.file.parent_path();
    if (!isEntryFolder(folder) && !isEntryFolder(folder.parent_path()))
        return std::nullopt;
    if (g_desktop_app_info_get_is_hidden(info) || g_desktop_app_info_get_nodisplay(info) ||
        !shownOnThisDesktop(candidate))
        return std::nullopt;
    const bool byDBus = g_desktop_app_info_get_boolean(info, "DBusActivatable");
    if (!g_app_info_get_commandline(G_APP_INFO(info)) && !byDBus)
        return std::nullopt;
    const std::string plainName = cutName(takeString(g_desktop_app_info_get_string(info, "Name")));
    if (plainName.empty())
        return std::nullopt;

    // The translations of the user's languages, in order, none for a language without one.
    std::vector<std::optional<std::string>> translated;
    GKeyFile* keys = candidate.keys.get();
    for (const std::string& language : settings_.languages) {
        std::optional<std::string> name;
        if (gchar* locale = g_key_file_get_locale_for_key(keys, kEntryGroup, "Name", language.c_str())) {
            g_free(locale);
            name = cutName(
                takeString(g_key_file_get_locale_string(keys, kEntryGroup, "Name", language.c_str(), nullptr)));
        }
        translated.push_back(std::move(name));
    }
    DirectoryApp app;
    app.app.bundleID = candidate.id;
    app.app.displayName = plainName;
    for (const std::optional<std::string>& name : translated)
        if (name && !name->empty()) {
            app.app.displayName = *name;
            break;
        }
    std::vector<std::string>& others = app.app.otherNames;
    addOtherName(others, app.app.displayName, plainName);
    addOtherName(others, app.app.displayName, candidate.id);
    for (std::size_t index = 0; index < std::min(translated.size(), kLocalizedLanguages); ++index)
        if (translated[index])
            addOtherName(others, app.app.displayName, *translated[index]);

    std::error_code error;
    const fs::path location = fs::weakly_canonical(candidate.file, error);
    app.location = (error ? candidate.file : location).string();
    if (const char* executable = g_app_info_get_executable(G_APP_INFO(info)); executable && *executable)
        app.program = takeString(g_find_program_in_path(executable));
    // The arguments tell apart the apps that one interpreter runs ("python3 /opt/a/a.py").
    if (const char* commandLine = g_app_info_get_commandline(G_APP_INFO(info))) {
        gchar** words = nullptr;
        if (g_shell_parse_argv(commandLine, nullptr, &words, nullptr)) {
            for (gchar** word = words && *words ? words + 1 : words; word && *word; ++word)
                if ((*word)[0] != '%')
                    app.arguments.emplace_back(*word);
            g_strfreev(words);
        }
    }
    app.icon = takeString(g_desktop_app_info_get_string(info, "Icon"));
    if (const char* windowClass = g_desktop_app_info_get_startup_wm_class(info))
        app.windowClass = windowClass;
    if (const char* categories = g_desktop_app_info_get_categories(info)) {
        gchar** names = g_strsplit(categories, ";", -1);
        app.isTerminal = g_strv_contains(names, "TerminalEmulator");
        g_strfreev(names);
    }
    return app;
}

} // namespace skarvo
