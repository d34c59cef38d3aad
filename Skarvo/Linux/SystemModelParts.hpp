// SystemModelParts.hpp
//
// The real parts of the model on an X11 desktop: the engine assembled over the Linux backends
// with the file-backed keychain store, the X server's capability checks, the XDG autostart
// entry, the user's settings file, a scheduler on the continuous clock and the stay-awake
// assertion over logind and the screen saver.
#pragma once

#include "Skarvo/Model/HostModel.hpp"
#include "Skarvo/Model/Scheduler.hpp"

#include <functional>
#include <memory>

namespace skarvo {

// Hands work to the owner's thread (for a Qt application, a queued call on the GUI thread).
// Must be safe to call from any thread.
using PostToOwner = std::function<void(Scheduler::Work work)>;

// A scheduler whose delayed work waits on CLOCK_BOOTTIME on a thread of its own and is then
// posted through `post`.
std::shared_ptr<Scheduler> makeContinuousScheduler(PostToOwner post);

// Every part of the model over the real system, with `scheduler` as the owner's thread.
// Throws PlatformError when the user's folders cannot be found (neither XDG nor HOME set).
HostModelParts systemHostModelParts(std::shared_ptr<Scheduler> scheduler);

} // namespace skarvo
