// UnavailableDesktop.hpp
//
// Capture, windows, input, fitting, tabs, sound output, media keys and the clipboard of a host
// that has none of them yet. Each says so honestly: listings and captures fail, commands are
// unsupported, the sound output is a non-adjustable output without a name (so the phone still
// gets a `macAudio` state and greys its controls out) and media keys may not be posted.
#pragma once

#include "HostKit/Platform/AudioOutput.hpp"
#include "HostKit/Platform/CapturePipeline.hpp"
#include "HostKit/Platform/InputInjector.hpp"
#include "HostKit/Platform/HostClipboard.hpp"
#include "HostKit/Platform/MediaKeyPoster.hpp"
#include "HostKit/Platform/TabGroups.hpp"
#include "HostKit/Platform/WindowCatalog.hpp"
#include "HostKit/Platform/WindowFitter.hpp"

namespace skarvo {

// Declares implementations of the desktop interfaces that a host can be built with when it has no
// desktop behind them. The classes add no data members, so any two instances of one behave alike
// and nothing carries over between calls. The capture and input factories return objects whose
// classes are private to the implementation file, reached only through their base interfaces. The
// clipboard is defined inline here, and its write reports through a callback before it returns.
class UnavailableCapturePipelineFactory final : public CapturePipelineFactory {
public:
    std::shared_ptr<CapturePipeline> make(bool refinesStillPictures, CapturePipeline::Callbacks callbacks) override;
};

// Overrides only what the base leaves pure. showForStream, undoShowing, listed and isListed keep
// their base behaviour, so isListed accepts any window number.
class UnavailableWindowCatalog final : public WindowCatalog {
public:
    // This and shareableContent are the two calls of the catalogue that throw; the per-window ones
    // answer with a value, so callers need a handler around the listings.
    std::vector<WindowInfo> windowInfos(bool includingOffScreen) override;
    std::vector<WindowHandle> shareableContent(bool includingOffScreen) override;
    std::optional<SystemWindow> windowDescription(std::uint32_t windowID) override;
    std::optional<bool> onScreenState(std::uint32_t windowID) override;
    std::optional<PlaneRect> bounds(std::uint32_t windowID) override;
    std::optional<PlaneRect> locate(std::uint32_t windowID, const PlaneSize& contentSize) override;
    ActivationOutcome activationState(std::uint32_t windowID) override;
    bool raise(const WindowHandle& window, std::int32_t pid) override;
    ActivationOutcome bringToFront(const WindowHandle& window) override;
    bool isApplicationHidden(std::int32_t pid) override;
    WindowCommandOutcome perform(WindowCommand command, std::uint32_t windowID, std::int32_t pid) override;
    WindowCommandOutcome quitApp(std::int32_t pid) override;
};

// None of make's arguments is kept: the injector it returns is not tied to the window, process or
// geometry provider given.
class UnavailableInputInjectorFactory final : public InputInjectorFactory {
public:
    std::shared_ptr<InputInjector> make(std::uint32_t windowID, std::int32_t pid, const PlaneRect& frame,
                                        CaptureGeometryProvider geometry) override;
};

// Has no thread and no record of fits, unlike what the interface describes: completions run on the
// calling thread, and restore answers false whatever fit was asked for before.
class UnavailableWindowFitter final : public WindowFitter {
public:
    void fit(std::uint32_t windowID, std::int32_t pid, const std::string& title, const FitArea& area,
             std::function<void(WindowFitState state)> completion) override;
    void restore(std::uint32_t windowID, std::function<void(bool movedBack)> completion) override;
    void move(std::uint32_t from, std::uint32_t to) override;
    void check(std::uint32_t windowID, std::function<void()> completion) override;
    void restoreAfterPreviousRun() override;
    // Returns at once, as there are no pending fits to wait for.
    void restoreAll() override;
};

class UnavailableTabGroups final : public TabGroups {
public:
    std::vector<Listed> windows(std::int32_t pid) override;
    std::optional<std::pair<std::uint32_t, TabIdentification>> siblings(std::int32_t pid, std::uint32_t windowID,
                                                                        bool hasTabs, const PlaneRect& frame) override;
    bool isMinimized(std::int32_t pid, const std::string& title, const PlaneRect& frame) override;
    std::optional<std::int64_t> tabCount(std::int32_t pid, const std::string& title, const PlaneRect& frame) override;
};

// A refused setter leaves the state as it was: setLevel(0.5) returns false, and state then gives
// the same value as before.
class UnavailableAudioOutput final : public AudioOutput {
public:
    HostAudioState state() override;
    bool setLevel(double level) override;
    bool setMuted(bool muted) override;
    std::shared_ptr<AudioObservation> observe(std::function<void()> onChange) override;
    std::shared_ptr<TemporaryMute> muteTemporarily() override;
    std::uint32_t defaultOutputID() override;
    void restoreTemporaryMutes() override;
};

class UnavailableMediaKeyPoster final : public MediaKeyPoster {
public:
    bool press(MediaKey key) override;
};

// Keeps no content, so a write cannot be read back: after writing some text, read still gives
// Empty and changeCount is still 0.
class UnavailableHostClipboard final : public HostClipboard {
public:
    // Stays the same for the object's life, so code that compares counts to spot new content never
    // sees any. write hands the same 0 to its callback, which keeps the two in step.
    std::int64_t changeCount() const override { return 0; }
    bool isGeneral() const override { return true; }
    // The stop token can be ignored because the read never waits.
    ReadResult read(std::stop_token) override { return ReadResult{ReadResult::Empty{}}; }
    // Nothing is stored, so nothing changes.
    void write(ClipboardContent, Written written) override {
        if (written)
            written(0);
    }
};

} // namespace skarvo
