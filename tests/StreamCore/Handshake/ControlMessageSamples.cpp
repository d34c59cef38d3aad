// ControlMessageSamples.cpp
//
// The sample of every message kind. Its one function builds several hundred temporaries; with
// address instrumentation the compiler spends minutes on it (the poisoning of each temporary's
// stack slot grows with their number), so the function is built without it: it only assembles
// constants, and the tests that read its result are instrumented as usual.
#include "StreamCore/Handshake/ControlMessageSamples.hpp"

namespace skarvo {
namespace testing {

// Each entry pairs a message with the JSON text it stands for, and the list is built anew on every
// call. The connected handshake test runs through all entries and expects 22 deliveries, so
// leaving out a kind that the host sends, or giving it a second sample, breaks that count. Some
// names in the JSON differ from the C++ ones and must stay as they are for the other side to read
// them: HostControl is macControl, HostAudio is macAudio, and HostToPhone is macToPhone.
__attribute__((no_sanitize("address")))
std::vector<ControlMessageSample> controlMessageSamples() {
    using M = ControlMessage;
    // This text must describe the same window as sampleOverviewWindow(), as the two are paired in
    // several entries. It is held as a std::string because two string literals or char pointers
    // cannot be joined with a plus sign.
    const std::string window = kSampleOverviewWindowJson;
    // These 64 hex digits give 32 bytes. The result of fromHex is dereferenced below without a
    // check, so the text has to stay valid hex of the length it accepts. The same string goes into
    // the expected JSON, which keeps both sides in step.
    const std::string endpointHex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

    // The display lies to the left of the origin: it starts at x = -2560 and is 2560 wide, so its
    // right edge is at 0. A reader that took x as unsigned would fail on this entry.
    OverviewDisplay display{2, "Studio Display", -2560, 0, 2560, 1440, false};

    // The dock list further down names this app and also org.example.gone, which has no entry
    // among the apps. A dock ID without a matching app is therefore a valid message.
    LaunchableApp editor{"org.example.editor", "Editor", {"Text Editor"}, true};

    // At 48000 frames a second, 480 frames per packet make 10 ms of sound. The codec goes into the
    // JSON as a number, 1 for opus.
    AudioFormat format;
    format.codec = AudioCodec::opus;
    format.sampleRate = 48000;
    format.channels = 2;
    format.framesPerPacket = 480;
    // JSON has no type for bytes, so the cookie travels as base64: the bytes 1 and 2 become
    // "AQI=", with one padding sign because two bytes do not fill a group of three.
    format.cookie = Bytes{1, 2};

    ListenState listening;
    listening.isOn = true;
    // A source without further data still encodes as an object, {"wholeMac":{}}, in the same
    // one-key form as the other cases with a payload.
    listening.source = ListenSource::wholeMac();
    listening.format = format;
    listening.isMacMuted = true;

    ClipboardTransfer transfer;
    transfer.id = 12;
    transfer.reason = ClipboardReason::copied;
    // The entries announce formats and sizes, 5 and 40 bytes here, and hold no contents. Their
    // order is kept in the JSON array.
    transfer.entries = {{ClipboardFormat::plainText, 5}, {ClipboardFormat::html, 40}};
    transfer.isConcealed = false;

    // Several values sit at an edge on purpose of the check: hostNanos is the largest unsigned
    // 64-bit number, which a double would round, and the activated window ID is the largest 32-bit
    // one. Empty optionals are left out of the JSON, as in windowActivated, while an empty list
    // stays as []. The fitted size is rounded to whole numbers, so 390.4 by 843.5 becomes 390 by
    // 844. Modifiers add up as bits: command is 8, control and option together 6.
    return {
        {M{M::Hello{15, "Ana's phone"}}, R"({"hello":{"protocolVersion":15,"name":"Ana's phone"}})"},
        {M{M::PairRequest{PairingRequest{15, samplePeerID(), "Ana's phone", sampleProof()}}},
         R"({"pairRequest":{"_0":{"protocolVersion":15,"deviceID":")" + samplePeerID().description() +
             R"(","name":"Ana's phone","proof":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="}}})"},
        {M{M::Welcome{15, "Studio"}}, R"({"welcome":{"protocolVersion":15,"name":"Studio"}})"},
        {M{M::ListWindows{}}, R"({"listWindows":{}})"},
        {M{M::WindowList{{WindowInfo{42, "Report — draft", "Editor", 1024, 768}, WindowInfo{7, "", "Terminal", 640, 480}}}},
         R"({"windowList":{"_0":[{"id":42,"title":"Report — draft","appName":"Editor","width":1024,"height":768},)"
         R"({"id":7,"title":"","appName":"Terminal","width":640,"height":480}]}})"},
        {M{M::StartStream{StreamRequest{42, 60, 8000, VideoCodec::hevc, StreamScale::standard}}},
         R"({"startStream":{"_0":{"windowID":42,"fps":60,"bitrateKbps":8000,"codec":2,"scale":"standard"}}})"},
        {M{M::StreamStarted{StreamInfo{42, 2048, 1536, VideoCodec::h264, 60}}},
         R"({"streamStarted":{"_0":{"windowID":42,"pixelWidth":2048,"pixelHeight":1536,"codec":1,"fps":60}}})"},
        {M{M::StopStream{}}, R"({"stopStream":{}})"},
        {M{M::RequestKeyframe{}}, R"({"requestKeyframe":{}})"},
        {M{M::Ping{7, 123456789012}}, R"({"ping":{"id":7,"clientNanos":123456789012}})"},
        {M{M::Pong{7, 123456789012, std::numeric_limits<std::uint64_t>::max()}},
         R"({"pong":{"id":7,"clientNanos":123456789012,"hostNanos":18446744073709551615}})"},
        {M{M::Input{InputEvent::mouseDown(0.25, 0.5, MouseButton::right, 2)}},
         R"({"input":{"_0":{"mouseDown":{"x":0.25,"y":0.5,"button":1,"clickCount":2}}}})"},
        {M{M::Error{HostError::versionMismatch(15, 10)}},
         R"({"error":{"_0":{"versionMismatch":{"host":15,"client":10}}}})"},
        {M{M::OverviewRequest{skarvo::OverviewRequest{true}}}, R"({"overviewRequest":{"_0":{"watch":true}}})"},
        {M{M::Overview{OverviewList{{sampleOverviewWindow()}, {display}}}},
         R"({"overview":{"_0":{"windows":[)" + window +
             R"(],"displays":[{"id":2,"name":"Studio Display","x":-2560,"y":0,"width":2560,"height":1440,"isMain":false}]}}})"},
        {M{M::OverviewChanges{skarvo::OverviewChanges{{}, {sampleOverviewWindow()}, {4, 5}, std::nullopt}}},
         R"({"overviewChanges":{"_0":{"added":[],"updated":[)" + window + R"(],"removed":[4,5]}}})"},
        {M{M::ThumbnailRequest{skarvo::ThumbnailRequest{{42, 7}, 320}}},
         R"({"thumbnailRequest":{"_0":{"windowIDs":[42,7],"maxPixelSize":320}}})"},
        {M{M::AppIconRequest{{"org.example.editor", "org.example.mail"}}},
         R"({"appIconRequest":{"_0":["org.example.editor","org.example.mail"]}})"},
        {M{M::ActivateWindow{4294967295u}}, R"({"activateWindow":{"windowID":4294967295}})"},
        {M{M::WindowActivated{WindowActivation{42, ActivationOutcome::frontmost, std::nullopt}}},
         R"({"windowActivated":{"_0":{"windowID":42,"outcome":"frontmost"}}})"},
        {M{M::WindowCommand{skarvo::WindowCommand::toggleFullScreen}}, R"({"windowCommand":{"_0":"toggleFullScreen"}})"},
        {M{M::WindowCommandResult{skarvo::WindowCommandResult{skarvo::WindowCommand::close, WindowCommandOutcome::tabClosed}}},
         R"({"windowCommandResult":{"_0":{"command":"close","outcome":"tabClosed"}}})"},
        {M{M::StreamEnded{StreamEnd::windowMinimized}}, R"({"streamEnded":{"_0":"windowMinimized"}})"},
        {M{M::ShortcutCheck{{KeyCombo::character("c", Modifiers::command),
                             KeyCombo::named(NamedKey::pageDown, Modifiers{})}}},
         R"({"shortcutCheck":{"_0":[{"key":{"character":{"_0":"c"}},"modifiers":8},)"
         R"({"key":{"named":{"_0":"pageDown"}},"modifiers":0}]}})"},
        {M{M::ShortcutsUnavailable{{KeyCombo::named(NamedKey::f5, Modifiers{Modifiers::control, Modifiers::option})}}},
         R"({"shortcutsUnavailable":{"_0":[{"key":{"named":{"_0":"f5"}},"modifiers":6}]}})"},
        {M{M::StreamWindowChanged{sampleOverviewWindow()}}, R"({"streamWindowChanged":{"_0":)" + window + "}}"},
        {M{M::AppListRequest{}}, R"({"appListRequest":{}})"},
        {M{M::AppList{skarvo::AppList{{editor}, {"org.example.editor", "org.example.gone"}}}},
         R"({"appList":{"_0":{"apps":[{"bundleID":"org.example.editor","displayName":"Editor",)"
         R"("otherNames":["Text Editor"],"isRunning":true}],"dockBundleIDs":["org.example.editor","org.example.gone"]}}})"},
        {M{M::LaunchApp{"org.example.editor"}}, R"({"launchApp":{"bundleID":"org.example.editor"}})"},
        {M{M::AppLaunched{AppLaunch{"org.example.editor", AppLaunchOutcome::opened, sampleOverviewWindow(),
                                    ActivationOutcome::onScreen}}},
         R"({"appLaunched":{"_0":{"bundleID":"org.example.editor","outcome":"opened","window":)" + window +
             R"(,"activation":"onScreen"}}})"},
        {M{M::ClipboardSettings{skarvo::ClipboardSettings{true, skarvo::ClipboardSettings::HostToPhone::everyCopy}}},
         R"({"clipboardSettings":{"_0":{"isEnabled":true,"macToPhone":"everyCopy"}}})"},
        {M{M::Clipboard{transfer}},
         R"({"clipboard":{"_0":{"id":12,"reason":"copied","entries":[{"format":"plainText","byteCount":5},)"
         R"({"format":"html","byteCount":40}],"isConcealed":false}}})"},
        {M{M::ClipboardRequest{true}}, R"({"clipboardRequest":{"includeConcealed":true}})"},
        {M{M::ClipboardResult{skarvo::ClipboardResult{12u, skarvo::ClipboardResult::Outcome::pasted}}},
         R"({"clipboardResult":{"_0":{"transferID":12,"outcome":"pasted"}}})"},
        {M{M::HostControl{skarvo::HostControl::setVolume(0.5)}}, R"({"macControl":{"_0":{"setVolume":{"_0":0.5}}}})"},
        {M{M::HostAudio{HostAudioState{"Speakers", 0.25, false, true, true}}},
         R"({"macAudio":{"_0":{"outputName":"Speakers","level":0.25,"isMuted":false,"isAdjustable":true,"canMute":true}}})"},
        {M{M::Listen{ListenRequest{true, false}}}, R"({"listen":{"_0":{"isOn":true,"mutesMac":false}}})"},
        {M{M::ListenState{listening}},
         R"({"listenState":{"_0":{"isOn":true,"source":{"wholeMac":{}},"format":{"codec":1,"sampleRate":48000,)"
         R"("channels":2,"framesPerPacket":480,"cookie":"AQI="},"isMacMuted":true}}})"},
        {M{M::FitWindow{WindowFitRequest::fit(FitArea{390, 844, 3, FitDevice::phone})}},
         R"({"fitWindow":{"_0":{"fit":{"_0":{"width":390.0,"height":844.0,"pixelScale":3.0,"device":"phone"}}}}})"},
        {M{M::WindowFitState{skarvo::WindowFitState(skarvo::WindowFitState::Outcome::fitted, PlaneSize{390.4, 843.5})}},
         R"({"windowFitState":{"_0":{"outcome":"fitted","width":390,"height":844}}})"},
        {M{M::Reachability{HostReachability(51000, {ReachableAddress{*IPAddress::parse("192.168.1.20"), AddressKind::local},
                                                   ReachableAddress{*IPAddress::parse("fd00::20"), AddressKind::overlay}})}},
         R"({"reachability":{"_0":{"port":51000,"addresses":[{"address":"192.168.1.20","kind":"local"},)"
         R"({"address":"fd00::20","kind":"overlay"}]}}})"},
        {M{M::RemotePeer{skarvo::RemotePeer{*RemoteEndpointID::fromHex(endpointHex), RemoteAccess::on}}},
         R"({"remotePeer":{"_0":{"endpointID":")" + endpointHex + R"(","access":"on"}}})"},
        {M{M::StreamProfile{skarvo::StreamProfile::relayed}}, R"({"streamProfile":{"_0":"relayed"}})"},
    };
}

} // namespace testing
} // namespace skarvo
