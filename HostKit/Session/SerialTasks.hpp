// SerialTasks.hpp
//
// A session's writes to the trust's stores wait on the store's file lock and flushes and must
// reach the store in the order the session made them: a serial queue on the task pool.
#pragma once

#include "HostKit/Executors/SerialQueue.hpp"

namespace skarvo {

using SerialTasks = SerialQueue;

} // namespace skarvo
