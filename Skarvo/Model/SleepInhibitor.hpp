// SleepInhibitor.hpp
//
// A hold that keeps the machine from sleeping (and the screen saver from starting) on its own.
#pragma once

#include <memory>
#include <string_view>

namespace skarvo {

class SleepInhibitor {
public:
    // Held while it lives; letting it go releases it.
    class Hold {
    public:
        virtual ~Hold() = default;
    };

    virtual ~SleepInhibitor() = default;

    // Takes a hold the system lists under `reason`; nothing when the system refuses or offers
    // no way to hold.
    virtual std::unique_ptr<Hold> acquire(std::string_view reason) = 0;
};

} // namespace skarvo
