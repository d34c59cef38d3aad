// XdgAppDirectory.cpp
#include "HostKit/Linux/XdgAppDirectory.hpp"

#include "HostKit/Linux/XdgBaseDirectories.hpp"
#include "StreamCore/Overview/DesktopEntry.hpp"
#include "StreamCore/Overview/ExecLine.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace skarvo {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSuffix = ".desktop";
// Desktop entries are a few kilobytes; a bigger file is not one, and is not read whole.
constexpr std::uintmax_t kMaxEntryBytes = 1 << 20;

// The directory's entries in name order (the file system's own order changes between copies of
// the same directory); nothing when it cannot be listed.
std::vector<fs::directory_entry> listed(const fs::path& directory) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
        entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    return entries;
}

bool isHidden(const fs::path& path) { return path.filename().string().starts_with('.'); }

std::optional<std::string> contents(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error) || fs::file_size(file, error) > kMaxEntryBytes || error)
        return std::nullopt;
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

void addName(std::vector<std::string>& names, const std::string& displayName, const std::string& name) {
    if (name.empty() || name == displayName || std::find(names.begin(), names.end(), name) != names.end())
        return;
    names.push_back(name);
}

} // namespace

XdgAppDirectory::Settings XdgAppDirectory::settingsFromEnvironment(std::string ownID) {
    Settings settings;
    if (const fs::path dataHome = XdgBaseDirectories::dataHome(); !dataHome.empty())
        settings.roots.push_back(dataHome / "applications");
    for (const fs::path& dir : XdgBaseDirectories::dataDirs())
        settings.roots.push_back(dir / "applications");
    settings.desktops = XdgBaseDirectories::pieces("XDG_CURRENT_DESKTOP");
    // LANGUAGE lists the user's languages in order; the locale variables name one.
    std::vector<std::string> languages = XdgBaseDirectories::pieces("LANGUAGE");
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const std::string locale = XdgBaseDirectories::variable(variable); !locale.empty()) {
            languages.push_back(locale);
            break;
        }
    for (const std::string& language : languages)
        if (!DesktopEntry::localeVariants(language).empty() &&
            std::find(settings.languages.begin(), settings.languages.end(), language) == settings.languages.end())
            settings.languages.push_back(language);
    for (const std::string& dir : XdgBaseDirectories::pieces("PATH"))
        settings.path.emplace_back(dir);
    settings.ownID = std::move(ownID);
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

XdgAppDirectory::XdgAppDirectory(Settings settings) : settings_(std::move(settings)) {}

std::vector<XdgAppDirectory::Folder> XdgAppDirectory::folders() const {
    std::vector<Folder> folders;
    for (const fs::path& root : settings_.roots) {
        folders.push_back({root, ""});
        for (const fs::directory_entry& entry : listed(root)) {
            std::error_code error;
            if (!isHidden(entry.path()) && entry.is_directory(error))
                folders.push_back({entry.path(), entry.path().filename().string() + "-"});
        }
    }
    return folders;
}

std::shared_ptr<const AppDirectory::Apps> XdgAppDirectory::apps() {
    const auto stampsOf = [](const std::vector<fs::path>& paths) {
        Stamps stamps;
        for (const fs::path& path : paths) {
            std::error_code error;
            const fs::file_time_type time = fs::last_write_time(path, error);
            if (!error)
                stamps.emplace(path, time);
        }
        return stamps;
    };
    // A subfolder that comes or goes changes its root's time, so while the roots keep theirs the
    // folder list is the cached one and only the folders' times are read.
    const Stamps rootStamps = stampsOf(settings_.roots);
    std::optional<std::vector<Folder>> folders;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (cached_ && cached_->rootStamps == rootStamps)
            folders = cached_->folders;
    }
    if (!folders)
        folders = this->folders();
    std::vector<fs::path> paths;
    for (const Folder& folder : *folders)
        paths.push_back(folder.path);
    Stamps stamps = stampsOf(paths);
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (cached_ && cached_->stamps == stamps)
            return cached_->apps;
    }
    auto apps = std::make_shared<const Apps>(walk(*folders));
    ++walks_;
    std::lock_guard<std::mutex> guard(lock_);
    cached_ = Walk{std::move(stamps), rootStamps, std::move(*folders), apps};
    return apps;
}

AppDirectory::Apps XdgAppDirectory::walk(const std::vector<Folder>& folders) const {
    Apps apps;
    std::set<std::string, std::less<>> claimed;
    for (const Folder& folder : folders) {
        for (const fs::directory_entry& file : listed(folder.path)) {
            const std::string name = file.path().filename().string();
            if (isHidden(file.path()) || !name.ends_with(kSuffix) || name.size() == kSuffix.size())
                continue;
            const std::string id = folder.prefix + name.substr(0, name.size() - kSuffix.size());
            if (!isValidID(id) || claimed.contains(id))
                continue;
            if (apps.size() >= kMaxApps)
                return apps;
            bool claims = false;
            std::optional<DirectoryApp> app = read(file.path(), id, claims);
            if (claims)
                claimed.insert(id);
            if (app && id != settings_.ownID)
                apps.emplace(id, std::move(*app));
        }
    }
    return apps;
}

bool XdgAppDirectory::shownOnThisDesktop(const DesktopEntry& entry) const {
    const auto current = [&](const std::vector<std::string>& names) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            return std::find(settings_.desktops.begin(), settings_.desktops.end(), name) != settings_.desktops.end();
        });
    };
    const std::vector<std::string> only = entry.list("OnlyShowIn");
    if (!only.empty() && !current(only))
        return false;
    return !current(entry.list("NotShowIn"));
}

bool XdgAppDirectory::hasProgram(const std::string& program) const {
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0;
    return std::any_of(settings_.path.begin(), settings_.path.end(), [&](const fs::path& dir) {
        return ::access((dir / program).c_str(), X_OK) == 0;
    });
}

std::optional<DirectoryApp> XdgAppDirectory::read(const fs::path& file, const std::string& id, bool& claims) const {
    claims = false;
    const std::optional<std::string> text = contents(file);
    if (!text)
        return std::nullopt;
    const std::optional<DesktopEntry> entry = DesktopEntry::parse(*text);
    if (!entry)
        return std::nullopt;
    claims = true;
    if (entry->string("Type") != "Application" || entry->flag("NoDisplay") || entry->flag("Hidden") ||
        !shownOnThisDesktop(*entry))
        return std::nullopt;
    if (const std::optional<std::string> tryExec = entry->string("TryExec"); tryExec && !hasProgram(*tryExec))
        return std::nullopt;
    const std::optional<std::string> plainName = entry->string("Name");
    if (!plainName || plainName->empty())
        return std::nullopt;
    std::vector<std::string> locales;
    if (!settings_.languages.empty())
        locales = DesktopEntry::localeVariants(settings_.languages.front());
    DirectoryApp app;
    app.app.bundleID = id;
    app.app.displayName = entry->localized("Name", locales).value_or(*plainName);
    std::error_code error;
    const fs::path location = fs::weakly_canonical(file, error);
    app.location = (error ? file : location).string();
    app.icon = entry->string("Icon").value_or("");
    app.windowClass = entry->string("StartupWMClass").value_or("");
    const std::optional<std::string> exec = entry->string("Exec");
    if (!exec)
        return std::nullopt;
    std::optional<std::vector<std::string>> arguments =
        execArguments(*exec, ExecFields{app.icon, app.app.displayName, app.location});
    if (!arguments)
        return std::nullopt;
    app.arguments = std::move(*arguments);
    // Other names: the plain name, the file's ID, then the name in each of the user's languages
    // that the entry translates.
    std::vector<std::string>& others = app.app.otherNames;
    addName(others, app.app.displayName, *plainName);
    addName(others, app.app.displayName, id);
    const std::size_t languages = std::min(settings_.languages.size(), kLocalizedLanguages);
    for (std::size_t index = 0; index < languages; ++index) {
        const std::optional<std::string> localized =
            entry->localized("Name", DesktopEntry::localeVariants(settings_.languages[index]));
        if (localized && localized != plainName)
            addName(others, app.app.displayName, *localized);
    }
    return app;
}

} // namespace skarvo
