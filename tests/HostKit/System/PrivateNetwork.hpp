// PrivateNetwork.hpp
//
// A network namespace of the test's own, so links can be added and removed without touching
// the machine's network. Not available when namespaces cannot be made here (needs root and
// iproute2).
#pragma once

#include "Support/PlatformTestSupport.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace skarvo::test {

class PrivateNetwork {
public:
    explicit PrivateNetwork(const std::string& prefix = "skarvo-path-")
        : name_(prefix + std::to_string(::getpid())) {
        test::succeeds({"ip", "netns", "del", name_});
        created_ = test::succeeds({"ip", "netns", "add", name_});
    }
    ~PrivateNetwork() {
        if (created_)
            test::succeeds({"ip", "netns", "del", name_});
    }
    PrivateNetwork(const PrivateNetwork&) = delete;
    PrivateNetwork& operator=(const PrivateNetwork&) = delete;

    bool isAvailable() const { return created_; }

    bool run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"ip", "-n", name_});
        return test::succeeds(arguments);
    }

    // Runs `work` on this thread inside the namespace, then returns to the original one.
    // Threads that `work` starts stay in the namespace.
    bool enter(const std::function<void()>& work) {
        const int original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int target = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
        bool entered = original >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        if (entered) {
            work();
            entered = ::setns(original, CLONE_NEWNET) == 0;
        }
        if (original >= 0)
            ::close(original);
        if (target >= 0)
            ::close(target);
        return entered;
    }

private:
    std::string name_;
    bool created_ = false;
};

} // namespace skarvo::test
