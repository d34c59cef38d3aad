// PermissionSource.hpp
//
// Where the model reads and asks for the engine's two grants, sends the user to grant one by
// hand, and hears that the system's
// settings application came forward (how it notices a trip there after an accessibility
// request that came back without the grant).
#pragma once

#include "Skarvo/Model/Permission.hpp"

#include <functional>

namespace skarvo {

class PermissionSource {
public:
    using ActivationHandler = std::function<void()>;

    virtual ~PermissionSource() = default;

    // The grants in force; never prompts, never fails (what cannot be read counts as missing).
    virtual Permissions granted() = 0;
    // Asks the system for one grant (its prompt where it has one); the answer comes from the
    // next granted().
    virtual void request(Permission permission) = 0;
    // Opens the place where the user grants `permission` by hand, where the system has one.
    virtual void openSettings(Permission permission) = 0;
    // Calls `handler` on the owner's thread each time the system's settings application comes
    // forward, for as long as the source lives. A system that reports none never calls it.
    virtual void observeSettingsActivations(ActivationHandler handler) = 0;
};

} // namespace skarvo
