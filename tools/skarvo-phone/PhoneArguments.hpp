// PhoneArguments.hpp
//
// The command line of skarvo-phone, read strictly: an unknown option, a missing value or a
// number out of range is a usage error naming the option. Options may stand before or after
// the command. An argument that may be an invitation URL is never repeated in an error,
// because the URL carries the pairing secret.
#pragma once

#include "StreamCore/Connection/ManualAddress.hpp"
#include "StreamCore/Identity/PeerID.hpp"
#include "StreamCore/Messages/ControlMessage.hpp"
#include "StreamCore/Pairing/PairingInvitation.hpp"
#include "tools/skarvo-phone/ControlsCommand.hpp"
#include "tools/skarvo-phone/ClipArguments.hpp"
#include "tools/skarvo-phone/InputArguments.hpp"
#include "tools/skarvo-phone/OverviewArguments.hpp"
#include "tools/skarvo-phone/ShortcutArguments.hpp"
#include "tools/skarvo-phone/WindowControlCommands.hpp"
#include "tools/skarvo-phone/ZoomScript.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace skarvo {

struct PhoneArguments {
    enum class Command {
        Pair, Connect, Ping, Windows, Send, Listen, Stream, Shortcuts, CheckShortcuts, Sticky, Hosts,
        Tap, Drag, Scroll, Key, Type, Shortcut,
        Overview, Thumbs, Icons, Activate, Apps, Launch,
        Volume, Step, Mute, Media, Clip,
        WindowCommand, Fit,
    };

    // What `stream` asks for unless told otherwise.
    static constexpr std::int64_t kDefaultFps = 60;
    static constexpr std::int64_t kDefaultBitrateKbps = 10000;

    Command command = Command::Connect;
    std::optional<PairingInvitation> invitation; // pair
    int pingCount = 1;                           // ping
    std::optional<ControlMessage> message;       // send
    std::optional<StreamRequest> streamRequest;  // stream <windowID> with --fps, --bitrate, --codec, --scale
    std::optional<std::int64_t> packetLimit;     // --packets N: stream until N packets have arrived
    std::optional<std::filesystem::path> videoFile; // --out FILE: where stream writes the video
    bool decode = false;                            // --decode: stream decodes every packet
    std::optional<std::filesystem::path> framesDirectory; // --frames DIR: decoded pictures as PNG
    std::optional<std::filesystem::path> reference;       // --reference PNG: PSNR of every picture
    struct Listen {
        bool mutesMac = false;                        // --mute
        double seconds = 5;                           // --seconds N
        std::optional<std::filesystem::path> wavFile; // --wav FILE
    };
    Listen listen;                               // listen
    ShortcutArguments shortcuts;                 // shortcuts, check-shortcuts, sticky
    InputArguments input;                        // tap, drag, scroll, key, type, shortcut, check-shortcuts COMBO...
    OverviewArguments overview;                  // overview, thumbs, icons, activate
    ControlsArguments controls;                  // volume (--sweep), step, mute, media
    ClipArguments clip;                          // clip send|get
    WindowControlArguments windowControl;        // command, fit (with --window)
    std::optional<ZoomScript> zoomScript;        // --sharpness SCRIPT: the scale follows a scripted zoom

    std::optional<std::filesystem::path> storeDirectory; // --store DIR
    std::optional<std::string> hostAddress;              // --host ADDRESS (needs --port)
    std::optional<std::uint16_t> port;                   // --port N
    std::optional<PeerID> hostID;                        // --host-id ID: which known host
    std::optional<std::string> deviceName;               // --name NAME
    std::optional<std::chrono::nanoseconds> wait;        // --wait SECONDS (for stream: how long to receive)
    bool replaceKey = false;                             // --replace-key: confirm a changed host key
    std::vector<ManualAddress> addresses;                // --address HOST[:PORT], any number: typed addresses
    bool reconnect = false;                              // --reconnect: keep the link up (connect, stream)

    // Reads the arguments after the program name. Throws PhoneError (Usage).
    static PhoneArguments parse(const std::vector<std::string>& arguments);

    // The text printed for a usage error.
    static const char* usage();
};

} // namespace skarvo
