// HostConfiguration.hpp
//
// How the application configures the host engine: how the listener binds and advertises, which
// windows are listed, how capture and encoding behave, the clipboard settings sessions start
// with, and how video travels over a relay tunnel. The server copies it once and never changes
// its copy; every session gets a copy of the server's.
//
// Besides the application's constructor there is one that reads a dictionary of "SPIKE_" text
// keys, for tools and experiments. It reads only the dictionary it is given, never the process
// environment, and never fails: text it cannot use gives the default.
#pragma once

#include "StreamCore/Clipboard/ClipboardSettings.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace skarvo {

struct HostConfiguration {
    using Environment = std::map<std::string, std::string>;

    // The listener allows peer-to-peer links.
    bool peerToPeer = false;
    // When set, the frame rate every stream's encoder is told to expect, instead of the phone's
    // requested rate. Taken as given here; the encoder's side decides what it can use.
    std::optional<std::int64_t> expectedFrameRateOverride;
    // The window list also holds windows that are not on screen.
    bool includesOffScreenWindows = false;
    // Each stream's capture refines a picture that has stopped changing.
    bool refinesStillPictures = true;
    // Each stream runs the delay-based bitrate controller.
    bool adaptsBitrate = false;
    // Listen on 127.0.0.1 only, advertise nothing, offer only the loopback address.
    bool loopbackOnly = false;
    // A fixed listening port: always asked for, never given up.
    std::optional<std::uint16_t> port;
    // The port tried first when there is no fixed or remembered one; given up when taken.
    std::optional<std::uint16_t> preferredPort;
    // The pasteboard clipboard sharing uses; none means the general one.
    std::optional<std::string> pasteboardName;
    // The clipboard settings the host starts with.
    ClipboardSettings clipboard = ClipboardSettings::defaultSettings;
    // Every tunnel path sample of a bridged session counts as relayed.
    bool treatsRemotePathAsRelayed = false;
    // A bridged session sends video as datagrams when its tunnel offers them.
    bool sendsVideoAsDatagrams = true;

    HostConfiguration() = default;

    // The application's configuration: the three given fields, every other one at its default.
    HostConfiguration(bool peerToPeer, std::optional<std::int64_t> expectedFrameRateOverride,
                      bool includesOffScreenWindows);

    // The configuration described by the "SPIKE_" keys of `environment`; missing keys and text
    // that does not parse give the defaults. `preferredPort` is always none.
    explicit HostConfiguration(const Environment& environment);

    bool operator==(const HostConfiguration&) const = default;
};

// The clipboard settings the "SPIKE_CLIPBOARD" key may name, in the order they are looked up.
inline const std::array<std::pair<std::string_view, ClipboardSettings>, 4> kClipboardSettingsSpikeNames{{
    {"off", ClipboardSettings::off},
    {"request", ClipboardSettings{true, ClipboardSettings::HostToPhone::onRequest}},
    {"copy", ClipboardSettings{true, ClipboardSettings::HostToPhone::afterPhoneCopy}},
    {"every", ClipboardSettings{true, ClipboardSettings::HostToPhone::everyCopy}},
}};

// The settings of the first entry of kClipboardSettingsSpikeNames whose name equals `name`
// exactly (case matters), or none.
std::optional<ClipboardSettings> clipboardSettingsForSpikeName(std::string_view name);

} // namespace skarvo
