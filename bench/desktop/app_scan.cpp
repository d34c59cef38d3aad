// app_scan.cpp
//
// bench_app_scan: what the app list's directory walk costs.
//
// - Cold: a fresh directory walks every desktop entry (list, read, parse, Exec split) of
//   /usr/share/applications and of a generated folder of 500 entries shaped like a desktop's
//   (translated names, keywords, actions).
// - Cached: the same directory asked again with nothing changed: only the folders' times are
//   read. The ratio cold / cached is what the cache saves per app-list request.
//
//   bench_app_scan [rounds]   (default 200)
#include "HostKit/Linux/XdgAppDirectory.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace skarvo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path generatedFolder() {
    const fs::path folder = fs::temp_directory_path() / ("skarvo-bench-apps-" + std::to_string(::getpid())) / "applications";
    fs::create_directories(folder);
    for (int index = 0; index < 500; ++index) {
        std::ofstream file(folder / ("org.example.App" + std::to_string(index) + ".desktop"));
        file << "[Desktop Entry]\nType=Application\nName=Example App " << index << "\n";
        for (const char* language : {"de", "fr", "es", "it", "ja", "pt_BR", "ru", "zh_CN"})
            file << "Name[" << language << "]=Example App " << index << " (" << language << ")\n"
                 << "Comment[" << language << "]=Does example things\n";
        file << "Keywords=example;sample;demo;\nExec=example-app --new-window %U\nIcon=example-app\n"
             << "Categories=Utility;\nStartupWMClass=ExampleApp\n\n[Desktop Action New]\nName=New\nExec=example-app\n";
    }
    return folder;
}

XdgAppDirectory::Settings settings(std::vector<fs::path> roots) {
    XdgAppDirectory::Settings settings;
    settings.roots = std::move(roots);
    settings.languages = {"de_DE.UTF-8"};
    settings.path = {"/usr/bin", "/bin"};
    return settings;
}

// Microseconds per call of `work`, over `rounds` calls.
template <class Work> double microsPerCall(int rounds, Work work) {
    const Clock::time_point start = Clock::now();
    std::size_t apps = 0;
    for (int round = 0; round < rounds; ++round)
        apps += work();
    const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
    if (apps == 0)
        std::fprintf(stderr, "(no apps found)\n");
    return micros;
}

void measure(const char* name, const std::vector<fs::path>& roots, int rounds) {
    const double cold = microsPerCall(rounds, [&] { return XdgAppDirectory(settings(roots)).apps()->size(); });
    XdgAppDirectory cached(settings(roots));
    const std::size_t apps = cached.apps()->size();
    const double warm = microsPerCall(rounds * 10, [&] { return cached.apps()->size(); });
    std::printf("%-28s %4zu apps  cold %9.1f us  cached %7.1f us  cold/cached %6.1f x  (walks %llu)\n", name, apps, cold,
                warm, cold / warm, static_cast<unsigned long long>(cached.walks()));
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    measure("/usr/share/applications", {"/usr/share/applications"}, rounds);
    const fs::path generated = generatedFolder();
    measure("500 generated entries", {generated}, std::max(1, rounds / 10));
    fs::remove_all(generated.parent_path());
    return 0;
}
