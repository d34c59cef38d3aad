// HostEvent.hpp
//
// Everything the engine reports to the application, in one enumeration: the server's own
// events and those of its sessions. The server's event sink updates HostState from them and
// then hands each one on, on the main executor. Events are not compared; tests look at the
// kind and the payload they expect.
#pragma once

#include "HostKit/Core/HostStreamInfo.hpp"
#include "HostKit/Core/HostStreamStats.hpp"
#include "HostKit/Core/RemoteStatus.hpp"
#include "HostKit/Core/TabIdentification.hpp"
#include "HostKit/Core/HostControlOutcome.hpp"
#include "HostKit/Core/ShortcutRoute.hpp"
#include "StreamCore/Audio/ListenState.hpp"
#include "StreamCore/Clipboard/ClipboardFormat.hpp"
#include "StreamCore/Clipboard/ClipboardReason.hpp"
#include "StreamCore/Clipboard/ClipboardResult.hpp"
#include "StreamCore/Controls/HostControl.hpp"
#include "StreamCore/Handshake/HostHandshake.hpp"
#include "StreamCore/Messages/PairingFailure.hpp"
#include "StreamCore/Network/HostReachability.hpp"
#include "StreamCore/Pairing/PairedDevice.hpp"
#include "StreamCore/Remote/RemoteEndpointID.hpp"
#include "StreamCore/Remote/StreamProfile.hpp"
#include "StreamCore/Remote/TunnelPath.hpp"
#include "StreamCore/Shortcuts/KeyCombo.hpp"
#include "StreamCore/Windows/WindowFitState.hpp"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace skarvo {

// The cases with payloads, in tag order. Error values travel as their description.
struct HostEventListening { std::uint16_t port = 0; };
struct HostEventAdvertisementChanged { bool isAdvertised = false; };
struct HostEventListenerFailed { std::string error; };
struct HostEventClientAuthorized { PairedDevice device; std::int64_t protocolVersion = 0; };
struct HostEventClientRefused { HostHandshakeRefusal refusal; };
struct HostEventDevicePaired { PairedDevice device; };
struct HostEventPairingFailed { PairingFailure failure; };
struct HostEventDeviceRevoked { PairedDevice device; };
struct HostEventMalformedData { std::string error; };
struct HostEventStreamStarted { HostStreamInfo info; };
// Carries a whole HostStreamInfo, as HostEventStreamStarted does, so a receiver can replace the
// description it holds instead of patching it.
struct HostEventStreamFollowedTab { HostStreamInfo info; TabIdentification identifiedBy = TabIdentification::tabBar; };
struct HostEventCaptureStopped { std::string error; };
struct HostEventWindowVisibilityChanged { bool isOnScreen = false; };
struct HostEventStats { HostStreamStats stats; };
// A shortcut that reached nothing can be reported here too: `route` starts as unavailable, so look
// at it before taking the shortcut as delivered.
struct HostEventShortcutDelivered { KeyCombo combo; ShortcutRoute route; };
struct HostEventClipboardReceived {
    std::vector<ClipboardFormat> formats;
    // One total for the event, not a count for each entry of `formats`.
    std::int64_t byteCount = 0;
    bool pasted = false;
};
struct HostEventClipboardSent {
    std::vector<ClipboardFormat> formats;
    std::int64_t byteCount = 0;
    // Starts as requested, so code that sends for another reason must set it.
    ClipboardReason reason = ClipboardReason::requested;
    double millis = 0;
};
// The outcome starts as disabled; any other cause has to be set by the code that makes the event.
struct HostEventClipboardWithheld { ClipboardResult::Outcome outcome = ClipboardResult::Outcome::disabled; };
// Not only successes: the outcome may also be notAdjustable, notPermitted or rateLimited, so check
// it before treating the control as changed.
struct HostEventHostControlApplied { HostControl control; HostControlOutcome outcome = HostControlOutcome::applied; };
struct HostEventListeningChanged { ListenState state; };
struct HostEventWindowFitChanged { WindowFitState state; };
struct HostEventReachabilityChanged { HostReachability reachability; };
struct HostEventRemotePeerLearned { PairedDevice device; RemoteEndpointID endpointID; };
// A default-made status is off, whereas HostState starts with unsupported.
struct HostEventRemoteChanged { RemoteStatus status; };
struct HostEventRemoteRefused { PairedDevice device; };
struct HostEventRemotePathChanged { TunnelPath path; };
struct HostEventStreamProfileChanged { StreamProfile profile = StreamProfile::full; };
// The cases without payloads.
struct HostEventClientConnected {};
// The cases without payloads are still separate types. std::get_if by type needs its type exactly
// once in the variant, so one shared empty struct would not do.
struct HostEventPairingWindowExpired {};
struct HostEventStreamStopped {};
struct HostEventClientTimedOut {};
struct HostEventClientDisconnected {};

// One event: a variant holds the payload and its position alone tells the case, so kind and
// payload cannot disagree. Receivers switch on kind() and then fetch the payload with as(), whose
// pointer refers into this event and must not outlive it. The case types are complete before this
// struct begins, so the variant can use their default member initialisers; the aliases let callers
// write HostEvent::Stats. A default-made event is a Listening with port 0, the first alternative.
struct HostEvent {
    using Listening = HostEventListening;
    using AdvertisementChanged = HostEventAdvertisementChanged;
    using ListenerFailed = HostEventListenerFailed;
    using ClientAuthorized = HostEventClientAuthorized;
    using ClientRefused = HostEventClientRefused;
    using DevicePaired = HostEventDevicePaired;
    using PairingFailed = HostEventPairingFailed;
    using DeviceRevoked = HostEventDeviceRevoked;
    using MalformedData = HostEventMalformedData;
    using StreamStarted = HostEventStreamStarted;
    using StreamFollowedTab = HostEventStreamFollowedTab;
    using CaptureStopped = HostEventCaptureStopped;
    using WindowVisibilityChanged = HostEventWindowVisibilityChanged;
    using Stats = HostEventStats;
    using ShortcutDelivered = HostEventShortcutDelivered;
    using ClipboardReceived = HostEventClipboardReceived;
    using ClipboardSent = HostEventClipboardSent;
    using ClipboardWithheld = HostEventClipboardWithheld;
    using HostControlApplied = HostEventHostControlApplied;
    using ListeningChanged = HostEventListeningChanged;
    using WindowFitChanged = HostEventWindowFitChanged;
    using ReachabilityChanged = HostEventReachabilityChanged;
    using RemotePeerLearned = HostEventRemotePeerLearned;
    using RemoteChanged = HostEventRemoteChanged;
    using RemoteRefused = HostEventRemoteRefused;
    using RemotePathChanged = HostEventRemotePathChanged;
    using StreamProfileChanged = HostEventStreamProfileChanged;
    using ClientConnected = HostEventClientConnected;
    using PairingWindowExpired = HostEventPairingWindowExpired;
    using StreamStopped = HostEventStreamStopped;
    using ClientTimedOut = HostEventClientTimedOut;
    using ClientDisconnected = HostEventClientDisconnected;

    // Must list the cases in exactly the order of the variant below, because kind() casts the
    // index. Listening is 0, advertisementChanged 1 and clientDisconnected 31. To add a case, put
    // it at the same position in both lists, raise kindCount and give it a name in toString.
    enum class Kind {
        listening, advertisementChanged, listenerFailed, clientAuthorized, clientRefused, devicePaired,
        pairingFailed, deviceRevoked, malformedData, streamStarted, streamFollowedTab, captureStopped,
        windowVisibilityChanged, stats, shortcutDelivered, clipboardReceived, clipboardSent, clipboardWithheld,
        hostControlApplied, listeningChanged, windowFitChanged, reachabilityChanged, remotePeerLearned,
        remoteChanged, remoteRefused, remotePathChanged, streamProfileChanged, clientConnected,
        pairingWindowExpired, streamStopped, clientTimedOut, clientDisconnected,
    };
    // Kept by hand; the assertion after the struct compares it with the variant's size.
    static constexpr std::size_t kindCount = 32;

    // Reordering these types without reordering Kind still compiles but changes what kind()
    // answers. Swapping the first two, for example, would make a Listening event call itself
    // advertisementChanged.
    std::variant<Listening, AdvertisementChanged, ListenerFailed, ClientAuthorized, ClientRefused, DevicePaired,
                 PairingFailed, DeviceRevoked, MalformedData, StreamStarted, StreamFollowedTab, CaptureStopped,
                 WindowVisibilityChanged, Stats, ShortcutDelivered, ClipboardReceived, ClipboardSent,
                 ClipboardWithheld, HostControlApplied, ListeningChanged, WindowFitChanged, ReachabilityChanged,
                 RemotePeerLearned, RemoteChanged, RemoteRefused, RemotePathChanged, StreamProfileChanged,
                 ClientConnected, PairingWindowExpired, StreamStopped, ClientTimedOut, ClientDisconnected>
        value;

    // A plain cast of the variant's index, with no lookup. If an assignment threw and left the
    // variant without a value, the index is variant_npos and the result matches no enumerator.
    Kind kind() const noexcept { return static_cast<Kind>(value.index()); }

    // The payload of the given case, or null when the event is another case.
    template <class Case> const Case* as() const noexcept { return std::get_if<Case>(&value); }
};

// Catches a case added to the variant without raising kindCount. It compares counts only: neither
// the order of the two lists nor the number of enumerators in Kind is checked.
static_assert(std::variant_size_v<decltype(HostEvent::value)> == HostEvent::kindCount);

// The case name ("clientAuthorized"), for logs and test messages; never a payload, which may be
// private (clipboard sizes are fine, contents never travel in events).
std::string_view toString(HostEvent::Kind kind);
// Takes the kind and not the event, so streaming it cannot write out a payload.
std::ostream& operator<<(std::ostream& stream, HostEvent::Kind kind);

} // namespace skarvo
