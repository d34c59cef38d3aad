// GioThread.cpp
#include "HostKit/Xdg/GioThread.hpp"

#include <glib.h>

namespace skarvo {

GioThread::GioThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    thread_ = std::thread([this] {
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
}

GioThread::~GioThread() {
    // Quit from within the loop, so a loop that has not begun running yet cannot miss it.
    post([loop = loop_] { g_main_loop_quit(loop); });
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void GioThread::post(std::function<void()> work) {
    if (isCurrent()) {
        work(); // already on the thread: waiting for itself would never end
        return;
    }
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

} // namespace skarvo
