// PhoneArgumentsTests.cpp
//
// The command line: what each command takes, the options and their checks, and that an
// invitation URL never comes back in an error.
#include "tools/skarvo-phone/PhoneArguments.hpp"

#include "tools/skarvo-phone/PhoneError.hpp"
#include "phone/UsageError.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skarvo {
namespace {

// Makes a fixed invitation, then drives PhoneArguments::parse with complete command lines and
// reads the results back. The first tests cover accepted lines, with their defaults and the
// placing of options; the later ones collect messages through usageErrorOf and look for fragments
// that must, or must not, be in them. The invitation serves both sides: its URL has to parse back
// to an equal value, and its secret must stay out of the errors.
PairingInvitation sampleInvitation() {
    PeerID::Storage id{};
    KeyPin::Storage pin{};
    // Counting bytes make each position distinct, so a shifted or reordered ID would no longer
    // compare equal. The pin below counts from 0xA0 to keep its bytes different from these.
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<std::uint8_t>(i + 1);
    for (std::size_t i = 0; i < pin.size(); ++i)
        pin[i] = static_cast<std::uint8_t>(0xA0 + i);
    return PairingInvitation(PeerID(id), KeyPin(pin), Bytes(16, 0x5A));
}

TEST(PhoneArguments, ReadsEachCommandWithItsArguments) {
    const PairingInvitation invitation = sampleInvitation();

    PhoneArguments pair = PhoneArguments::parse({"pair", invitation.url()});
    EXPECT_EQ(pair.command, PhoneArguments::Command::Pair);
    // Ends the test if no invitation was read, since the next line dereferences it.
    ASSERT_TRUE(pair.invitation);
    EXPECT_EQ(*pair.invitation, invitation);

    EXPECT_EQ(PhoneArguments::parse({"connect"}).command, PhoneArguments::Command::Connect);
    EXPECT_EQ(PhoneArguments::parse({"windows"}).command, PhoneArguments::Command::Windows);
    EXPECT_EQ(PhoneArguments::parse({"listen"}).command, PhoneArguments::Command::Listen);

    // The count may be left out and is then 1.
    EXPECT_EQ(PhoneArguments::parse({"ping"}).pingCount, 1);
    EXPECT_EQ(PhoneArguments::parse({"ping", "7"}).pingCount, 7);

    // The argument is the JSON form of a control message, decoded during parsing; a text that does
    // not decode is therefore a usage error, as the table of refusals further down shows.
    PhoneArguments send = PhoneArguments::parse({"send", R"({"activateWindow":{"windowID":42}})"});
    ASSERT_TRUE(send.message);
    EXPECT_EQ(*send.message, (ControlMessage{ControlMessage::ActivateWindow{42}}));
}

TEST(PhoneArguments, ReadsAStreamRequestWithItsDefaults) {
    // Only the window ID is required. Frame rate and bit rate are compared with the parser's own
    // constants, so changing a default does not break this test, while the codec and scale
    // defaults are spelled out.
    const PhoneArguments plain = PhoneArguments::parse({"stream", "42"});
    EXPECT_EQ(plain.command, PhoneArguments::Command::Stream);
    EXPECT_EQ(plain.streamRequest, (StreamRequest{42, PhoneArguments::kDefaultFps, PhoneArguments::kDefaultBitrateKbps,
                                                  VideoCodec::h264, StreamScale::native}));
    // Left unset, these two stay empty, so "no limit" and "no file" need no special number or
    // path.
    EXPECT_FALSE(plain.packetLimit);
    EXPECT_FALSE(plain.videoFile);

    // Mixes an option before the command, one joined by "=" and others after the window ID.
    // 4294967295 is the largest 32-bit unsigned value and has to pass without being cut.
    const PhoneArguments full = PhoneArguments::parse({"--fps", "30", "stream", "4294967295", "--bitrate=2500", "--codec",
                                                       "hevc", "--scale", "standard", "--packets", "100", "--out",
                                                       "/tmp/video.hevc", "--wait", "5"});
    EXPECT_EQ(full.streamRequest, (StreamRequest{4294967295u, 30, 2500, VideoCodec::hevc, StreamScale::standard}));
    EXPECT_EQ(full.packetLimit, 100);
    EXPECT_EQ(full.videoFile, std::filesystem::path("/tmp/video.hevc"));
    EXPECT_EQ(full.wait, std::chrono::seconds{5});
}

TEST(PhoneArguments, ReadsOptionsBeforeAndAfterTheCommand) {
    // Each option appears once, on both sides of the command, with both ways of giving a value and
    // a flag that takes none.
    const PhoneArguments arguments = PhoneArguments::parse(
        {"--store", "/tmp/phone", "listen", "--host=127.0.0.1", "--port", "4711", "--wait", "2.5", "--name", "Test",
         "--host-id", "AQIDBAUGBwgJCgsMDQ4PEA", "--replace-key"});
    EXPECT_EQ(arguments.command, PhoneArguments::Command::Listen);
    EXPECT_EQ(arguments.storeDirectory, std::filesystem::path("/tmp/phone"));
    EXPECT_EQ(arguments.hostAddress, "127.0.0.1");
    EXPECT_EQ(arguments.port, 4711);
    // Fractions of a second are kept: 2.5 becomes 2500 milliseconds. Reading into whole seconds
    // would lose the half.
    EXPECT_EQ(arguments.wait, std::chrono::milliseconds{2500});
    EXPECT_EQ(arguments.deviceName, "Test");
    ASSERT_TRUE(arguments.hostID);
    EXPECT_EQ(arguments.hostID->description(), "AQIDBAUGBwgJCgsMDQ4PEA");
    EXPECT_TRUE(arguments.replaceKey);

    // Options that were not given stay empty, which lets later code tell a missing value from one
    // typed by the user.
    const PhoneArguments plain = PhoneArguments::parse({"connect"});
    EXPECT_FALSE(plain.storeDirectory);
    EXPECT_FALSE(plain.hostAddress);
    EXPECT_FALSE(plain.wait);
    EXPECT_FALSE(plain.replaceKey);
}

TEST(PhoneArguments, RefusesBadCommandLinesNamingTheFault) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* expected; // part of the message
    };
    // Number rows sit just outside their limits: 0 and 65536 for ports 1 to 65535, 121 for at most
    // 120 frames per second, 99 for at least 100 in the bit rate, and 4294967296 for a 32-bit
    // window ID. "80x" shows that a number must use up the whole argument, and "Native" that scale
    // names are case-sensitive. Rows should contain one mistake each, so that the order of the
    // parser's checks does not decide which message comes back.
    const Case cases[] = {
        {"nothing", {}, "no command given"},
        {"unknown command", {"dance"}, "unknown command \"dance\""},
        {"unknown option", {"connect", "--colour"}, "unknown option \"--colour\""},
        {"option without value", {"connect", "--store"}, "--store needs a value"},
        {"port without host", {"connect", "--port", "80"}, "--port needs --host"},
        {"host without port", {"connect", "--host", "127.0.0.1"}, "--host needs --port"},
        {"port zero", {"connect", "--host", "h", "--port", "0"}, "--port must be a whole number from 1 to 65535, got \"0\""},
        {"port too large", {"connect", "--host", "h", "--port", "65536"}, "got \"65536\""},
        {"port not a number", {"connect", "--host", "h", "--port", "80x"}, "got \"80x\""},
        {"negative wait", {"listen", "--wait", "-1"}, "--wait must be a number of seconds"},
        {"wait not a number", {"listen", "--wait", "soon"}, "got \"soon\""},
        {"ping count zero", {"ping", "0"}, "the ping count must be a whole number from 1"},
        {"two ping counts", {"ping", "1", "2"}, "ping takes 0 to 1 arguments, got 2"},
        {"connect with argument", {"connect", "x"}, "connect takes 0 arguments, got 1"},
        {"send without message", {"send"}, "send takes 1 argument, got 0"},
        {"send of no message", {"send", R"({"dance":{}})"}, "the message is not a control message"},
        {"send of bad JSON", {"send", "{"}, "the message is not a control message"},
        {"bad host ID", {"connect", "--host-id", "short"}, "--host-id must be a host ID of 22 base64url characters"},
        {"empty name", {"connect", "--name", ""}, "--name needs a device name"},
        {"value on flag", {"connect", "--replace-key=yes"}, "--replace-key takes no value"},
        {"not an invitation", {"pair", "https://example.org/"}, "the invitation cannot be read"},
        {"stream without window", {"stream"}, "stream takes 1 argument, got 0"},
        {"window ID not a number", {"stream", "abc"}, "the window ID must be a whole number from 0 to 4294967295"},
        {"window ID too large", {"stream", "4294967296"}, "got \"4294967296\""},
        {"frame rate too high", {"stream", "1", "--fps", "121"}, "--fps must be a whole number from 1 to 120, got \"121\""},
        {"bit rate too low", {"stream", "1", "--bitrate", "99"}, "--bitrate must be a whole number from 100 to 500000"},
        {"unknown codec", {"stream", "1", "--codec", "vp9"}, "--codec must be h264 or hevc, got \"vp9\""},
        {"unknown scale", {"stream", "1", "--scale", "Native"}, "--scale must be native or standard, got \"Native\""},
        {"no packets", {"stream", "1", "--packets", "0"}, "--packets must be a whole number from 1"},
        {"empty output", {"stream", "1", "--out", ""}, "--out needs a file name"},
        {"stream option elsewhere", {"listen", "--fps", "30"}, "--fps is only for the stream command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only a fragment has to match; the full message is printed on failure to show what was
        // said instead.
        EXPECT_NE(usageErrorOf(c.arguments).find(c.expected), std::string::npos) << usageErrorOf(c.arguments);
    }
}

TEST(PhoneArguments, NeverRepeatsAnInvitationURLInAnError) {
    const PairingInvitation invitation = sampleInvitation();
    const std::string url = invitation.url();
    // The 7 is the length of "secret=", so the text starts at the value itself. This relies on the
    // URL containing that key: if it were renamed, find would give npos, adding 7 would wrap
    // around to 6, and the test would search for an unrelated piece of the URL.
    const std::string secretText = url.substr(url.find("secret=") + 7);
    // Puts the URL wherever a user might paste it by mistake: as a surplus argument, twice, with
    // an extra query item, with its last character cut off, as a ping count, as the command itself
    // and as the value of an option. Messages that quote what was typed, such as the one for an
    // unknown command, need an exception for these. A new kind of argument or option whose error
    // quotes its value deserves a row here.
    const std::vector<std::vector<std::string>> lines = {
        {"connect", url},
        {"pair", url, url},
        {"pair", url + "&extra=1"},
        {"pair", url.substr(0, url.size() - 1)},
        {"ping", url},
        {url},
        {"connect", "--host-id", url},
    };
    for (const std::vector<std::string>& line : lines) {
        const std::string message = usageErrorOf(line);
        // Looks for the first ten characters rather than the whole secret, so a message that
        // repeats only the beginning of it fails too.
        EXPECT_EQ(message.find(secretText.substr(0, 10)), std::string::npos) << message;
    }
}

TEST(PhoneArguments, RefusesAHostIDThatIsNotTheInvitationsHost) {
    const PairingInvitation invitation = sampleInvitation();
    // The same line with the invitation's own ID must pass, which shows that --host-id is allowed
    // with pair and that the refusal below comes from the mismatch.
    EXPECT_NO_THROW(PhoneArguments::parse({"pair", invitation.url(), "--host-id", invitation.hostID().description()}));
    // This ID is well formed, so it gets past the format check and reaches the comparison with the
    // invitation.
    EXPECT_NE(usageErrorOf({"pair", invitation.url(), "--host-id", "AAAAAAAAAAAAAAAAAAAAAA"}).find("is not the host"),
              std::string::npos);
}

} // namespace
} // namespace skarvo
