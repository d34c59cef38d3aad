// GioAppStarter.cpp
#include "HostKit/Xdg/GioAppStarter.hpp"

#include "HostKit/System/FileDescriptor.hpp"
#include "HostKit/Xdg/GioThread.hpp"
#include "HostKit/System/SessionBusAddress.hpp"
#include "HostKit/Xdg/AppDirectory.hpp"
#include "HostKit/Platform/PlatformError.hpp"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <future>

namespace skarvo {
namespace {

// In the child, between fork and exec: only async-signal-safe calls.
void detachChild(gpointer) {
    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
}

void notePID(GDesktopAppInfo*, GPid pid, gpointer data) { *static_cast<std::optional<std::int32_t>*>(data) = pid; }

// What an activation over D-Bus ended in: empty when the app took it, else GIO's reason.
using Activation = std::promise<std::string>;

void activated(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<std::shared_ptr<Activation>> activation(static_cast<std::shared_ptr<Activation>*>(data));
    GError* error = nullptr;
    if (g_app_info_launch_uris_finish(G_APP_INFO(source), result, &error)) {
        (*activation)->set_value({});
        return;
    }
    (*activation)->set_value(error ? error->message : "unknown reason");
    if (error)
        g_error_free(error);
}

} // namespace

GioAppStarter::GioAppStarter(std::shared_ptr<GioThread> gio, uid_t user) : gio_(std::move(gio)), user_(user) {}

std::optional<std::int32_t> GioAppStarter::start(const DirectoryApp& app) {
    if (!XdgAppDirectory::isTrusted(app.location, user_))
        throw PlatformError::unavailable("entry " + app.location + " of " + app.app.bundleID +
                                         " is no longer owned by the user or root alone");
    // GIO reads the entry again by its path: it must still be a regular file GIO's read cannot
    // wait on (a named pipe put there since the listing would hold the launches).
    if (!XdgAppDirectory::readEntryFile(app.location))
        throw PlatformError::unavailable("entry " + app.location + " of " + app.app.bundleID +
                                         " is no longer a regular file of at most " +
                                         std::to_string(XdgAppDirectory::kMaxEntryBytes) + " bytes");
    const bool hasBus = !SessionBusAddress::reachable().empty();
    const std::uint64_t launch = ++launches_;
    auto activation = std::make_shared<Activation>();
    std::future<std::string> activationEnd = activation->get_future();
    const std::optional<std::optional<std::int32_t>> started = gio_->run([&]() -> std::optional<std::optional<std::int32_t>> {
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(app.location.c_str());
        if (!info)
            throw PlatformError::unavailable("entry " + app.location + " of " + app.app.bundleID +
                                             " cannot be read or its program is missing");
        const bool byDBus = g_desktop_app_info_get_boolean(info, "DBusActivatable");
        if (byDBus && !hasBus) {
            g_object_unref(info);
            throw PlatformError::unavailable(app.app.bundleID + " is started over D-Bus, and the session has no bus");
        }
        if (byDBus) {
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
            g_app_launch_context_unsetenv(context, "DESKTOP_STARTUP_ID");
        }
        // The host's own refusal of a bus is not the app's: it finds its session as it would.
        if (SessionBusAddress::isDisabled())
            g_app_launch_context_unsetenv(context, "DBUS_SESSION_BUS_ADDRESS");
        if (byDBus) {
            // Asked for with an answer, so an app the bus cannot start is known as soon as GIO
            // knows it.
            g_app_info_launch_uris_async(G_APP_INFO(info), nullptr, context, nullptr, activated,
                                         new std::shared_ptr<Activation>(activation));
            g_object_unref(context);
            g_object_unref(info);
            return std::nullopt;
        }
        FileDescriptor input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        FileDescriptor output(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        std::optional<std::int32_t> pid;
        GError* error = nullptr;
        const gboolean launched = g_desktop_app_info_launch_uris_as_manager_with_fds(
            info, nullptr, context, G_SPAWN_SEARCH_PATH, detachChild, nullptr, notePID, &pid, input.get(),
            output.get(), output.get(), &error);
        g_object_unref(context);
        g_object_unref(info);
        if (!launched) {
            const std::string reason = error ? error->message : "unknown reason";
            if (error)
                g_error_free(error);
            throw PlatformError::unavailable("starting " + app.app.bundleID + " from " + app.location + ": " + reason);
        }
        return pid;
    });
    if (started)
        return *started;
    // The bus answers at once for an app it cannot start; one it starts answers when it is up,
    // which the launcher then sees as its window.
    if (activationEnd.wait_for(kActivationAnswer) == std::future_status::ready)
        if (const std::string reason = activationEnd.get(); !reason.empty())
            throw PlatformError::unavailable("activating " + app.app.bundleID + " over D-Bus: " + reason);
    return std::nullopt;
}

} // namespace skarvo
