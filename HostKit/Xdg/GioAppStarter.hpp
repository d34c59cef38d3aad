// GioAppStarter.hpp
//
// Starts apps through GIO, as the desktop's launchers do: the entry is read again from its file
// (which must still be one the app directory trusts) and launched with
// g_desktop_app_info_launch_uris_as_manager_with_fds. GIO runs the Exec line without a shell, in
// the entry's Path, in a terminal for Terminal=true, or asks D-Bus to activate a
// DBusActivatable app. The launch context sets GIO_LAUNCHED_DESKTOP_FILE and
// GIO_LAUNCHED_DESKTOP_FILE_PID (so only the started process, not the programs it starts, counts
// as launched from the entry) and a startup-notification ID for entries that want one.
//
// The child gets its own session and an unblocked signal mask, /dev/null as standard input and
// output, and no other descriptor of the host (GLib closes them). GLib's spawn reaps it through
// an intermediate process, so nothing waits on a thread per child. The launch runs on the GIO
// thread.
//
// The entry must still be a regular file the directory would read. A D-Bus activation is
// refused when the session has no bus (GIO would start one of its own), and its answer is
// awaited for up to kActivationAnswer: an app the bus cannot start is a failed start.
#pragma once

#include "HostKit/Platform/ProcessStarter.hpp"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace skarvo {

class GioThread;

class GioAppStarter final : public ProcessStarter {
public:
    static constexpr std::chrono::seconds kActivationAnswer{2};

    GioAppStarter(std::shared_ptr<GioThread> gio, uid_t user);

    std::optional<std::int32_t> start(const DirectoryApp& app) override;

private:
    std::shared_ptr<GioThread> gio_;
    const uid_t user_;
    std::atomic<std::uint64_t> launches_{0};
};

} // namespace skarvo
