// AtspiThread.cpp
#include "HostKit/Linux/AtspiThread.hpp"

#include <atspi/atspi.h>
#include <cstdlib>
#include <dbus/dbus.h>
#include <sys/resource.h>
#include <unistd.h>

namespace skarvo {
namespace {

constexpr int kNice = 10;

gboolean runPosted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void freePosted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

} // namespace

std::shared_ptr<AtspiThread> AtspiThread::shared() {
    // Never destroyed: closing the library from a static destructor, after the application's own
    // D-Bus connections are gone, aborts the process inside libdbus. The thread ends with it.
    static AtspiThread* const thread = new AtspiThread;
    return std::shared_ptr<AtspiThread>(std::shared_ptr<AtspiThread>{}, thread);
}

AtspiThread::AtspiThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    thread_ = std::thread([this] {
        // Reading menus is background work: on a busy machine the sessions' strands go first.
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNice);
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
}

AtspiThread::~AtspiThread() {
    post([this] {
        if (connected_ == 1)
            atspi_exit();
        g_main_loop_quit(loop_);
    });
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void AtspiThread::post(std::function<void()> work) {
    g_main_context_invoke_full(context_, G_PRIORITY_DEFAULT, runPosted, new std::function<void()>(std::move(work)),
                               freePosted);
}

bool AtspiThread::connect() {
    if (connected_ >= 0)
        return connected_ == 1;
    // Without a session bus libdbus would launch one of its own to look for the accessibility
    // bus, and the library, given no bus, aborts the process inside libdbus when it sets up its
    // main context. So: a session bus first, then the accessibility bus, then the library.
    const char* sessionBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    DBusConnection* bus = sessionBus != nullptr && *sessionBus != '\0' ? atspi_get_a11y_bus() : nullptr;
    if (bus == nullptr) {
        connected_ = 0;
        return false;
    }
    // The library's connections are watched from this thread's context from the start, so the
    // application's own main loop never dispatches them.
    atspi_set_main_context(context_);
    if (atspi_init() != 0) {
        connected_ = 0;
        return false;
    }
    // The accessibility bus going away must not end the host.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    atspi_set_timeout(static_cast<int>(kCallTimeout.count()), static_cast<int>(kCallTimeout.count()));
    connected_ = 1;
    return true;
}

} // namespace skarvo
