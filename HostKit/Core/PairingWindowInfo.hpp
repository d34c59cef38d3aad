// PairingWindowInfo.hpp
//
// The open pairing window as the application shows it: the invitation URL for the QR code and
// the moment the window closes, for the countdown. The URL carries the pairing secret: show it,
// never log it.
#pragma once

#include "StreamCore/Common/Date.hpp"

#include <string>

namespace skarvo {

struct PairingWindowInfo {
    std::string url;
    Date expiresAt; // the moment the window was opened plus 120 seconds

    bool operator==(const PairingWindowInfo&) const = default;
};

} // namespace skarvo
