// PowerSupply.hpp
//
// Where the machine draws its power from, and word when that changes.
#pragma once

#include <functional>

namespace skarvo {

class PowerSupply {
public:
    enum class Source {
        mains,   // plugged in
        battery, // running on a battery or an uninterruptible supply
        unknown, // the system tells nothing; counts as mains
    };
    using Changed = std::function<void()>;

    virtual ~PowerSupply() = default;

    virtual Source providingSource() = 0;
    // Calls `changed` on the owner's thread whenever the source may have changed, until
    // stopWatching(). Answers false when the system offers no such word; the caller then works
    // without it.
    virtual bool watch(Changed changed) = 0;
    virtual void stopWatching() = 0;
};

} // namespace skarvo
