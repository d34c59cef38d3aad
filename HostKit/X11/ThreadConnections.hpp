// ThreadConnections.hpp
//
// One X connection per calling thread, opened on first use and kept until the object goes, for
// backends that any thread may call (the task pool, the fit worker, the server at stop): a
// Display is never shared between threads.
#pragma once

#include "HostKit/X11/Connection.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace skarvo {

class X11ThreadConnections {
public:
    // `displayName` as given to XOpenDisplay; empty means the DISPLAY environment variable.
    explicit X11ThreadConnections(std::string displayName) : displayName_(std::move(displayName)) {}

    // The calling thread's connection; null when the server does not answer. One that broke is
    // closed and another opened in its place.
    X11Connection* current();

private:
    std::string displayName_;
    std::mutex lock_;
    std::map<std::thread::id, std::unique_ptr<X11Connection>> connections_;
    std::vector<std::unique_ptr<X11Connection>> retired_; // broken ones, replaced

};

} // namespace skarvo
