// FakePathMonitor.hpp
//
// A path monitor driven by the test: `report` delivers a path synchronously while started.
#pragma once

#include "HostKit/Platform/PathMonitor.hpp"

#include <utility>

namespace skarvo {

struct FakePathMonitor final : PathMonitor {
    int starts = 0;
    int cancels = 0;
    UpdateHandler onUpdate;

    void start(UpdateHandler handler) override {
        ++starts;
        onUpdate = std::move(handler);
    }

    void cancel() override {
        ++cancels;
        onUpdate = nullptr;
    }

    bool isStarted() const { return static_cast<bool>(onUpdate); }

    void report(const NetworkPath& path) {
        if (onUpdate)
            onUpdate(path);
    }

    static NetworkPath path(NetworkPath::Status status, std::vector<std::string> names) {
        return NetworkPath{status, std::move(names)};
    }
};

} // namespace skarvo
