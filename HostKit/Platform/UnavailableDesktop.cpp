// UnavailableDesktop.cpp
#include "HostKit/Platform/UnavailableDesktop.hpp"

#include "HostKit/Core/SpikeError.hpp"

namespace skarvo {
namespace {

// Gives the desktop interfaces fixed answers that reach no window system, sound device or input
// queue. The factories still hand out real objects, so refusal comes at use rather than at
// creation: starting a capture, switching its window or listing windows throws
// SpikeError::unavailable, while other queries return an empty optional, an empty list, false or a
// fixed outcome. Where an answer goes through a callback, it runs inside the call, on the caller's
// thread. No call changes what a later one answers, so no order of calls is needed.
class UnavailableCapturePipeline final : public CapturePipeline {
public:
    HostStreamInfo start(const WindowHandle&, const StreamRequest&, std::optional<std::int64_t>) override {
        throw SpikeError::unavailable("window capture");
    }
    HostStreamInfo switchWindow(const WindowHandle&) override { throw SpikeError::unavailable("window capture"); }
    // Does nothing, so cleanup may call it after a start that threw, and more than once.
    void stop() override {}
    void requestKeyframe() override {}
    void capFrameRate(std::int64_t) override {}
    void setBitrate(std::int64_t) override {}
    // No capture can start, so there is no geometry to map positions with; an empty optional keeps
    // that apart from a real geometry of zero size.
    std::optional<CaptureGeometry> latestGeometry() const override { return std::nullopt; }
};

class UnavailableInputInjector final : public InputInjector {
public:
    void apply(const InputEvent&) override {}
    // The answer is called without testing it first, so the caller must pass one that can be
    // called. It runs before deliver returns.
    void deliver(const KeyCombo&, RouteAnswer answer) override { answer(ShortcutRoute::unavailable()); }
    // The whole list goes back as the second argument and the first stays empty: asked about three
    // combos, the answer gets those three.
    void unavailableShortcuts(const std::vector<KeyCombo>& combos, UnavailableAnswer answer) override {
        answer({}, combos);
    }
    void currentKeyboardLayoutID(LayoutAnswer answer) override { answer({}); }
    void refreshFrame(bool) override {}
    void retarget(std::uint32_t) override {}
};

} // namespace

// The callbacks are dropped here, so none of them ever fires; a caller learns that capture is
// missing from the exception start throws.
std::shared_ptr<CapturePipeline> UnavailableCapturePipelineFactory::make(bool, CapturePipeline::Callbacks) {
    return std::make_shared<UnavailableCapturePipeline>();
}

// Throws instead of returning an empty list, which would read as a desktop that simply has no
// eligible windows.
std::vector<WindowInfo> UnavailableWindowCatalog::windowInfos(bool) {
    throw SpikeError::unavailable("window listing");
}
std::vector<WindowHandle> UnavailableWindowCatalog::shareableContent(bool) {
    throw SpikeError::unavailable("window listing");
}
// The inherited showForStream relies on this: with no description it skips bringToFront and just
// returns a WindowShowing for the window's number.
std::optional<SystemWindow> UnavailableWindowCatalog::windowDescription(std::uint32_t) { return std::nullopt; }
std::optional<bool> UnavailableWindowCatalog::onScreenState(std::uint32_t) { return std::nullopt; }
std::optional<PlaneRect> UnavailableWindowCatalog::bounds(std::uint32_t) { return std::nullopt; }
std::optional<PlaneRect> UnavailableWindowCatalog::locate(std::uint32_t, const PlaneSize&) { return std::nullopt; }
// Agrees with the empty lookups above: a window that has no description or bounds is also reported
// as gone.
ActivationOutcome UnavailableWindowCatalog::activationState(std::uint32_t) { return ActivationOutcome::windowGone; }
bool UnavailableWindowCatalog::raise(const WindowHandle&, std::int32_t) { return false; }
ActivationOutcome UnavailableWindowCatalog::bringToFront(const WindowHandle&) { return ActivationOutcome::windowGone; }
bool UnavailableWindowCatalog::isApplicationHidden(std::int32_t) { return false; }
WindowCommandOutcome UnavailableWindowCatalog::perform(WindowCommand, std::uint32_t, std::int32_t) {
    return WindowCommandOutcome::unsupported;
}
WindowCommandOutcome UnavailableWindowCatalog::quitApp(std::int32_t) { return WindowCommandOutcome::unsupported; }

std::shared_ptr<InputInjector> UnavailableInputInjectorFactory::make(std::uint32_t, std::int32_t, const PlaneRect&,
                                                                     CaptureGeometryProvider) {
    return std::make_shared<UnavailableInputInjector>();
}

// The completion may be empty, hence the test. It runs before fit returns, so a caller must not
// hold a non-recursive lock that its completion also takes.
void UnavailableWindowFitter::fit(std::uint32_t, std::int32_t, const std::string&, const FitArea&,
                                  std::function<void(WindowFitState state)> completion) {
    if (completion)
        completion(WindowFitState(WindowFitState::Outcome::failed));
}
void UnavailableWindowFitter::restore(std::uint32_t, std::function<void(bool movedBack)> completion) {
    if (completion)
        completion(false); // nothing was fitted, so nothing moves back
}
void UnavailableWindowFitter::move(std::uint32_t, std::uint32_t) {}
// The completion is left uncalled on purpose: running it would report that the user changed a
// fitted window, and none is ever fitted.
void UnavailableWindowFitter::check(std::uint32_t, std::function<void()>) {}
void UnavailableWindowFitter::restoreAfterPreviousRun() {}
void UnavailableWindowFitter::restoreAll() {}

std::vector<TabGroups::Listed> UnavailableTabGroups::windows(std::int32_t) { return {}; }
std::optional<std::pair<std::uint32_t, TabIdentification>>
UnavailableTabGroups::siblings(std::int32_t, std::uint32_t, bool, const PlaneRect&) {
    return std::nullopt;
}
bool UnavailableTabGroups::isMinimized(std::int32_t, const std::string&, const PlaneRect&) { return false; }
// An empty optional says the count is unknown, which a zero would not.
std::optional<std::int64_t> UnavailableTabGroups::tabCount(std::int32_t, const std::string&, const PlaneRect&) {
    return std::nullopt;
}

HostAudioState UnavailableAudioOutput::state() { return HostAudioState::unavailable; }
bool UnavailableAudioOutput::setLevel(double) { return false; }
bool UnavailableAudioOutput::setMuted(bool) { return false; }
// Returns an object rather than null, so a caller can hold it like any other observation. The
// change callback is dropped, as state gives one constant and never has a change to report.
std::shared_ptr<AudioObservation> UnavailableAudioOutput::observe(std::function<void()>) {
    return std::make_shared<AudioObservation>(nullptr);
}
// Null means nothing was muted; a caller has to test the pointer before using it.
std::shared_ptr<TemporaryMute> UnavailableAudioOutput::muteTemporarily() { return nullptr; }
std::uint32_t UnavailableAudioOutput::defaultOutputID() { return 0; }
void UnavailableAudioOutput::restoreTemporaryMutes() {}

bool UnavailableMediaKeyPoster::press(MediaKey) { return false; }

} // namespace skarvo
