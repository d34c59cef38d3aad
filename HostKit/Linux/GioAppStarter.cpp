// GioAppStarter.cpp
#include "HostKit/Linux/GioAppStarter.hpp"

#include "HostKit/Linux/FileDescriptor.hpp"
#include "HostKit/Linux/GioThread.hpp"
#include "HostKit/Linux/XdgAppDirectory.hpp"
#include "HostKit/Platform/PlatformError.hpp"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace skarvo {
namespace {

// In the child, between fork and exec: only async-signal-safe calls.
void detachChild(gpointer) {
    ::setsid();
    // The signal mask survives exec, so without this the app would start with whatever signals the
    // launching thread had blocked.
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
}

// GIO calls this with the new process's id; data is the optional that start returns. If it is not
// called, start returns no id.
void notePID(GDesktopAppInfo*, GPid pid, gpointer data) { *static_cast<std::optional<std::int32_t>*>(data) = pid; }

} // namespace

GioAppStarter::GioAppStarter(std::shared_ptr<GioThread> gio, uid_t user) : gio_(std::move(gio)), user_(user) {}

// The entry's ownership is checked again at every start, before GIO reads the file, because it may
// have changed since the app was listed. Every failure is thrown as a PlatformError naming the app
// and its entry.
std::optional<std::int32_t> GioAppStarter::start(const DirectoryApp& app) {
    if (!XdgAppDirectory::isTrusted(app.location, user_))
        throw PlatformError::unavailable("entry " + app.location + " of " + app.app.bundleID +
                                         " is no longer owned by the user or root alone");
    // Numbers the launches so that startup ids differ within this process; the process id in them
    // separates one host from another. Launch 3 of process 4120 gets "skarvo-4120-3".
    const std::uint64_t launch = ++launches_;
    return gio_->run([&]() -> std::optional<std::int32_t> {
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(app.location.c_str());
        if (!info)
            throw PlatformError::unavailable("entry " + app.location + " of " + app.app.bundleID +
                                             " cannot be read or its program is missing");
        if (g_desktop_app_info_get_boolean(info, "DBusActivatable")) {
            // GIO activates the app over the session bus, whose shared connection would end the
            // whole process when the bus goes away.
            if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
                g_dbus_connection_set_exit_on_close(bus, FALSE);
                g_object_unref(bus);
            }
        }
        GAppLaunchContext* context = g_app_launch_context_new();
        if (g_desktop_app_info_get_boolean(info, "StartupNotify")) {
            const std::string id = "skarvo-" + std::to_string(::getpid()) + "-" + std::to_string(launch);
            g_app_launch_context_setenv(context, "DESKTOP_STARTUP_ID", id.c_str());
        } else {
            // An id the host itself inherited must not reach an app that does not announce its
            // startup.
            g_app_launch_context_unsetenv(context, "DESKTOP_STARTUP_ID");
        }
        // The app reads end of file from its input, and its output and errors are discarded.
        // Close-on-exec keeps these two extra descriptors out of the app.
        FileDescriptor input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        FileDescriptor output(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        std::optional<std::int32_t> pid;
        GError* error = nullptr;
        const gboolean launched = g_desktop_app_info_launch_uris_as_manager_with_fds(
            info, nullptr, context, G_SPAWN_SEARCH_PATH, detachChild, nullptr, notePID, &pid, input.get(),
            output.get(), output.get(), &error);
        // Both are released before the result is looked at, so the throw below leaks neither.
        g_object_unref(context);
        g_object_unref(info);
        if (!launched) {
            // Copied before the error is freed, since the message belongs to it.
            const std::string reason = error ? error->message : "unknown reason";
            if (error)
                g_error_free(error);
            throw PlatformError::unavailable("starting " + app.app.bundleID + " from " + app.location + ": " + reason);
        }
        return pid;
    });
}

} // namespace skarvo
