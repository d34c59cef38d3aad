// XdgAppDirectory.cpp
#include "HostKit/Linux/XdgAppDirectory.hpp"

#include "HostKit/Linux/GioThread.hpp"
#include "HostKit/Linux/XdgBaseDirectories.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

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

std::vector<fs::directory_entry> sortedListing(const fs::path& directory) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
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
                                 self->watchFolders();
                             self->changed();
                         }),
                         this);
        monitors_.emplace(path, monitor);
    }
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
    for (const fs::path& root : roots_) {
        folders.push_back({root, ""});
        for (const fs::directory_entry& entry : sortedListing(root)) {
            std::error_code error;
            if (!startsWithDot(entry.path()) && entry.is_directory(error))
                folders.push_back({entry.path(), entry.path().filename().string() + "-"});
        }
    }
    return folders;
}

std::vector<XdgAppDirectory::Candidate> XdgAppDirectory::walk(const std::vector<Folder>& folders) const {
    std::vector<Candidate> candidates;
    std::set<std::string, std::less<>> claimed;
    for (const Folder& folder : folders)
        for (const fs::directory_entry& file : sortedListing(folder.path)) {
            const std::string name = file.path().filename().string();
            if (startsWithDot(file.path()) || !name.ends_with(kEntrySuffix) || name.size() == kEntrySuffix.size())
                continue;
            std::string id = folder.prefix + name.substr(0, name.size() - kEntrySuffix.size());
            // The first file of an ID hides the later ones, also when it cannot be read.
            if (!claimed.insert(id).second)
                continue;
            // Read once: GIO's entry is made from the keys, which also give the names in every
            // language the user reads.
            KeyFile keys(g_key_file_new());
            if (!g_key_file_load_from_file(keys.get(), file.path().c_str(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr))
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
    if (!isTrusted(candidate.file, settings_.user))
        return std::nullopt;
    const std::string plainName = takeString(g_desktop_app_info_get_string(info, "Name"));
    if (plainName.empty())
        return std::nullopt;

    // The translations of the user's languages, in order, none for a language without one.
    std::vector<std::optional<std::string>> translated;
    GKeyFile* keys = candidate.keys.get();
    for (const std::string& language : settings_.languages) {
        std::optional<std::string> name;
        if (gchar* locale = g_key_file_get_locale_for_key(keys, kEntryGroup, "Name", language.c_str())) {
            g_free(locale);
            name = takeString(g_key_file_get_locale_string(keys, kEntryGroup, "Name", language.c_str(), nullptr));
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
