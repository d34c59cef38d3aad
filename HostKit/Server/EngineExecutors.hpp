// EngineExecutors.hpp
//
// The engine's executors live with the other executor tools; the server and the assemblies keep
// including them from here.
#pragma once

#include "HostKit/Executors/EngineExecutors.hpp"
