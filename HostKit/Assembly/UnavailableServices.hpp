// UnavailableServices.hpp
//
// The session services of a host whose capture, window, input, overview, clipboard and sound
// subsystems are not there yet: every request is answered, honestly, as not possible here.
#pragma once

#include "HostKit/Platform/SessionServices.hpp"

#include <string>

namespace skarvo {

// With the given backend for the sound controls; without one, an output that cannot be
// adjusted and media keys that may not be posted.
SessionServices unavailableSessionServices(HostControlsBackend backend = {});

} // namespace skarvo
