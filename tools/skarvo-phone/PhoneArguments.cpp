// PhoneArguments.cpp
#include "tools/skarvo-phone/PhoneArguments.hpp"

#include "StreamCore/Json/DecodingError.hpp"
#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Messages/StreamRequest.hpp"
#include "tools/skarvo-phone/ArgumentText.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"
#include "tools/skarvo-phone/TypedAddress.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace skarvo {

namespace {

// Turns the command line into a PhoneArguments value, or throws an error that says what is wrong.
// One pass over the words stores options in the result or in lists grouped by the commands that
// take them, because the command may stand after its options. Words without a leading "--" are
// gathered in order, and the first of them is the command. The lists are then held against that
// command, and a switch checks the remaining words or hands them to the parser of the command's
// group.
constexpr double kMaxWaitSeconds = 24 * 60 * 60;
// Small enough for the cast to int where the ping count is stored.
constexpr int kMaxPingCount = 100000;
// The ranges the host keeps a stream request within anyway.
constexpr std::int64_t kMaxPackets = 100000000;

// Reads a decimal number of seconds, fractions allowed. The option's name is passed in only for
// the error text, as --seconds shares this with --wait.
double parseSeconds(const std::string& text, const std::string& option = "--wait") {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod() stops at the first character it cannot use, so comparing `end` with the end of the
    // text refuses "5s". Empty text is tested apart because there `end` equals both. isfinite() is
    // needed for "nan", which would pass both range comparisons.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || value < 0 ||
        value > kMaxWaitSeconds)
        throw usageError(option + " must be a number of seconds from 0 to " + std::to_string(int(kMaxWaitSeconds)) +
                         ", got " + shownArgument(text));
    return value;
}

// Matches the whole word, case included. An unknown word gives an empty result, and parse() words
// the error.
std::optional<PhoneArguments::Command> commandNamed(std::string_view name) {
    using Command = PhoneArguments::Command;
    if (name == "pair")
        return Command::Pair;
    if (name == "connect")
        return Command::Connect;
    if (name == "ping")
        return Command::Ping;
    if (name == "windows")
        return Command::Windows;
    if (name == "send")
        return Command::Send;
    if (name == "listen")
        return Command::Listen;
    if (name == "stream")
        return Command::Stream;
    if (name == "shortcuts")
        return Command::Shortcuts;
    // This word leads to one of two parsers, depending on whether --library is among the options;
    // parse() decides that in its switch.
    if (name == "check-shortcuts")
        return Command::CheckShortcuts;
    if (name == "sticky")
        return Command::Sticky;
    if (name == "hosts")
        return Command::Hosts;
    if (name == "tap")
        return Command::Tap;
    if (name == "drag")
        return Command::Drag;
    if (name == "scroll")
        return Command::Scroll;
    if (name == "key")
        return Command::Key;
    if (name == "type")
        return Command::Type;
    if (name == "shortcut")
        return Command::Shortcut;
    // The six words from here to `launch` also stand in OverviewArguments::isCommand(). Both lists
    // must agree: this one chooses the case in the switch, the other lets the overview options
    // through.
    if (name == "overview")
        return Command::Overview;
    if (name == "thumbs")
        return Command::Thumbs;
    if (name == "icons")
        return Command::Icons;
    if (name == "activate")
        return Command::Activate;
    if (name == "apps")
        return Command::Apps;
    if (name == "launch")
        return Command::Launch;
    // This word and the next three share one parser, ControlsArguments, which gets the word itself
    // to tell them apart.
    if (name == "volume")
        return Command::Volume;
    if (name == "step")
        return Command::Step;
    if (name == "mute")
        return Command::Mute;
    if (name == "media")
        return Command::Media;
    if (name == "clip")
        return Command::Clip;
    // The word `command` becomes WindowCommand. Together with `fit` it is read by
    // WindowControlArguments and may carry --window.
    if (name == "command")
        return Command::WindowCommand;
    if (name == "fit")
        return Command::Fit;
    return std::nullopt;
}

// Both limits are inclusive, and equal limits demand an exact count.
void expectArgumentCount(std::string_view command, const std::vector<std::string>& given, std::size_t minimum,
                         std::size_t maximum) {
    if (given.size() >= minimum && given.size() <= maximum)
        return;
    // The values are not repeated: one of them may be an invitation URL.
    std::string expected = minimum == maximum ? std::to_string(minimum)
                                              : std::to_string(minimum) + " to " + std::to_string(maximum);
    // Only an exact count of 1 takes the singular: "pair takes 1 argument, got 0", but "ping takes
    // 0 to 1 arguments, got 2".
    throw usageError(std::string(command) + " takes " + expected + " argument" + (maximum == 1 && minimum == 1 ? "" : "s") + ", got " +
                     std::to_string(given.size()));
}

} // namespace

// The order of checks decides which error is shown when there are several: first a bad or unknown
// option, in command-line order, then --host without --port, then the command, then options that
// do not fit it, and last the command's own arguments.
PhoneArguments PhoneArguments::parse(const std::vector<std::string>& arguments) {
    PhoneArguments result;
    std::vector<std::string> positional;
    // The stream options, checked against the command once it is known.
    std::optional<std::int64_t> fps;
    // Kept as optionals so that "not given" differs from a given value; the defaults are filled in
    // only in the stream case.
    std::optional<std::int64_t> bitrateKbps;
    std::optional<VideoCodec> codec;
    std::optional<StreamScale> scale;
    // Holds the names alone. The values are stored elsewhere, and the first name is quoted when
    // the command turns out not to be stream.
    std::vector<std::string> streamOptions;
    // Takes the options of both ShortcutArguments and InputArguments, since check-shortcuts can go
    // to either parser.
    std::vector<ShortcutArguments::Option> shortcutOptions;
    std::vector<std::string> listenOptions;
    std::vector<ShortcutArguments::Option> overviewOptions;
    // Not part of the result itself; it is passed to ControlsArguments once the command is known
    // to be volume.
    bool sweep = false;
    std::vector<ShortcutArguments::Option> clipOptions;

    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // A single dash does not make an option, so negative numbers pass as arguments: in `scroll
        // 0.5 0.5 0 -40` the last word is positional. A bare "--" does count as an option and ends
        // up as an unknown one.
        if (argument.size() < 2 || argument.compare(0, 2, "--") != 0) {
            positional.push_back(argument);
            continue;
        }
        std::string name = argument;
        std::optional<std::string> inlineValue;
        // Only the first '=' splits, so `--out=a=b.h264` names the file a=b.h264. `--name=` gives
        // an empty inline value, which is not the same as none: the next word is then not
        // consumed.
        if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            inlineValue = argument.substr(equals + 1);
        }
        if (name == "--replace-key") {
            // Tests for presence, not content, so even `--replace-key=` is refused. The other
            // flags below do the same.
            if (inlineValue)
                throw usageError("--replace-key takes no value");
            result.replaceKey = true;
            continue;
        }
        if (name == "--sweep") {
            if (inlineValue)
                throw usageError("--sweep takes no value");
            sweep = true;
            continue;
        }
        if (name == "--decode") {
            if (inlineValue)
                throw usageError("--decode takes no value");
            result.decode = true;
            // Recorded as a stream option, so that --decode with another command is refused after
            // the loop.
            streamOptions.push_back(name);
            continue;
        }
        if (name == "--mute") {
            if (inlineValue)
                throw usageError("--mute takes no value");
            // This option belongs to listen and has nothing to do with the `mute` command, which
            // is a positional word.
            result.listen.mutesMac = true;
            listenOptions.push_back(name);
            continue;
        }
        if (name == "--reconnect") {
            if (inlineValue)
                throw usageError("--reconnect takes no value");
            // Not put in a list, because two commands accept it; its own check follows after the
            // loop.
            result.reconnect = true;
            continue;
        }
        // Gives the option's value: the part after '=', or else the next word. In the second case
        // it moves the loop's index past that word, so it must be called only once per option. The
        // next word is taken whatever it looks like: `--name --x` sets the name to "--x".
        auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (index + 1 >= arguments.size())
                throw usageError(name + " needs a value");
            return arguments[++index];
        };
        if (name == "--store") {
            const std::string directory = value();
            if (directory.empty())
                throw usageError("--store needs a directory, got an empty text");
            // Only stored here. What it names depends on the command: for shortcuts it is a
            // document and not the phone's own directory, which the switch sorts out.
            result.storeDirectory = std::filesystem::path(directory);
        } else if (name == "--host") {
            const std::string address = value();
            if (address.empty())
                throw usageError("--host needs an address, got an empty text");
            result.hostAddress = address;
        } else if (name == "--address") {
            const std::string text = value();
            try {
                // Every --address adds to the list, whereas a repeated --host replaces the earlier
                // one.
                result.addresses.push_back(parseTypedAddress(text));
            } catch (const ManualAddress::Error& error) {
                // The address parser's own error is turned into a usage error that shows the text
                // and the reason.
                throw usageError("--address " + shownArgument(text) + ": " + describeProblem(error.problem()));
            }
        } else if (name == "--port") {
            // The range makes the cast to 16 bits lossless and refuses port 0.
            result.port = static_cast<std::uint16_t>(argumentInteger(value(), "--port", 1, 65535));
        } else if (name == "--host-id") {
            const std::string text = value();
            // Text that is not a host ID gives an empty result, which the next line turns into the
            // error.
            result.hostID = PeerID::fromBase64URL(text);
            if (!result.hostID)
                throw usageError("--host-id must be a host ID of 22 base64url characters, got " + shownArgument(text));
        } else if (name == "--name") {
            const std::string deviceName = value();
            if (deviceName.empty())
                throw usageError("--name needs a device name, got an empty text");
            result.deviceName = deviceName;
        } else if (name == "--wait") {
            const std::chrono::duration<double> seconds{parseSeconds(value())};
            // Fractions survive down to the nanosecond: 1.5 becomes 1500000000. The longest wait,
            // 86400 seconds, is 86400000000000 nanoseconds and fits in 64 bits.
            result.wait = std::chrono::duration_cast<std::chrono::nanoseconds>(seconds);
        } else if (name == "--fps") {
            // The limits come from StreamRequest, so a number outside them is refused here and not
            // quietly adjusted.
            fps = argumentInteger(value(), "--fps", StreamRequest::minFps, StreamRequest::maxFps);
            streamOptions.push_back(name);
        } else if (name == "--bitrate" || name == "--kbps") {
            // Both spellings set the same variable, so the later one wins. `name` is passed along
            // so that an error quotes the spelling that was typed.
            bitrateKbps = argumentInteger(value(), name, StreamRequest::minBitrateKbps, StreamRequest::maxBitrateKbps);
            streamOptions.push_back(name);
        } else if (name == "--codec") {
            const std::string text = value();
            if (text == "h264")
                codec = VideoCodec::h264;
            else if (text == "hevc")
                codec = VideoCodec::hevc;
            else
                throw usageError("--codec must be h264 or hevc, got " + shownArgument(text));
            // Recorded after the value was checked, so `ping --codec other` complains about the
            // codec and not about the command.
            streamOptions.push_back(name);
        } else if (name == "--scale") {
            const std::string text = value();
            // The accepted words are those streamScaleFromRawValue() knows; the error text lists
            // them by hand.
            scale = streamScaleFromRawValue(text);
            if (!scale)
                throw usageError("--scale must be native or standard, got " + shownArgument(text));
            streamOptions.push_back(name);
        } else if (name == "--sharpness") {
            // The script is parsed at once, so a mistake in it is reported before any command
            // runs. That a script is present also matters later, when --scale is checked.
            result.zoomScript = ZoomScript::parse(value());
            streamOptions.push_back(name);
        } else if (name == "--packets") {
            result.packetLimit = argumentInteger(value(), "--packets", 1, kMaxPackets);
            streamOptions.push_back(name);
        } else if (name == "--out") {
            const std::string file = value();
            if (file.empty())
                throw usageError("--out needs a file name, got an empty text");
            // Only the name is kept; the file is not opened here, so an error later in the command
            // line leaves no empty file behind.
            result.videoFile = std::filesystem::path(file);
            streamOptions.push_back(name);
        } else if (name == "--frames" || name == "--reference") {
            // The two options differ only in the field they set, which the conditional expression
            // below picks as the target of the assignment.
            const std::string path = value();
            if (path.empty())
                throw usageError(name + " needs a path, got an empty text");
            (name == "--frames" ? result.framesDirectory : result.reference) = std::filesystem::path(path);
            // Both options work on decoded pictures, so they switch decoding on without --decode.
            result.decode = true;
            streamOptions.push_back(name);
        } else if (name == "--seconds") {
            result.listen.seconds = parseSeconds(value(), "--seconds");
            // parseSeconds() accepts 0, which is a valid --wait but not a valid time to listen.
            if (result.listen.seconds <= 0)
                throw usageError("--seconds must be more than 0");
            listenOptions.push_back(name);
        } else if (name == "--wav") {
            const std::string file = value();
            if (file.empty())
                throw usageError("--wav needs a file name, got an empty text");
            result.listen.wavFile = std::filesystem::path(file);
            listenOptions.push_back(name);
        } else if (OverviewArguments::isOption(name)) {
            // value() runs only for options that take one, so a flag does not swallow the next
            // word. For a flag the inline value is passed on instead, and the group's parser can
            // refuse it. The groups are asked in turn, and a name known to two of them would go to
            // the first.
            overviewOptions.push_back({name, OverviewArguments::optionTakesValue(name) ? std::optional(value()) : inlineValue});
        } else if (ClipArguments::isOption(name)) {
            clipOptions.push_back({name, ClipArguments::optionTakesValue(name) ? std::optional(value()) : inlineValue});
        } else if (ShortcutArguments::isOption(name)) {
            shortcutOptions.push_back({name, ShortcutArguments::optionTakesValue(name) ? std::optional(value()) : inlineValue});
        } else if (InputArguments::isOption(name)) {
            // Goes into the same list as the shortcut options, and so falls under the same check
            // after the loop.
            shortcutOptions.push_back({name, InputArguments::optionTakesValue(name) ? std::optional(value()) : inlineValue});
        } else {
            // Shows only the part before '=', not the value.
            throw usageError("unknown option " + shownArgument(name));
        }
    }

    // True when exactly one of the two is present; the message then names the one that was given
    // and the one that is missing.
    if (result.hostAddress.has_value() != result.port.has_value())
        throw usageError(result.hostAddress ? "--host needs --port as well" : "--port needs --host as well");
    if (positional.empty())
        throw usageError("no command given");

    // The first positional word, wherever it stands, so `--wait 5 ping` and `ping --wait 5` mean
    // the same.
    const std::string commandName = positional.front();
    const std::optional<Command> command = commandNamed(commandName);
    if (!command)
        throw usageError("unknown command " + shownArgument(commandName));
    result.command = *command;
    // Needs at least one positional word, which the check for an empty list above ensures.
    const std::vector<std::string> rest(positional.begin() + 1, positional.end());
    // Names the first option that does not fit, in the order typed.
    if (*command != Command::Stream && !streamOptions.empty())
        throw usageError(streamOptions.front() + " is only for the stream command");
    if (sweep && *command != Command::Volume)
        throw usageError("--sweep is only for the volume command");
    if (*command != Command::Listen && !listenOptions.empty())
        throw usageError(listenOptions.front() + " is only for the listen command");
    if (*command != Command::Clip && !clipOptions.empty())
        throw usageError(clipOptions.front().name + " is only for the clip command");
    // clip may stream a window first, as the input commands do.
    const bool clipWindow = *command == Command::Clip &&
                            std::all_of(shortcutOptions.begin(), shortcutOptions.end(),
                                        [](const ShortcutArguments::Option& option) { return option.name == "--window"; });
    // The window commands and fits may stream a window first too.
    const bool windowControlWindow = WindowControlArguments::isCommand(commandName) &&
                                     std::all_of(shortcutOptions.begin(), shortcutOptions.end(),
                                                 [](const ShortcutArguments::Option& option) { return option.name == "--window"; });
    // Input and shortcut commands may use the whole list; clip and the window commands pass only
    // if every entry is --window. So `clip get --window 7` is accepted and `clip get --right` is
    // refused. An empty list satisfies all_of(), hence the separate test for emptiness at the end.
    if (!ShortcutArguments::isCommand(commandName) && !InputArguments::isCommand(commandName) && !clipWindow &&
        !windowControlWindow && !shortcutOptions.empty())
        throw usageError(shortcutOptions.front().name + " is only for the input, check-shortcuts and sticky commands");
    // Checks only the group; which of the overview commands takes which option is left to
    // OverviewArguments::parse().
    if (!OverviewArguments::isCommand(commandName) && !overviewOptions.empty())
        throw usageError(overviewOptions.front().name + " is only for the overview, thumbs, icons and apps commands");
    // Tested on the optional, before the default is filled in, so that only a --scale really typed
    // counts as a conflict.
    if (result.zoomScript && scale)
        throw usageError("--scale cannot go with --sharpness, which starts at standard and chooses the scale itself");
    if (result.reconnect && *command != Command::Connect && *command != Command::Stream)
        throw usageError("--reconnect is only for the connect and stream commands");

    // There is no default case, so compilers that check enum switches can point out a new command
    // that is not handled here.
    switch (*command) {
    case Command::Pair:
        expectArgumentCount(commandName, rest, 1, 1);
        try {
            // Reading the invitation here makes a damaged one a usage error, found before parse()
            // returns. The text of the error comes from the exception and not from the argument.
            result.invitation = PairingInvitation::fromURL(rest.front());
        } catch (const PairingInvitation::ParseError& error) {
            throw usageError(std::string("the invitation cannot be read: ") + error.what());
        }
        // --host-id is optional with pair, but if given it must name the very host of the
        // invitation.
        if (result.hostID && *result.hostID != result.invitation->hostID())
            throw usageError("--host-id " + result.hostID->description() + " is not the host of the invitation");
        break;
    case Command::Volume:
    case Command::Step:
    case Command::Mute:
    // `sweep` can be true only for volume here, as the check above refused it for the other three.
    case Command::Media: result.controls = ControlsArguments::parse(commandName, rest, sweep); break;
    case Command::WindowCommand:
    case Command::Fit:
        result.windowControl = WindowControlArguments::parse(commandName, rest);
        // The name is not looked at: the check before the switch is what makes every entry a
        // --window. With several, the last one wins.
        for (const ShortcutArguments::Option& option : shortcutOptions)
            result.windowControl.windowID = static_cast<std::uint32_t>(argumentInteger(
                option.value.value_or(""), "--window", 0, std::numeric_limits<std::uint32_t>::max()));
        break;
    case Command::Ping:
        expectArgumentCount(commandName, rest, 0, 1);
        // Without an argument, pingCount keeps the value it was declared with.
        if (!rest.empty())
            result.pingCount = static_cast<int>(argumentInteger(rest.front(), "the ping count", 1, kMaxPingCount));
        break;
    case Command::Send:
        expectArgumentCount(commandName, rest, 1, 1);
        try {
            // The text is decoded into a typed message here, so JSON that is not a control message
            // is refused as a usage error with the decoder's reason.
            result.message = decodeJsonText<ControlMessage>(rest.front());
        } catch (const DecodingError& error) {
            throw usageError(std::string("the message is not a control message: ") + error.what());
        }
        break;
    case Command::Stream: {
        expectArgumentCount(commandName, rest, 1, 1);
        // Built complete and then stored, so streamRequest is set only when the window ID was
        // valid. `stream 42 --fps 30` gives window 42 at 30 frames, with the default bit rate,
        // h264 and native scale.
        StreamRequest request;
        request.windowID = static_cast<std::uint32_t>(argumentInteger(rest.front(), "the window ID", 0, std::numeric_limits<std::uint32_t>::max()));
        request.fps = fps.value_or(kDefaultFps);
        request.bitrateKbps = bitrateKbps.value_or(kDefaultBitrateKbps);
        request.codec = codec.value_or(VideoCodec::h264);
        request.scale = scale.value_or(StreamScale::native);
        result.streamRequest = request;
        break;
    }
    case Command::CheckShortcuts: {
        // Decides between the two parsers: with --library the built-in catalogue is asked about,
        // without it the remaining words are combos.
        const bool library = std::any_of(shortcutOptions.begin(), shortcutOptions.end(),
                                         [](const ShortcutArguments::Option& option) { return option.name == "--library"; });
        if (!library) { // the combos named on the command line
            result.input = InputArguments::parse(commandName, rest, shortcutOptions);
            break;
        }
        // Gets the store directory as well, as the other ShortcutArguments commands do.
        result.shortcuts = ShortcutArguments::parse(commandName, rest, shortcutOptions, result.storeDirectory);
        break;
    }
    case Command::Tap:
    case Command::Drag:
    case Command::Scroll:
    case Command::Key:
    case Command::Type:
    case Command::Shortcut:
        // The command name goes along, because one parser serves all six commands and their
        // arguments differ.
        result.input = InputArguments::parse(commandName, rest, shortcutOptions);
        break;
    case Command::Shortcuts:
    case Command::Sticky:
        result.shortcuts = ShortcutArguments::parse(commandName, rest, shortcutOptions, result.storeDirectory);
        // Must come after parse(), which needs the value. Clearing it keeps the document's path
        // from being taken for the phone's own store as well; sticky keeps the value.
        if (*command == Command::Shortcuts)
            result.storeDirectory.reset(); // it named the user document
        break;
    case Command::Clip: {
        // The two lists are joined because clip has options of its own and may also carry
        // --window. The clip options come first, so the order between the two groups on the
        // command line is lost.
        std::vector<ShortcutArguments::Option> options = clipOptions;
        options.insert(options.end(), shortcutOptions.begin(), shortcutOptions.end());
        result.clip = ClipArguments::parse(rest, options);
        break;
    }
    case Command::Connect:
    case Command::Windows:
    case Command::Listen:
    case Command::Hosts:
        // These commands take no words of their own. The options of listen were already stored in
        // the result during the loop.
        expectArgumentCount(commandName, rest, 0, 0);
        break;
    case Command::Overview:
    case Command::Thumbs:
    case Command::Icons:
    case Command::Activate:
    case Command::Apps:
    case Command::Launch:
        // The option list may hold entries of a different overview command; parse() compares each
        // with the command name and throws for those.
        result.overview = OverviewArguments::parse(commandName, rest, overviewOptions);
        break;
    }
    return result;
}

// The text is one literal written by hand. Its ranges and defaults, such as 1 to 120 frames or
// 10000 kbps, are not taken from the constants the parser uses, so a change to StreamRequest's
// limits or to kDefaultFps must be repeated here. The same holds for a new command or option.
const char* PhoneArguments::usage() {
    return "usage: skarvo-phone [options] <command>\n"
           "commands:\n"
           "  pair <invitation URL>   pair with the host of the invitation and remember it\n"
           "  connect                 connect to a known host and print what arrives\n"
           "  ping [count]            measure round trips\n"
           "  windows                 list the host's shareable windows\n"
           "  overview [--watch]      the host's windows by section (current desktop, elsewhere,\n"
           "                          closed); --watch applies the host's changes until --wait\n"
           "  thumbs [--size N] [--dir DIR]  thumbnails of the listed windows as <id>.jpg\n"
           "  icons [--dir DIR] [bundle IDs]  the icons of the listed windows' apps, or of the\n"
           "                          given apps (one request), as <bundle ID>.png\n"
           "  apps [--search text]    the apps the host may launch, one line each; --search keeps\n"
           "                          the best matches of the text, best first\n"
           "  launch <bundle ID>      launch an app and print the host's answer; exits with 1\n"
           "                          unless the app opened\n"
           "  activate <window ID>    bring a window forward\n"
           "  send <json>             send one control message and print what arrives\n"
           "  listen                  listen to the host's sound: print each listenState, decode\n"
           "                          the Opus packets, check that seq has no gap and capture\n"
           "                          times step by 10 ms; --mute silences the host's speakers,\n"
           "                          --seconds N (default 5), --wav FILE keeps the sound;\n"
           "                          exits with 1 on any violation\n"
           "  volume <0..1>           set the host's output level; --sweep [to] sends levels\n"
           "                          from 0 to `to` (default 1) at 60 a second, paced as a slider\n"
           "  step up|down            one step of the volume up or down\n"
           "  mute on|off             mute or unmute the host's output\n"
           "  media play|next|previous  press a media key on the host\n"
           "                          (these four print each report of this computer's sound\n"
           "                          and each error)\n"
           "  hosts                   list the paired hosts, the most recently used first\n"
           "  stream <window ID>      stream a window: print the host's messages, check the\n"
           "                          video packets (rising sequence numbers, a keyframe first\n"
           "                          and after every gap) and write the video with --out;\n"
           "                          ends when the host ends the stream, after --packets or\n"
           "                          after --wait seconds; exits with 1 on any violation\n"
           "  shortcuts <bundle ID>   print the shortcut strip for the app (one button per line);\n"
           "                          with --store FILE, over the user shortcut document FILE,\n"
           "                          which is read, reported and written back cleaned (a\n"
           "                          document that cannot be read or is newer is left alone)\n"
           "  check-shortcuts --library  ask which combos of the built-in catalogue the host\n"
           "                          cannot type; the host answers while it streams a window\n"
           "  check-shortcuts <combo>...  the same for the combos given (command+z, ctrl+left)\n"
           "  tap <x> <y> [--right]   click at a point of the picture (fractions 0 to 1)\n"
           "  drag <x1> <y1> <x2> <y2> [--right]  press, move and release\n"
           "  scroll <x> <y> <dx> <dy>  scroll by pixels at a point\n"
           "  key <usage> [--modifiers N]  a key down and up by HID usage, with modifier bits\n"
           "                          (shift 1, control 2, option 4, command 8)\n"
           "  type <text>             type the text (it is not printed)\n"
           "  shortcut <combo>        deliver a shortcut such as command+z or control+shift+left\n"
           "  sticky <step>...        send input through sticky modifier keys and print what is\n"
           "                          sent; steps: latch|lock control|option|shift|command,\n"
           "                          type TEXT, key USAGE, tap X Y, scroll X Y DX DY\n"
           "  command close|minimize|fullscreen|quit [--window ID]\n"
           "                          act on the streamed window and print the result\n"
           "  fit W H SCALE phone|pad [--window ID]  fit the streamed window to a screen of W x H\n"
           "                          points once the area has settled; fit off puts it back\n"
           "  clip send --text T | --file F --format FORMAT [--paste]\n"
           "                          send to the host's clipboard (FORMAT png, jpeg, html,\n"
           "                          rtf, url or text); --paste also pastes it into the\n"
           "                          streamed window; exits with 1 unless stored or pasted\n"
           "  clip get [--concealed] [--save DIR]  ask for the host's clipboard and write it\n"
           "                          to DIR/clipboard.EXT; --concealed takes a concealed one too\n"
           "options:\n"
           "  --store DIR             the phone's identity and known hosts\n"
           "                          (default $XDG_DATA_HOME/skarvo-phone)\n"
           "  --host ADDRESS --port N connect there instead of finding the host by DNS-SD\n"
           "  --address HOST[:PORT]   also race this address of the host (any number; [v6]:port);\n"
           "                          with remembered or typed addresses the phone races them\n"
           "                          and remembers the host's reported addresses\n"
           "  --reconnect             connect, stream: reconnect after a lost link and resume\n"
           "  --host-id ID            which known host (default: the one paired last)\n"
           "  --name NAME             this phone's name as the host shows it\n"
           "  --wait SECONDS          how long to print arriving messages\n"
           "  --replace-key           accept a host whose key changed since pairing\n"
           "  --window ID             input commands, check-shortcuts, sticky: stream this\n"
           "                          window first\n"
           "  --help                  print this text\n"
           "listen options:\n"
           "  --mute                  silence the host's own speakers while listening\n"
           "  --seconds N             how long to listen (default 5)\n"
           "  --wav FILE              write the decoded sound as 16-bit stereo WAV\n"
           "stream options:\n"
           "  --fps N                 frame rate asked for, 1 to 120 (default 60)\n"
           "  --bitrate KBPS          bit rate asked for, 100 to 500000 (default 10000);\n"
           "                          --kbps is the same\n"
           "  --codec h264|hevc       codec asked for (default h264)\n"
           "  --scale native|standard pixel density asked for (default native)\n"
           "  --sharpness SCRIPT      start at standard and switch the scale as the phone\n"
           "                          would while zooming by the script: steps SECONDS:ZOOM or\n"
           "                          SECONDS:ZOOM:pinch (fingers still down), e.g.\n"
           "                          0:1,1:2.5:pinch,1.4:3,8:1; seconds count from the\n"
           "                          stream's start, the phone is 390x844 points at 3 pixels\n"
           "                          per point; without --wait it ends once the script has\n"
           "                          played and the last switch has taken effect\n"
           "  --packets N             stop after N video packets, or with those that came after\n"
           "                          --wait seconds (default 10; a still window sends few)\n"
           "  --out FILE              write the video as a raw H.264/HEVC elementary stream in\n"
           "                          Annex B form: per packet its parameter sets, then the\n"
           "                          NAL units of its payload, each after 00 00 00 01; read\n"
           "                          it with ffmpeg -f h264 -i FILE (or -f hevc)\n"
           "  --decode                decode every packet: check that the first one (and the\n"
           "                          first after each stream description) is a keyframe with\n"
           "                          2 (H.264) or 3 (HEVC) parameter sets and that sequence\n"
           "                          numbers leave no gap; print per picture the host's\n"
           "                          capture-to-packet time; exits with 1 on any problem\n"
           "  --frames DIR            also write the decoded pictures as DIR/picture-N.png\n"
           "                          (DIR is created when missing)\n"
           "  --reference PNG         also print each picture's luma PSNR against the image\n";
}

} // namespace skarvo
