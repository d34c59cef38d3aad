// AppIdentity.hpp
//
// Which app a process belongs to, for the windows the desktop lists: the app's identifier as
// the app directory knows it (empty when no listed app claims the process) and the name to
// show. Called on every window listing, from several threads at once; implementations keep
// their look-ups cheap.
#pragma once

#include <cstdint>
#include <string>

namespace skarvo {

struct AppIdentity {
    std::string bundleID; // empty when no listed app claims the process
    std::string name;     // the app's name; the window class when no app claims it

    bool operator==(const AppIdentity&) const = default;
};

class AppIdentityResolver {
public:
    virtual ~AppIdentityResolver() = default;
    // `windowClass` is what the window says of its application (may be empty, for a process
    // looked up without a window).
    virtual AppIdentity identify(std::int32_t pid, const std::string& windowClass) = 0;
};

} // namespace skarvo
