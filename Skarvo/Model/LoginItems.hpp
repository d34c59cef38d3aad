// LoginItems.hpp
//
// Whether the application starts when the user logs in.
#pragma once

#include <string_view>

namespace skarvo {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

std::string_view toString(LoginItemStatus status);

class LoginItems {
public:
    virtual ~LoginItems() = default;

    virtual LoginItemStatus status() = 0;
    // Both throw (a std::exception whose what() is the text the panel shows) when they fail.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

} // namespace skarvo
