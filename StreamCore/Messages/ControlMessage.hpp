// ControlMessage.hpp
//
// Everything the host and the phone say to each other apart from video, window images,
// clipboard bytes and sound: one message per control frame, as JSON. The 43 kinds of both
// directions live in one type so that either side decodes a frame without knowing in advance
// what may come; the order of the kinds is part of the protocol.
//
// JSON form: an object with one member named after the kind, whose value is always an object:
// the labelled values as members, "_0" for a single unlabelled value, empty for no payload.
// Decoding disregards members that name no kind (a newer peer's kinds) and fails unless exactly
// one known kind remains; it never repairs or guesses.
#pragma once

#include "StreamCore/Audio/ListenRequest.hpp"
#include "StreamCore/Audio/ListenState.hpp"
#include "StreamCore/Clipboard/ClipboardResult.hpp"
#include "StreamCore/Clipboard/ClipboardSettings.hpp"
#include "StreamCore/Clipboard/ClipboardTransfer.hpp"
#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Controls/HostAudioState.hpp"
#include "StreamCore/Controls/HostControl.hpp"
#include "StreamCore/Json/JsonIn.hpp"
#include "StreamCore/Json/JsonOut.hpp"
#include "StreamCore/Messages/HostError.hpp"
#include "StreamCore/Messages/InputEvent.hpp"
#include "StreamCore/Messages/PairingRequest.hpp"
#include "StreamCore/Messages/StreamEnd.hpp"
#include "StreamCore/Messages/StreamInfo.hpp"
#include "StreamCore/Messages/StreamRequest.hpp"
#include "StreamCore/Messages/WindowInfo.hpp"
#include "StreamCore/Network/HostReachability.hpp"
#include "StreamCore/Overview/AppLaunch.hpp"
#include "StreamCore/Overview/AppList.hpp"
#include "StreamCore/Overview/OverviewChanges.hpp"
#include "StreamCore/Overview/OverviewList.hpp"
#include "StreamCore/Overview/OverviewRequest.hpp"
#include "StreamCore/Overview/OverviewWindow.hpp"
#include "StreamCore/Overview/ThumbnailRequest.hpp"
#include "StreamCore/Overview/WindowActivation.hpp"
#include "StreamCore/Remote/RemotePeer.hpp"
#include "StreamCore/Remote/StreamProfile.hpp"
#include "StreamCore/Shortcuts/KeyCombo.hpp"
#include "StreamCore/Windows/WindowCommand.hpp"
#include "StreamCore/Windows/WindowCommandResult.hpp"
#include "StreamCore/Windows/WindowFitRequest.hpp"
#include "StreamCore/Windows/WindowFitState.hpp"
#include "StreamCore/Wire/Frame.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace skarvo {

// One struct per kind, in the protocol's order. Texts compare as canonically equivalent
// Unicode; doubles by IEEE comparison, so a payload holding NaN equals nothing.

struct ControlMessageHello { // phone: opens the handshake
    std::int64_t protocolVersion = 0; // the newest version the phone offers
    std::string name;                 // the phone's device name
    bool operator==(const ControlMessageHello& other) const;
};
struct ControlMessagePairRequest { // phone: pairs instead of saying hello
    PairingRequest request;
    bool operator==(const ControlMessagePairRequest&) const = default;
};
struct ControlMessageWelcome { // host: the handshake succeeded
    std::int64_t protocolVersion = 0; // the negotiated version
    std::string name;                 // the host's name
    bool operator==(const ControlMessageWelcome& other) const;
};
struct ControlMessageListWindows {
    bool operator==(const ControlMessageListWindows&) const = default;
};
struct ControlMessageWindowList {
    std::vector<WindowInfo> windows;
    bool operator==(const ControlMessageWindowList&) const = default;
};
struct ControlMessageStartStream {
    StreamRequest request;
    bool operator==(const ControlMessageStartStream&) const = default;
};
struct ControlMessageStreamStarted { // also when the picture's size or the tab changes
    StreamInfo info;
    bool operator==(const ControlMessageStreamStarted&) const = default;
};
struct ControlMessageStopStream {
    bool operator==(const ControlMessageStopStream&) const = default;
};
struct ControlMessageRequestKeyframe {
    bool operator==(const ControlMessageRequestKeyframe&) const = default;
};
struct ControlMessagePing {
    std::uint32_t id = 0;
    std::uint64_t clientNanos = 0; // the phone's clock
    bool operator==(const ControlMessagePing&) const = default;
};
struct ControlMessagePong {
    std::uint32_t id = 0;          // the ping's
    std::uint64_t clientNanos = 0; // the ping's
    std::uint64_t hostNanos = 0;   // the host's uptime when answering
    bool operator==(const ControlMessagePong&) const = default;
};
struct ControlMessageInput {
    InputEvent event;
    bool operator==(const ControlMessageInput&) const = default;
};
struct ControlMessageError {
    HostError error;
    bool operator==(const ControlMessageError&) const = default;
};
struct ControlMessageOverviewRequest {
    OverviewRequest request;
    bool operator==(const ControlMessageOverviewRequest&) const = default;
};
struct ControlMessageOverview {
    OverviewList list;
    bool operator==(const ControlMessageOverview&) const = default;
};
struct ControlMessageOverviewChanges {
    OverviewChanges changes;
    bool operator==(const ControlMessageOverviewChanges&) const = default;
};
struct ControlMessageThumbnailRequest {
    ThumbnailRequest request;
    bool operator==(const ControlMessageThumbnailRequest&) const = default;
};
struct ControlMessageAppIconRequest {
    std::vector<std::string> bundleIDs;
    bool operator==(const ControlMessageAppIconRequest& other) const;
};
struct ControlMessageActivateWindow {
    std::uint32_t windowID = 0;
    bool operator==(const ControlMessageActivateWindow&) const = default;
};
struct ControlMessageWindowActivated {
    WindowActivation activation;
    bool operator==(const ControlMessageWindowActivated&) const = default;
};
struct ControlMessageWindowCommand {
    WindowCommand command = WindowCommand::close;
    bool operator==(const ControlMessageWindowCommand&) const = default;
};
struct ControlMessageWindowCommandResult {
    WindowCommandResult result;
    bool operator==(const ControlMessageWindowCommandResult&) const = default;
};
struct ControlMessageStreamEnded {
    StreamEnd reason = StreamEnd::windowClosed;
    bool operator==(const ControlMessageStreamEnded&) const = default;
};
struct ControlMessageShortcutCheck {
    std::vector<KeyCombo> combos;
    bool operator==(const ControlMessageShortcutCheck&) const = default;
};
struct ControlMessageShortcutsUnavailable {
    std::vector<KeyCombo> combos;
    bool operator==(const ControlMessageShortcutsUnavailable&) const = default;
};
struct ControlMessageStreamWindowChanged {
    OverviewWindow window;
    bool operator==(const ControlMessageStreamWindowChanged&) const = default;
};
struct ControlMessageAppListRequest {
    bool operator==(const ControlMessageAppListRequest&) const = default;
};
struct ControlMessageAppList {
    AppList list;
    bool operator==(const ControlMessageAppList&) const = default;
};
struct ControlMessageLaunchApp {
    std::string bundleID;
    bool operator==(const ControlMessageLaunchApp& other) const;
};
struct ControlMessageAppLaunched {
    AppLaunch launch;
    bool operator==(const ControlMessageAppLaunched&) const = default;
};
struct ControlMessageClipboardSettings {
    ClipboardSettings settings;
    bool operator==(const ControlMessageClipboardSettings&) const = default;
};
struct ControlMessageClipboard { // both directions: the header of a transfer whose chunks follow
    ClipboardTransfer transfer;
    bool operator==(const ControlMessageClipboard&) const = default;
};
struct ControlMessageClipboardRequest {
    bool includeConcealed = false;
    bool operator==(const ControlMessageClipboardRequest&) const = default;
};
struct ControlMessageClipboardResult {
    ClipboardResult result;
    bool operator==(const ControlMessageClipboardResult&) const = default;
};
struct ControlMessageHostControl {
    HostControl control;
    bool operator==(const ControlMessageHostControl&) const = default;
};
struct ControlMessageHostAudio {
    HostAudioState state;
    bool operator==(const ControlMessageHostAudio&) const = default;
};
struct ControlMessageListen {
    ListenRequest request;
    bool operator==(const ControlMessageListen&) const = default;
};
struct ControlMessageListenState {
    ListenState state;
    bool operator==(const ControlMessageListenState&) const = default;
};
struct ControlMessageFitWindow {
    WindowFitRequest request;
    bool operator==(const ControlMessageFitWindow&) const = default;
};
struct ControlMessageWindowFitState {
    WindowFitState state;
    bool operator==(const ControlMessageWindowFitState&) const = default;
};
struct ControlMessageReachability {
    HostReachability reachability;
    bool operator==(const ControlMessageReachability&) const = default;
};
struct ControlMessageRemotePeer { // both directions
    RemotePeer peer;
    bool operator==(const ControlMessageRemotePeer&) const = default;
};
struct ControlMessageStreamProfile {
    StreamProfile profile = StreamProfile::full;
    bool operator==(const ControlMessageStreamProfile&) const = default;
};

struct ControlMessage {
    using Hello = ControlMessageHello;
    using PairRequest = ControlMessagePairRequest;
    using Welcome = ControlMessageWelcome;
    using ListWindows = ControlMessageListWindows;
    using WindowList = ControlMessageWindowList;
    using StartStream = ControlMessageStartStream;
    using StreamStarted = ControlMessageStreamStarted;
    using StopStream = ControlMessageStopStream;
    using RequestKeyframe = ControlMessageRequestKeyframe;
    using Ping = ControlMessagePing;
    using Pong = ControlMessagePong;
    using Input = ControlMessageInput;
    using Error = ControlMessageError;
    using OverviewRequest = ControlMessageOverviewRequest;
    using Overview = ControlMessageOverview;
    using OverviewChanges = ControlMessageOverviewChanges;
    using ThumbnailRequest = ControlMessageThumbnailRequest;
    using AppIconRequest = ControlMessageAppIconRequest;
    using ActivateWindow = ControlMessageActivateWindow;
    using WindowActivated = ControlMessageWindowActivated;
    using WindowCommand = ControlMessageWindowCommand;
    using WindowCommandResult = ControlMessageWindowCommandResult;
    using StreamEnded = ControlMessageStreamEnded;
    using ShortcutCheck = ControlMessageShortcutCheck;
    using ShortcutsUnavailable = ControlMessageShortcutsUnavailable;
    using StreamWindowChanged = ControlMessageStreamWindowChanged;
    using AppListRequest = ControlMessageAppListRequest;
    using AppList = ControlMessageAppList;
    using LaunchApp = ControlMessageLaunchApp;
    using AppLaunched = ControlMessageAppLaunched;
    using ClipboardSettings = ControlMessageClipboardSettings;
    using Clipboard = ControlMessageClipboard;
    using ClipboardRequest = ControlMessageClipboardRequest;
    using ClipboardResult = ControlMessageClipboardResult;
    using HostControl = ControlMessageHostControl;
    using HostAudio = ControlMessageHostAudio;
    using Listen = ControlMessageListen;
    using ListenState = ControlMessageListenState;
    using FitWindow = ControlMessageFitWindow;
    using WindowFitState = ControlMessageWindowFitState;
    using Reachability = ControlMessageReachability;
    using RemotePeer = ControlMessageRemotePeer;
    using StreamProfile = ControlMessageStreamProfile;

    // The kinds without their payloads, in the same order: what refusals name and what the
    // handshakes test against their sets.
    enum class Kind : std::uint8_t {
        hello, pairRequest, welcome, listWindows, windowList, startStream, streamStarted, stopStream,
        requestKeyframe, ping, pong, input, error, overviewRequest, overview, overviewChanges,
        thumbnailRequest, appIconRequest, activateWindow, windowActivated, windowCommand,
        windowCommandResult, streamEnded, shortcutCheck, shortcutsUnavailable, streamWindowChanged,
        appListRequest, appList, launchApp, appLaunched, clipboardSettings, clipboard,
        clipboardRequest, clipboardResult, macControl, macAudio, listen, listenState, fitWindow,
        windowFitState, reachability, remotePeer, streamProfile,
    };
    static constexpr std::size_t kindCount = 43;
    // Every kind, in the protocol's order.
    static constexpr std::array<Kind, kindCount> allCases = [] {
        std::array<Kind, kindCount> kinds{};
        for (std::size_t i = 0; i < kindCount; ++i)
            kinds[i] = static_cast<Kind>(i);
        return kinds;
    }();

    std::variant<Hello, PairRequest, Welcome, ListWindows, WindowList, StartStream, StreamStarted, StopStream,
                 RequestKeyframe, Ping, Pong, Input, Error, OverviewRequest, Overview, OverviewChanges,
                 ThumbnailRequest, AppIconRequest, ActivateWindow, WindowActivated, WindowCommand,
                 WindowCommandResult, StreamEnded, ShortcutCheck, ShortcutsUnavailable, StreamWindowChanged,
                 AppListRequest, AppList, LaunchApp, AppLaunched, ClipboardSettings, Clipboard, ClipboardRequest,
                 ClipboardResult, HostControl, HostAudio, Listen, ListenState, FitWindow, WindowFitState,
                 Reachability, RemotePeer, StreamProfile>
        value;

    Kind kind() const noexcept { return static_cast<Kind>(value.index()); }

    // A control frame whose payload is the compact JSON text. Throws EncodingError when a
    // payload double is not finite; nothing is sent then.
    Frame frame() const;

    // The message in a control frame's payload. Throws DecodingError.
    static ControlMessage decode(ByteView payload);
    // The kind of event an input message's payload names, read from its first members alone
    // (the message's kind, its value, the event's kind) without reading the rest: for passing
    // over input nobody will take without the cost of decoding it. Nothing for other messages,
    // and for an input message written otherwise than this protocol's writers write one (an
    // unknown member first: only decoding tells its kind then). A payload named so decodes as
    // that kind or not at all, unless it repeats a member (the last one counts).
    static std::optional<InputEvent::Kind> inputKindOf(ByteView payload);

    bool operator==(const ControlMessage&) const = default;
};

static_assert(std::variant_size_v<decltype(ControlMessage::value)> == ControlMessage::kindCount);
static_assert(static_cast<std::size_t>(ControlMessage::Kind::streamProfile) + 1 == ControlMessage::kindCount);

// Who sends a kind once the handshake is over. The three handshake messages (hello,
// pairRequest, welcome) belong to neither side afterwards; clipboard and remotePeer travel
// both ways.
enum class MessageDirection : std::uint8_t { handshake, phoneToHost, hostToPhone, bothWays };
MessageDirection directionOf(ControlMessage::Kind kind);

// The kind's name, which is also its member name in JSON ("hello", "appListRequest").
std::string_view toString(ControlMessage::Kind kind);
std::ostream& operator<<(std::ostream& stream, ControlMessage::Kind kind);

void toJson(JsonOut& out, const ControlMessage& message);
void fromJson(const JsonIn& in, ControlMessage& message);

} // namespace skarvo
