// DesktopAppCatalog.hpp
//
// The phone's app list from the app directory and the window system: every listed app, marked
// running when a process of it owns an ordinary window, sorted by display name. A Linux desktop
// has no dock the host could read, so the list names no dock apps. A list too large for one
// frame leaves out its largest apps until it fits. Blocks (a directory check
// and a window listing); called from the task pool only, from several threads at once.
#pragma once

#include "HostKit/Platform/AppCatalog.hpp"
#include "HostKit/Platform/AppDirectory.hpp"
#include "HostKit/Platform/WindowSystem.hpp"

#include <memory>

namespace skarvo {

class DesktopAppCatalog final : public AppCatalog {
public:
    DesktopAppCatalog(std::shared_ptr<AppDirectory> directory, std::shared_ptr<WindowSystem> windows);

    AppList list() override;

private:
    std::shared_ptr<AppDirectory> directory_;
    std::shared_ptr<WindowSystem> windows_;
};

} // namespace skarvo
