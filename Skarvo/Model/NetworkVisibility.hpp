// NetworkVisibility.hpp
//
// Whether phones on the local network can find the host, as far as the application can tell.
#pragma once

#include <string_view>

namespace skarvo {

enum class NetworkVisibility {
    notListening,   // the engine does not listen
    checking,       // listening, not advertised yet, within the grace period
    visible,        // the service is advertised
    probablyHidden, // listening and not advertised for longer than the grace period
};

std::string_view toString(NetworkVisibility visibility);

} // namespace skarvo
