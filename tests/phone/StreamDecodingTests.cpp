// StreamDecodingTests.cpp
//
// What `stream --decode` prints and where it writes, without a reference image.
#include "tools/skarvo-phone/StreamDecoding.hpp"

#include "SecureLink/Stores/TemporaryDirectory.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <cstdio>

#include <gtest/gtest.h>

namespace skarvo {
namespace {

TEST(StreamDecoding, MakesAMissingFramesFolderAndPrintsNoPsnrWithoutAReference) {
    testing::TemporaryDirectory folder;
    // Three levels that do not exist yet, so making only the last one would not be enough.
    const std::filesystem::path frames = folder / "pictures/of/today";
    std::vector<std::string> lines;
    // The second option is the reference image. Without it there is nothing to compare a picture
    // with.
    StreamDecoding decoding({frames, std::nullopt}, [&](const std::string& line) { lines.push_back(line); });
    EXPECT_TRUE(std::filesystem::is_directory(frames));

    VideoPacket packet;
    packet.seq = 1;
    packet.isKeyframe = true;
    packet.parameterSets = {Bytes{0x67, 0x42}, Bytes{0x68, 0xCE}};
    packet.payload = {0, 0, 0, 2, 0x65, 0x88};
    decoding.take(packet);
    // Without this check the loop below would pass even if nothing had been printed.
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("psnr"), std::string::npos) << line;
    EXPECT_EQ(decoding.summary().find("psnr"), std::string::npos) << decoding.summary();
}

TEST(StreamDecoding, AFramesFolderThatCannotBeMadeIsSaidAtOnce) {
    testing::TemporaryDirectory folder;
    // An ordinary file stands where a parent folder would be needed, so the folder below it cannot
    // be made.
    std::FILE* file = std::fopen((folder / "a-file").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    try {
        // The error has to come from the constructor, before any packet is taken, so that a bad
        // path does not surface in the middle of a stream.
        StreamDecoding decoding({folder / "a-file/pictures", std::nullopt}, [](const std::string&) {});
        FAIL() << "a folder under a file was taken";
    } catch (const PhoneError& error) {
        EXPECT_EQ(error.kind(), PhoneError::Kind::Output);
        // The message must name the folder asked for.
        EXPECT_NE(std::string(error.what()).find("a-file/pictures"), std::string::npos) << error.what();
    }
}

} // namespace
} // namespace skarvo
