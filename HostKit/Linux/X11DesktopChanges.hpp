// X11DesktopChanges.hpp
//
// Desktop switches on X11: the window manager sets _NET_CURRENT_DESKTOP on the root window, so a
// PropertyNotify of that property stands for "the user went to another desktop". One watcher
// thread with a display connection of its own runs from the first observation until the object
// goes; it waits in poll() on the connection and an eventfd that stops it. Callbacks run on that thread, under the lock that
// guards the observers, so none runs after its observation was destroyed.
#pragma once

#include "HostKit/Linux/FileDescriptor.hpp"
#include "HostKit/Platform/DesktopChanges.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace skarvo {

class X11DesktopChanges final : public DesktopChanges, public std::enable_shared_from_this<X11DesktopChanges> {
public:
    // `displayName` as given to XOpenDisplay; empty means DISPLAY.
    static std::shared_ptr<X11DesktopChanges> make(std::string displayName = {});
    ~X11DesktopChanges() override;

    // Without a display, the observation never calls.
    std::unique_ptr<Observation> observe(std::function<void()> changed) override;

private:
    explicit X11DesktopChanges(std::string displayName) : displayName_(std::move(displayName)) {}
    void forget(std::uint64_t id);
    void startLocked();
    void stopLocked(std::unique_lock<std::mutex>& held);
    void watch(int stop);
    void notify();

    std::string displayName_;
    std::mutex lock_;
    std::map<std::uint64_t, std::function<void()>> observers_;
    std::uint64_t nextID_ = 1;
    std::thread watcher_;
    FileDescriptor stop_;
};

} // namespace skarvo
