// HostClipboard.hpp
//
// The desktop clipboard the host shares, as far as the session reads it: its change count,
// which moves at every copy, and whether it is the user's general clipboard.
#pragma once

#include <cstdint>

namespace skarvo {

class HostClipboard {
public:
    virtual ~HostClipboard() = default;
    virtual std::int64_t changeCount() const = 0;
    virtual bool isGeneral() const = 0;
};

} // namespace skarvo
