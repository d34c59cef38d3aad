// PathMonitor.hpp
//
// Watches the machine's network path: whether it can reach a network at all and over which
// interfaces. The server restarts its listener when the path comes back or moves to other
// interfaces, and re-checks the addresses it offers phones after every report.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace skarvo {

struct NetworkPath {
    enum class Status {
        Satisfied,   // at least one interface other than loopback is up with an address
        Unsatisfied, // no such interface: only loopback, or nothing
    };

    Status status = Status::Unsatisfied;
    std::vector<std::string> interfaceNames; // interfaces that are up with an address, sorted

    bool operator==(const NetworkPath&) const = default;
};

class PathMonitor {
public:
    using UpdateHandler = std::function<void(const NetworkPath&)>;

    virtual ~PathMonitor() = default;

    // Starts watching. The first report is the current path; later ones follow every change of
    // interfaces or addresses, even when the summary stays the same (the addresses behind it may
    // have changed). Reports run on the engine's executor. Starting a started monitor restarts it.
    virtual void start(UpdateHandler onUpdate) = 0;

    // Stops watching. Once this returns no report is delivered. A cancelled monitor can be
    // started again.
    virtual void cancel() = 0;
};

} // namespace skarvo
