// ListenLimits.hpp
//
// How fast a phone may send listen requests. Each request may start a capture and an encoder
// on the Host, so a flood is cut off; a person toggling the switch never notices the limit.
#pragma once

namespace skarvo {

struct ListenLimits {
    ListenLimits() = delete;

    static constexpr double perSecond = 2.0; // requests per second, sustained
    static constexpr double burst = 4.0;     // requests that may come back to back
};

} // namespace skarvo
