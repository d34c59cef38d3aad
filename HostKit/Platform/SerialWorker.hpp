// SerialWorker.hpp
//
// A backend's own serial worker is the engine's worker thread (one thread running one
// io_context); the name stays for the backends that hold one.
#pragma once

#include "HostKit/Executors/WorkerThread.hpp"

namespace skarvo {

using SerialWorker = WorkerThread;

} // namespace skarvo
