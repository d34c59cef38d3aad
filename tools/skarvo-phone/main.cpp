// main.cpp
//
// skarvo-phone: a command-line phone for checking a Skarvo host and for driving one in
// tests. Every control message that arrives is printed to standard output as one line of
// its JSON form, so a script can read it; everything meant for people goes to standard error.
// `stream` also checks the video packets and can write them as an H.264/HEVC elementary
// stream (see PacketWriter.hpp for the file's form).
// The invitation URL, the pairing secret, the proof and the exporter value are never printed.
#include "StreamCore/Common/WallClock.hpp"
#include "StreamCore/Json/DecodingError.hpp"
#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Connection/HostUsage.hpp"
#include "tools/skarvo-phone/AppCommands.hpp"
#include "tools/skarvo-phone/HostConnector.hpp"
#include "tools/skarvo-phone/HostDiscovery.hpp"
#include "tools/skarvo-phone/InputCommands.hpp"
#include "tools/skarvo-phone/ClipCommand.hpp"
#include "tools/skarvo-phone/ListenCommand.hpp"
#include "tools/skarvo-phone/OverviewCommands.hpp"
#include "tools/skarvo-phone/PhoneArguments.hpp"
#include "tools/skarvo-phone/PhoneClient.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"
#include "tools/skarvo-phone/PhoneStore.hpp"
#include "tools/skarvo-phone/PacketWriter.hpp"
#include "tools/skarvo-phone/SharpnessSteering.hpp"
#include "tools/skarvo-phone/ShortcutCommands.hpp"
#include "tools/skarvo-phone/PhoneDocuments.hpp"
#include "tools/skarvo-phone/ReconnectingRun.hpp"
#include "tools/skarvo-phone/StreamCommand.hpp"
#include "tools/skarvo-phone/StreamDecoding.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace skarvo {
namespace {

using Clock = PhoneClient::Clock;
using namespace std::chrono_literals;

// Reads the command line, connects to a host and runs one command against it, giving the process
// its exit code: 0 for success, 1 for a failure and 2 for bad arguments. run deals with the
// commands that need no chosen host first; the others share one PhoneClient, connected through
// HostConnector. The helpers pull messages from that client until a deadline and print each as it
// comes. With --reconnect, connect and stream go through runReconnecting, which calls the same
// printing and streaming code again for each new connection.
constexpr std::chrono::seconds kDiscoveryTimeout{10};
// The default for commands that wait for an answer; --wait replaces it. The exchange that prepares
// the zoom steering for a stream uses it whatever --wait says.
constexpr std::chrono::seconds kAnswerTimeout{10};
constexpr const char* kDefaultDeviceName = "skarvo-phone";
// How long `stream --packets N` waits for them without --wait.
constexpr std::chrono::seconds kPacketLimitWait{10};

void printMessage(const ControlMessage& message) {
    std::fputs((encodeJsonText(message) + "\n").c_str(), stdout);
    // Standard output is usually block-buffered when it goes to a pipe. Without the flush a script
    // would not see a message until many more had been printed.
    std::fflush(stdout);
}

Clock::time_point after(std::chrono::nanoseconds wait) { return Clock::now() + wait; }

// Discovery is skipped only when both an address and a port are given; otherwise the host is
// looked up by its ID for at most ten seconds.
PhoneEndpoint endpointFor(const PhoneArguments& arguments, const PeerID& hostID) {
    if (arguments.hostAddress && arguments.port)
        return PhoneEndpoint{*arguments.hostAddress, *arguments.port};
    return HostDiscovery::find(hostID, kDiscoveryTimeout);
}

// Prints every message until the deadline; without one, until the connection ends. Each
// message is shown to `observe` too.
void printArriving(PhoneClient& client, std::optional<Clock::time_point> deadline,
                   const std::function<void(const ControlMessage&)>& observe = {}) {
    // receive gives nothing when its time runs out. With a deadline that ends the loop; without
    // one the loop just waits another 24 hours, so it is left only by an exception.
    for (;;) {
        const Clock::time_point until = deadline ? *deadline : Clock::now() + std::chrono::hours(24);
        std::optional<ControlMessage> message = client.receive(until);
        if (message) {
            printMessage(*message);
            if (observe)
                observe(*message);
        } else if (deadline) {
            return;
        }
    }
}

// Prints what arrives until a message of one of the kinds does; gives it, or nothing on timeout.
std::optional<ControlMessage> printUntil(PhoneClient& client, Clock::time_point deadline,
                                         const std::function<bool(const ControlMessage&)>& wanted) {
    // Messages that are not wanted are printed as well, so nothing that arrives during the wait is
    // lost to a script. The wanted one is printed before it is returned.
    while (std::optional<ControlMessage> message = client.receive(deadline)) {
        printMessage(*message);
        if (wanted(*message))
            return message;
    }
    return std::nullopt;
}

int runPing(PhoneClient& client, const PhoneArguments& arguments) {
    const std::chrono::nanoseconds timeout = arguments.wait.value_or(kAnswerTimeout);
    for (int index = 1; index <= arguments.pingCount; ++index) {
        const auto id = static_cast<std::uint32_t>(index);
        // The clock is read before sending, so the round trip includes the time the send itself
        // takes.
        const auto sent = Clock::now();
        client.sendPing(id);
        // The deadline is computed anew for each ping, and the next ping goes out only after this
        // one's pong: three pings with a wait of 2 s may take up to 6 s. A pong with another id is
        // printed but does not count.
        const std::optional<ControlMessage> pong = printUntil(client, after(timeout), [&](const ControlMessage& message) {
            const auto* answer = std::get_if<ControlMessage::Pong>(&message.value);
            return answer && answer->id == id;
        });
        if (!pong) {
            std::fprintf(stderr, "skarvo-phone: no pong for ping %u within %g s\n", id,
                         std::chrono::duration<double>(timeout).count());
            return 1;
        }
        const double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        std::fprintf(stderr, "round trip %u: %.3f ms\n", id, milliseconds);
    }
    return 0;
}

int runWindows(PhoneClient& client, const PhoneArguments& arguments) {
    client.send(ControlMessage{ControlMessage::ListWindows{}});
    const std::chrono::nanoseconds timeout = arguments.wait.value_or(kAnswerTimeout);
    const std::optional<ControlMessage> answer = printUntil(client, after(timeout), [](const ControlMessage& message) {
        // An error message also counts as an answer, so a refusal ends the wait at once instead of
        // running into the timeout. It still leads to exit code 1 below.
        return message.kind() == ControlMessage::Kind::windowList || message.kind() == ControlMessage::Kind::error;
    });
    if (!answer) {
        std::fprintf(stderr, "skarvo-phone: no window list within %g s\n",
                     std::chrono::duration<double>(timeout).count());
        return 1;
    }
    return answer->kind() == ControlMessage::Kind::windowList ? 0 : 1;
}

void printStreamSummary(const StreamCommand::Outcome& outcome, const std::optional<PacketWriter>& writer) {
    const StreamTally& tally = outcome.tally;
    std::fprintf(stderr,
                 "stream: %lld packets (%lld keyframes, %lld payload bytes), %lld gaps (%lld packets missing), "
                 "%zu violations, %d packets not written",
                 static_cast<long long>(tally.packets), static_cast<long long>(tally.keyframes),
                 static_cast<long long>(tally.payloadBytes), static_cast<long long>(tally.gaps),
                 static_cast<long long>(tally.missing), tally.violations.size(), outcome.unwritten);
    // The line is left open above so that the byte count joins it only when a file was written.
    if (writer)
        std::fprintf(stderr, ", %lld bytes written", static_cast<long long>(writer->bytesWritten()));
    std::fputc('\n', stderr);
}

// 0 when listening started and every packet passed its checks (and the sound was written).
int runListen(PhoneClient& client, const PhoneArguments& arguments) {
    const auto duration = std::chrono::milliseconds(static_cast<std::int64_t>(arguments.listen.seconds * 1000));
    // The sound is asked for only when there is a file to put it in; the packet checks run either
    // way.
    const ListenCommand::Outcome outcome =
        ListenCommand::run(client, arguments.listen.mutesMac, duration,
                           arguments.listen.wavFile ? ListenCommand::Keep::sound : ListenCommand::Keep::nothing,
                           printMessage);
    const ListenCommand::Tally& tally = outcome.tally;
    for (const std::string& violation : tally.violations)
        std::fprintf(stderr, "violation: %s\n", violation.c_str());
    std::fprintf(stderr,
                 "listen: %lld packets, %lld seq gaps, %lld capture steps not 10 ms, %lld before on, %lld undecodable; "
                 "playout %lld hold, %lld play, %lld drop\n",
                 static_cast<long long>(tally.packets), static_cast<long long>(tally.seqGaps),
                 static_cast<long long>(tally.stepViolations), static_cast<long long>(tally.beforeOn),
                 static_cast<long long>(tally.undecodable), static_cast<long long>(tally.holds),
                 static_cast<long long>(tally.plays), static_cast<long long>(tally.drops));
    // The file is written before the results are judged, so it is there to look at even when the
    // run ends with 1.
    if (arguments.listen.wavFile)
        ListenCommand::writeWav(arguments.listen.wavFile->string(), outcome.sound);
    // One state with isOn set is enough, even if the host reported listening off afterwards.
    const bool started = std::any_of(outcome.states.begin(), outcome.states.end(),
                                     [](const ListenState& state) { return state.isOn; });
    if (!started) {
        std::fprintf(stderr, "skarvo-phone: the host did not start listening\n");
        return 1;
    }
    // Any of these four counts makes the run fail: a single seq gap gives 1. The hold, play and
    // drop counts are only reported.
    return tally.seqGaps + tally.stepViolations + tally.beforeOn + tally.undecodable == 0 ? 0 : 1;
}

// 0 when a stream ran and every packet passed its checks (and was written).
int runStream(PhoneClient& client, const PhoneArguments& arguments,
              const std::function<void(const ControlMessage&)>& observe = {}) {
    // The writer refers to the stream it is given, since an ofstream cannot be copied. Declaring
    // file first makes it outlive the writer. Both stay empty when no video file was asked for.
    std::optional<std::ofstream> file;
    std::optional<PacketWriter> writer;
    if (arguments.videoFile) {
        file.emplace(*arguments.videoFile, std::ios::binary | std::ios::trunc);
        // Checked before anything is asked of the host, so a path that cannot be opened fails
        // without starting a stream.
        if (!*file)
            throw PhoneError(PhoneError::Kind::Output, "cannot open " + arguments.videoFile->string() + " for writing");
        writer.emplace(*file);
    }
    // With a packet limit of 5 and no --wait, the run stops at the fifth packet or after 10 s.
    // With neither option no time limit is set, and the run can then end when the steering has
    // finished.
    StreamCommand::Limits limits;
    limits.packets = arguments.packetLimit;
    // A still window sends a few packets and then none: a packet count alone would wait for ever.
    if (arguments.wait)
        limits.until = after(*arguments.wait);
    else if (arguments.packetLimit)
        limits.until = after(kPacketLimitWait);
    const auto note = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
    std::optional<StreamDecoding> decoding;
    if (arguments.decode)
        decoding.emplace(StreamDecoding::Options{arguments.framesDirectory, arguments.reference}, note);
    // Made before the stream is requested, because it is handed the client and a deadline of its
    // own and then supplies the opening request.
    std::optional<SharpnessSteering> sharpness;
    if (arguments.zoomScript)
        sharpness.emplace(SharpnessSteering::forWindow(client, *arguments.zoomScript, *arguments.streamRequest,
                                                       after(kAnswerTimeout), printMessage, note));
    // With a zoom script the steering's request replaces the one from the arguments, and the same
    // object is passed on so that it can change the stream while it runs. The callbacks capture
    // locals by reference, which is fine because run has returned before those locals go away.
    const StreamCommand::Outcome outcome = StreamCommand::run(
        client, sharpness ? sharpness->request() : *arguments.streamRequest, limits, writer ? &*writer : nullptr,
        [&](const ControlMessage& message) {
            printMessage(message);
            // One run can see several streamStarted messages, since the steering may change the
            // request midway. The decoding is restarted at each, so that it does not carry state
            // from one stream into the next.
            if (decoding && message.kind() == ControlMessage::Kind::streamStarted)
                decoding->restart();
            if (observe)
                observe(message);
        },
        note, sharpness ? &*sharpness : nullptr, [&](const VideoPacket& packet) {
            if (decoding)
                decoding->take(packet);
        });
    // An ofstream buffers its output, so a full disk may show up only here. Without this test the
    // run could report success for an incomplete file.
    if (file && !file->flush())
        throw PhoneError(PhoneError::Kind::Output, "the video file cannot be written");
    // The summaries come before the failure checks, so the counts are shown for a refused or
    // failed stream too.
    printStreamSummary(outcome, writer);
    if (decoding)
        std::fprintf(stderr, "%s\n", decoding->summary().c_str());
    // A refusal is tested first because it names the host's reason; the check after it covers a
    // host that never answered.
    if (outcome.refusal) {
        std::fprintf(stderr, "skarvo-phone: the host did not start the stream: %s\n", std::string(caseName(outcome.refusal->kind())).c_str());
        return 1;
    }
    if (!outcome.started) {
        std::fprintf(stderr, "skarvo-phone: the host never said the stream started\n");
        return 1;
    }
    // Having no problems is not enough: with --decode at least one measure must exist, so a stream
    // from which nothing was measured fails rather than passing unnoticed.
    const bool decodedWell = !decoding || (decoding->problems().empty() && !decoding->measures().empty());
    return outcome.tally.violations.empty() && outcome.unwritten == 0 && decodedWell ? 0 : 1;
}

void printNote(const std::string& note) { std::fprintf(stderr, "%s\n", note.c_str()); }
void printLine(const std::string& line) { std::fprintf(stdout, "%s\n", line.c_str()); }

// The paired hosts, the most recently used first: one line each, "<id> <name>".
int runHosts(const PhoneStore& store, const PhoneDocuments& documents) {
    for (const KnownHost& known : documents.usage().ordered(store.knownHosts()))
        std::fprintf(stdout, "%s %s\n", known.id.description().c_str(), known.name.c_str());
    std::fflush(stdout);
    return 0;
}

// connect or stream with --reconnect: the overview (printing what arrives) or the stream is
// resumed after every reconnection, until --wait passes (connect: forever without it).
int runReconnecting(PhoneClient& client, HostConnector& connector, const PhoneArguments& arguments,
                    const std::function<void(const ControlMessage&)>& learn) {
    // The deadline is fixed once, before the first connection is used, so time spent reconnecting
    // counts against --wait and the reconnections do not extend it.
    const std::optional<Clock::time_point> deadline =
        arguments.wait ? std::optional(after(*arguments.wait)) : std::nullopt;
    // The clock, the sleep and the output are passed in as functions, so ReconnectingRun is told
    // here how to measure time and how to wait between attempts.
    ReconnectingRun reconnecting(
        connector,
        [] { return std::chrono::duration_cast<ReconnectingRun::Nanos>(Clock::now().time_since_epoch()); },
        [](Reconnection::Seconds delay) {
            std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
        },
        printNote);
    // Every message goes to learn as it would without --reconnect. Errors from the host are also
    // noted with the reconnecting run, which this lambda reaches by reference; hence reconnecting
    // is declared first.
    const auto observe = [&](const ControlMessage& message) {
        learn(message);
        if (const auto* error = std::get_if<ControlMessage::Error>(&message.value))
            reconnecting.noteHostError(error->error);
    };
    std::optional<ResumeTarget> target;
    if (arguments.command == PhoneArguments::Command::Stream)
        target = ResumeTarget{ResumeTarget::Stream{*arguments.streamRequest}};
    else
        target = ResumeTarget{ResumeTarget::Overview{}};
    return reconnecting.run(client, target, [&](PhoneClient& connected, const std::optional<ResumeTarget>& resumed) {
        // The welcome of the first connection has already been printed by run, so only those of
        // later connections are printed here.
        if (resumed)
            printMessage(ControlMessage{connected.welcome()});
        if (arguments.command == PhoneArguments::Command::Stream) {
            PhoneArguments remaining = arguments;
            // runStream counts its wait from the moment it is called, so it must be given what is
            // left: with --wait 60 and 45 s gone, 15 s. The lower bound of 0 keeps a deadline that
            // has passed from giving a negative wait.
            if (deadline)
                remaining.wait = std::max(std::chrono::nanoseconds{0}, *deadline - Clock::now());
            return runStream(connected, remaining, observe);
        }
        if (resumed) // the overview comes back with a fresh window list
            connected.send(ControlMessage{ControlMessage::ListWindows{}});
        // The deadline is a point in time, so unlike the wait of a stream it can be passed on
        // unchanged for each connection.
        printArriving(connected, deadline, observe);
        return 0;
    });
}

int run(const PhoneArguments& arguments) {
    if (arguments.command == PhoneArguments::Command::Shortcuts)
        return ShortcutCommands::strip(arguments.shortcuts); // needs no host
    const PhoneStore store = PhoneStore::open(arguments.storeDirectory.value_or(PhoneStore::defaultDirectory()));
    PhoneClient client(store.localPeer(), arguments.deviceName.value_or(kDefaultDeviceName));

    if (arguments.command == PhoneArguments::Command::Pair) {
        // The parsed arguments must hold an invitation for this command; it is used without a
        // test.
        const PairingInvitation& invitation = *arguments.invitation;
        // Called before the host is contacted, so a key it refuses stops the pairing before the
        // host has taken part in it.
        store.checkKey(invitation.hostID(), invitation.hostPin(), arguments.replaceKey);
        const KnownHost host =
            client.pair(endpointFor(arguments, invitation.hostID()), invitation, systemWallClock());
        // Reached only when pair has returned. A failed pairing throws past this line and leaves
        // the remembered hosts as they were.
        store.remember(host, arguments.replaceKey);
        const PhoneDocuments documents(arguments.storeDirectory.value_or(PhoneStore::defaultDirectory()));
        // Pairing counts as use: the usage is loaded, marked and saved back, so that the hosts
        // command lists this host accordingly.
        HostUsage usage = documents.usage();
        usage.used(host.id);
        documents.saveUsage(usage);
        std::fprintf(stderr, "paired with \"%s\" (%s)\n", host.name.c_str(), host.id.description().c_str());
        printMessage(ControlMessage{client.welcome()});
        // The host may send messages of its own accord after the welcome; this gives them a second
        // to arrive and be printed unless --wait says otherwise.
        printArriving(client, after(arguments.wait.value_or(1s)));
        return 0;
    }

    const PhoneDocuments documents(arguments.storeDirectory.value_or(PhoneStore::defaultDirectory()));
    // Handled before a host is chosen, because listing the paired hosts needs the stored data
    // alone and no connection.
    if (arguments.command == PhoneArguments::Command::Hosts)
        return runHosts(store, documents);

    const KnownHost host = store.chooseHost(arguments.hostID);
    // An endpoint named with --host/--port is used as it is; otherwise the remembered and typed
    // addresses are raced, and DNS-SD finds the host when there are none.
    HostConnector connector(documents, store.localPeer(), host, arguments.addresses,
                            [&] { return endpointFor(arguments, host.id); }, printNote,
                            arguments.hostAddress ? HostConnector::EndpointUse::always
                                                  : HostConnector::EndpointUse::withoutAddresses);
    // This must come before the welcome is read and before the switch, since the commands there
    // expect a connected client.
    connector.connect(client);
    printMessage(ControlMessage{client.welcome()});
    // Only connect and stream hand their messages to the connector through this; the other
    // commands just print theirs. It refers to client and connector, which live until run returns.
    const auto learn = [&](const ControlMessage& message) { connector.observe(client, message); };

    // There is no default case, so a compiler can warn when a command is added without being
    // handled here.
    switch (arguments.command) {
    // Both have returned further up; they are listed to keep the switch complete, as Shortcuts is
    // below.
    case PhoneArguments::Command::Pair:
    case PhoneArguments::Command::Hosts:
        return 0;
    case PhoneArguments::Command::Connect:
        if (arguments.reconnect)
            return runReconnecting(client, connector, arguments, learn);
        printArriving(client, after(arguments.wait.value_or(1s)), learn);
        return 0;
    case PhoneArguments::Command::Ping:
        return runPing(client, arguments);
    case PhoneArguments::Command::Windows:
        return runWindows(client, arguments);
    case PhoneArguments::Command::Send:
        // Whatever comes back within the wait is printed but not judged: the exit code is 0 even
        // when the host answers with an error.
        client.send(*arguments.message);
        printArriving(client, after(arguments.wait.value_or(2s)));
        return 0;
    case PhoneArguments::Command::Listen:
        return runListen(client, arguments);
    case PhoneArguments::Command::Stream:
        if (arguments.reconnect)
            return runReconnecting(client, connector, arguments, learn);
        return runStream(client, arguments, learn);
    case PhoneArguments::Command::Shortcuts:
        return 0;
    case PhoneArguments::Command::CheckShortcuts:
        // Without a library to check, this command is an input command like those below; with one,
        // the whole library is checked.
        if (!arguments.shortcuts.library)
            return InputCommands::run(client, arguments, printMessage);
        return ShortcutCommands::checkLibrary(client, arguments, printMessage);
    case PhoneArguments::Command::Tap:
    case PhoneArguments::Command::Drag:
    case PhoneArguments::Command::Scroll:
    case PhoneArguments::Command::Key:
    case PhoneArguments::Command::Type:
    case PhoneArguments::Command::Shortcut:
        return InputCommands::run(client, arguments, printMessage);
    case PhoneArguments::Command::Sticky:
        return ShortcutCommands::sticky(client, arguments, printMessage);
    case PhoneArguments::Command::Overview:
        return OverviewCommands::overview(client, arguments.overview, arguments.wait.value_or(kAnswerTimeout),
                                          printMessage, printNote);
    case PhoneArguments::Command::Thumbs:
        return OverviewCommands::thumbs(client, arguments.overview, arguments.wait.value_or(kAnswerTimeout),
                                        printMessage, printNote);
    case PhoneArguments::Command::Icons:
        // Naming bundle IDs asks for the icons of those apps; without any, the overview's own icon
        // command runs.
        if (!arguments.overview.bundleIDs.empty())
            return AppCommands::icons(client, arguments.overview, arguments.wait.value_or(2s), printMessage,
                                      printNote);
        return OverviewCommands::icons(client, arguments.overview, arguments.wait.value_or(2s), printMessage,
                                       printNote);
    case PhoneArguments::Command::Activate:
        return OverviewCommands::activate(client, arguments.overview,
                                          arguments.wait.value_or(kAnswerTimeout), printMessage);
    case PhoneArguments::Command::Apps:
        return AppCommands::apps(client, arguments.overview, arguments.wait.value_or(kAnswerTimeout),
                                 printMessage, printLine);
    case PhoneArguments::Command::Launch:
        return AppCommands::launch(client, arguments.overview, arguments.wait.value_or(20s), printMessage, printNote);
    case PhoneArguments::Command::Volume:
    case PhoneArguments::Command::Step:
    case PhoneArguments::Command::Mute:
    case PhoneArguments::Command::Media:
        return ControlsCommand::run(client, arguments.controls, arguments.wait.value_or(1s), printMessage);
    case PhoneArguments::Command::Clip:
        return ClipCommand::run(client, arguments, printMessage);
    // Both share one entry point, which tells them apart by which field of windowControl is set.
    case PhoneArguments::Command::WindowCommand:
    case PhoneArguments::Command::Fit:
        return WindowControlCommands::run(client, arguments.windowControl, arguments.wait.value_or(6s), printMessage);
    }
    // Reached only by a value that matches no enumerator; it gives the function a result on every
    // path.
    return 0;
}

} // namespace
} // namespace skarvo

int main(int argc, char** argv) {
    using namespace skarvo;
    const std::vector<std::string> given(argv + 1, argv + argc);
    // Help is looked for before parsing, so it works anywhere on the line and alongside arguments
    // that would be refused: "stream --help" prints the usage and returns 0.
    for (const std::string& argument : given)
        if (argument == "--help" || argument == "-h") {
            std::fputs(PhoneArguments::usage(), stdout);
            return 0;
        }
    PhoneArguments arguments;
    // Parsing has its own try block, so a command line error prints the usage and returns 2, while
    // a PhoneError thrown later, of whatever kind, returns 1 without the usage.
    try {
        arguments = PhoneArguments::parse(given);
    } catch (const PhoneError& error) {
        std::fprintf(stderr, "skarvo-phone: %s\n%s", error.what(), PhoneArguments::usage());
        return 2;
    }
    // Handlers are tried in order, so std::exception has to stay last: placed earlier it would
    // catch the types derived from it and their own wording would be lost.
    try {
        return run(arguments);
    } catch (const PhoneError& error) {
        std::fprintf(stderr, "skarvo-phone: %s\n", error.what());
        return 1;
    } catch (const EncodingError& error) {
        std::fprintf(stderr, "skarvo-phone: the message cannot be sent: %s\n", error.what());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "skarvo-phone: %s\n", error.what());
        return 1;
    }
}
