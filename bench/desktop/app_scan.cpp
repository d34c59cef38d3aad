// app_scan.cpp
//
// bench_app_scan: what the app list's catalogue read costs, over a generated folder of 500
// entries shaped like a desktop's (translated names, keywords, actions) as the user's
// applications folder (XDG_DATA_HOME), and nothing else.
//
// - directory: the app directory's first list (cold: the folders walked, GIO parses every entry,
//   the host's rules filter them) and the lists after it with nothing changed (warm: the cache).
// - getall: g_app_info_get_all alone, first call and later calls, for comparison.
// GIO keeps its own index per process, so each mode runs in a process of its own.
//
//   bench_app_scan directory|getall [rounds]   (default: directory, 200)
#include "HostKit/Xdg/GioThread.hpp"
#include "HostKit/Xdg/AppDirectory.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using namespace skarvo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path generatedHome() {
    const fs::path home = fs::temp_directory_path() / ("skarvo-bench-apps-" + std::to_string(::getpid()));
    const fs::path folder = home / "applications";
    fs::create_directories(folder);
    fs::create_directories(home / "empty");
    for (int index = 0; index < 500; ++index) {
        std::ofstream file(folder / ("org.example.App" + std::to_string(index) + ".desktop"));
        file << "[Desktop Entry]\nType=Application\nName=Example App " << index << "\n";
        for (const char* language : {"de", "fr", "es", "it", "ja", "pt_BR", "ru", "zh_CN"})
            file << "Name[" << language << "]=Example App " << index << " (" << language << ")\n"
                 << "Comment[" << language << "]=Does example things\n";
        file << "Keywords=example;sample;demo;\nExec=true --new-window %U\nIcon=example-app\n"
             << "Categories=Utility;\nStartupWMClass=ExampleApp\n\n[Desktop Action New]\nName=New\nExec=true\n";
    }
    return home;
}

double microsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

template <class Work> void measure(const char* name, int rounds, Work work) {
    Clock::time_point start = Clock::now();
    const std::size_t apps = work();
    const double cold = microsSince(start);
    start = Clock::now();
    for (int round = 0; round < rounds; ++round)
        work();
    const double warm = microsSince(start) / rounds;
    std::printf("%-22s %4zu apps  cold %9.1f us  warm %9.1f us\n", name, apps, cold, warm);
}

} // namespace

int main(int argc, char** argv) {
    const bool getAll = argc > 1 && std::strcmp(argv[1], "getall") == 0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    const fs::path home = generatedHome();
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (home / "empty").c_str(), 1);
    ::setenv("LANGUAGE", "de:fr", 1);
    if (getAll) {
        measure("g_app_info_get_all", rounds, [] {
            GList* all = g_app_info_get_all();
            const std::size_t count = g_list_length(all);
            g_list_free_full(all, g_object_unref);
            return count;
        });
    } else {
        XdgAppDirectory directory(XdgAppDirectory::settingsFromEnvironment("org.skarvo.Skarvo"),
                                  std::make_shared<GioThread>());
        measure("app directory", rounds, [&] { return directory.apps()->size(); });
    }
    fs::remove_all(home);
    return 0;
}
