// ClipArgumentsTests.cpp
//
// The clip commands' command line: what send and get take, and the errors that name what was
// wrong without repeating the text to send.
#include "tools/skarvo-phone/PhoneArguments.hpp"

#include "phone/UsageError.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

// Accepted command lines go through PhoneArguments::parse and the fields of the result are
// compared, while mistaken ones go through usageErrorOf and its text is compared. Both tests turn
// on which option fits where: --format goes with --file, --paste with send, --concealed with get.
// The error texts are compared whole, so rewording one in the parser means changing its row here
// too.
TEST(ClipArguments, SendAndGetWithTheirOptions) {
    const PhoneArguments text = PhoneArguments::parse({"clip", "send", "--text", "hello", "--paste", "--window", "42"});
    EXPECT_EQ(text.command, PhoneArguments::Command::Clip);
    EXPECT_EQ(text.clip.action, ClipArguments::Action::send);
    EXPECT_EQ(text.clip.text, "hello");
    EXPECT_TRUE(text.clip.paste);
    EXPECT_EQ(text.clip.windowID, 42u);

    const PhoneArguments file = PhoneArguments::parse({"clip", "send", "--file", "a.png", "--format", "png"});
    EXPECT_EQ(file.clip.file, std::filesystem::path("a.png"));
    EXPECT_EQ(file.clip.format, ClipboardFormat::png);
    EXPECT_FALSE(file.clip.paste);
    // The word text on the command line selects the enumerator plainText, so the two spellings
    // have to be kept apart when formats are added.
    EXPECT_EQ(PhoneArguments::parse({"clip", "send", "--file", "t", "--format", "text"}).clip.format,
              ClipboardFormat::plainText);

    // --concealed stands before the command here, so whether it fits can only be judged once the
    // action is known.
    const PhoneArguments get = PhoneArguments::parse({"--concealed", "clip", "get", "--save", "/tmp/x"});
    EXPECT_EQ(get.clip.action, ClipArguments::Action::get);
    EXPECT_TRUE(get.clip.includeConcealed);
    EXPECT_EQ(get.clip.saveDirectory, std::filesystem::path("/tmp/x"));
}

TEST(ClipArguments, MistakesAreNamed) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // The row with both --text and --file also carries --format png, so a missing format cannot be
    // the mistake that gets reported.
    const Case cases[] = {
        {{"clip"}, "clip takes send or get"},
        {{"clip", "copy"}, "clip takes send or get"},
        {{"clip", "send"}, "clip send takes either --text or --file"},
        {{"clip", "send", "--text", "a", "--file", "b", "--format", "png"}, "clip send takes either --text or --file"},
        {{"clip", "send", "--file", "b"}, "--file needs --format png, jpeg, html, rtf, url or text"},
        {{"clip", "send", "--file", "b", "--format", "gif"}, "--format must be png, jpeg, html, rtf, url or text, got \"gif\""},
        {{"clip", "send", "--text", "a", "--format", "png"}, "--format goes with --file"},
        {{"clip", "get", "--paste"}, "--paste is only for clip send"},
        {{"clip", "send", "--text", "a", "--concealed"}, "--concealed is only for clip get"},
        {{"connect", "--paste"}, "--paste is only for the clip command"},
        {{"clip", "get", "--library"}, "--library is only for the input, check-shortcuts and sticky commands"},
    };
    for (const Case& c : cases) {
        // back() needs a non-empty list, so a row without arguments cannot be added here. Two rows
        // end in png and two in --paste; the expected text tells those apart.
        SCOPED_TRACE(c.arguments.back());
        EXPECT_EQ(usageErrorOf(c.arguments), c.error);
    }
}

} // namespace
} // namespace skarvo
