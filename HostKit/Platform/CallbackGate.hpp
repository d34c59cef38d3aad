// CallbackGate.hpp
//
// The gate lives with the engine's other executor tools; backends keep including it from here.
#pragma once

#include "HostKit/Executors/CallbackGate.hpp"
