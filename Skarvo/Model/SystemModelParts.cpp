// SystemModelParts.cpp
#include "Skarvo/Model/SystemModelParts.hpp"

#include "HostKit/Platform/PlatformError.hpp"

namespace skarvo {

// Both factories ignore their argument and throw PlatformError::unavailable, so a caller gets an
// exception and never an object.
std::shared_ptr<Scheduler> makeContinuousScheduler(PostToOwner) {
    throw PlatformError::unavailable("continuous scheduler not built yet");
}

HostModelParts systemHostModelParts(std::shared_ptr<Scheduler>) {
    throw PlatformError::unavailable("system model parts not built yet");
}

} // namespace skarvo
