// CallbackPoster.hpp
//
// The poster lives with the engine's other executor tools; backends keep including it from here.
#pragma once

#include "HostKit/Executors/CallbackPoster.hpp"
