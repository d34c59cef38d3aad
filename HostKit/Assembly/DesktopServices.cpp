// DesktopServices.cpp
#include "HostKit/Assembly/DesktopServices.hpp"

#include "HostKit/Assembly/UnavailableServices.hpp"
#include "HostKit/Linux/SoftwareVideoEncoderFactory.hpp"
#include "HostKit/Linux/X11WindowCapture.hpp"
#include "HostKit/Linux/X11WindowSystem.hpp"
#include "HostKit/Platform/MonotonicClock.hpp"
#include "HostKit/Video/WindowCapturePipelineFactory.hpp"
#include "HostKit/Windows/SystemTabGroups.hpp"
#include "HostKit/Windows/SystemWindowCatalog.hpp"

#include <utility>

namespace skarvo {

SessionServices desktopSessionServices(std::shared_ptr<WindowSystem> windowSystem, MacControlsBackend backend) {
    SessionServices services = unavailableSessionServices(std::move(backend));
    services.windows = std::make_shared<SystemWindowCatalog>(windowSystem);
    services.tabGroups = std::make_shared<SystemTabGroups>(std::move(windowSystem));
    return services;
}

SessionServices x11SessionServices(const std::string& displayName, MacControlsBackend backend) {
    SessionServices services =
        desktopSessionServices(std::make_shared<X11WindowSystem>(displayName), std::move(backend));
    auto clock = std::make_shared<MonotonicClock>();
    services.pipelines = std::make_shared<WindowCapturePipelineFactory>(
        WindowCapturePipeline::Parts{std::make_shared<X11WindowCaptureFactory>(displayName, clock),
                                     std::make_shared<SoftwareVideoEncoderFactory>(), clock});
    return services;
}

} // namespace skarvo
