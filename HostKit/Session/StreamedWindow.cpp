// StreamedWindow.cpp
#include "HostKit/Session/StreamedWindow.hpp"

#include <utility>

namespace skarvo {

// The window's pid falls back to 0 when the handle has none. `owner` is copied into the first two
// timers and moved only into the last, which is declared after them; moving it sooner would leave
// a later timer with an empty owner.
StreamedWindow::StreamedWindow(std::int64_t serial, StreamRequest request, std::shared_ptr<CapturePipeline> pipeline,
                               std::shared_ptr<InputInjector> injector, const WindowHandle& window, std::string title,
                               std::map<std::uint32_t, WindowHandle> appWindows, const Strand& strand,
                               std::weak_ptr<void> owner)
    : serial(serial), request(std::move(request)), pipeline(std::move(pipeline)), injector(std::move(injector)),
      window(window.windowID), pid(window.pid.value_or(0)), frame(window.frame), title(std::move(title)),
      appWindows(std::move(appWindows)), statsTimer(strand, owner), bitrateTimer(strand, owner),
      windowCheckTimer(strand, std::move(owner)) {}

StreamedWindow::~StreamedWindow() {
    if (pipeline)
        pipeline->stop();
}

void StreamedWindow::adopt(const WindowHandle& handle, std::string newTitle) {
    window = handle.windowID;
    frame = handle.frame;
    title = std::move(newTitle);
    // Adds or overwrites this window's entry; the previous window's entry stays in the map.
    appWindows[handle.windowID] = handle;
    watch.windowChanged();
}

// `replacement` must not be the current pipeline, which is stopped before the assignment.
void StreamedWindow::replacePipeline(std::shared_ptr<CapturePipeline> replacement, StreamRequest replacementRequest) {
    if (pipeline)
        pipeline->stop();
    pipeline = std::move(replacement);
    request = std::move(replacementRequest);
    captureIsDead = false;
}

// Bound to the pipeline held at this call: after replacePipeline, an earlier provider never
// switches to the new one.
CaptureGeometryProvider StreamedWindow::geometryProvider() const {
    return [weak = std::weak_ptr<CapturePipeline>(pipeline)]() -> std::optional<CaptureGeometry> {
        // The lock keeps the pipeline alive during the read; once it is gone, the result is
        // nullopt.
        std::shared_ptr<CapturePipeline> running = weak.lock();
        return running ? running->latestGeometry() : std::nullopt;
    };
}

} // namespace skarvo
