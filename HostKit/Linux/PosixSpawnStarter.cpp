// PosixSpawnStarter.cpp
#include "HostKit/Linux/PosixSpawnStarter.hpp"

#include "HostKit/Platform/PlatformError.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <thread>

// Launches a program detached from the host and returns its process id. start checks the
// arguments, prepares signals and descriptors in a SpawnSetup, and has environmentWith and
// pointers build the arrays that posix_spawnp takes. Once the child exists, a detached thread
// waits for it; nothing is kept in the starter itself.
extern char** environ;

namespace skarvo {
namespace {

// posix_spawn's attribute and file-action objects, destroyed whatever happens.
struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The host's environment with the added variables in place of any of the same name.
std::vector<std::string> environmentWith(const ProcessStarter::Environment& added) {
    std::set<std::string> replaced;
    for (const auto& [name, value] : added)
        replaced.insert(name);
    std::vector<std::string> variables;
    // Compares by the text before '='. With PATH=/bin in the host and PATH=/opt added, the first
    // is left out and the second appended below, so the child sees one PATH.
    for (char** variable = environ; variable && *variable; ++variable) {
        const std::string text(*variable);
        if (!replaced.contains(text.substr(0, text.find('='))))
            variables.push_back(text);
    }
    for (const auto& [name, value] : added)
        variables.push_back(name + "=" + value);
    return variables;
}

// The pointers lead into `texts`, which must stay alive and unchanged while they are used. The
// closing null is how the exec family finds the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

std::int32_t PosixSpawnStarter::start(const std::vector<std::string>& arguments, const Environment& added) {
    if (arguments.empty() || arguments.front().empty())
        throw PlatformError::unavailable("no program to start");
    SpawnSetup setup;
    // The mask and default set given below take effect only because their flags are set here.
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&setup.attributes, &signals); // the host's blocked signals stay with the host
    sigfillset(&signals);
    // A signal the host ignores would stay ignored across exec, so the dispositions are put back
    // to default.
    posix_spawnattr_setsigdefault(&setup.attributes, &signals);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // File actions run in the order they were added: 0 to 2 are opened first, then everything from
    // 3 up is closed.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    std::vector<std::string> argumentTexts = arguments;
    std::vector<std::string> environmentTexts = environmentWith(added);
    const std::vector<char*> argv = pointers(argumentTexts);
    const std::vector<char*> envp = pointers(environmentTexts);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself and does not report through errno.
    if (const int error = posix_spawnp(&pid, argv.front(), &setup.actions, &setup.attributes, argv.data(), envp.data());
        error != 0)
        throw PlatformError::systemCall("starting " + arguments.front(), error);
    // The pid is captured by value because start returns long before the child ends.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return static_cast<std::int32_t>(pid);
}

} // namespace skarvo
