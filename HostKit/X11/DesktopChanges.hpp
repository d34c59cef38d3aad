// DesktopChanges.hpp
//
// Desktop switches on X11: the window manager sets _NET_CURRENT_DESKTOP on the root window, so a
// PropertyNotify of that property stands for "the user went to another desktop". A worker thread
// with a display connection of its own watches from the first observation until the object goes;
// it waits on the connection through its io_context, so stopping the worker abandons the wait.
// Callbacks run on that worker, under the lock that guards the observers, so none runs after its
// observation was destroyed.
#pragma once

#include "HostKit/Executors/WorkerThread.hpp"
#include "HostKit/Platform/DesktopChanges.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace skarvo {

class X11DesktopChanges final : public DesktopChanges, public std::enable_shared_from_this<X11DesktopChanges> {
public:
    // `displayName` as given to XOpenDisplay; empty means DISPLAY.
    static std::shared_ptr<X11DesktopChanges> make(std::string displayName = {});
    ~X11DesktopChanges() override;

    // Without a display, the observation never calls.
    std::unique_ptr<Observation> observe(std::function<void()> changed) override;

private:
    struct Watch;

    explicit X11DesktopChanges(std::string displayName) : displayName_(std::move(displayName)) {}
    void forget(std::uint64_t id);
    void waitForEvents(Watch* watch);
    void notify();

    std::string displayName_;
    std::mutex lock_;
    std::map<std::uint64_t, std::function<void()>> observers_;
    std::uint64_t nextID_ = 1;
    std::unique_ptr<WorkerThread> worker_;
    std::shared_ptr<Watch> watch_; // touched on the worker only, once started
};

} // namespace skarvo
