// StreamPayloadTests.cpp
//
// The stream and window payloads in their JSON form: golden texts in any member order and with
// unknown members, the scale's default, raw-value enumerations, and every failure category.
#include "StreamCore/Messages/StreamEnd.hpp"
#include "StreamCore/Messages/StreamInfo.hpp"
#include "StreamCore/Messages/StreamRequest.hpp"
#include "StreamCore/Messages/WindowInfo.hpp"

#include "Support/JsonExpectations.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

using testing::DecodingFailure;
using testing::expectDecodes;
using testing::expectDecodingFailure;
using testing::expectEncodes;
using C = DecodingError::Category;

// Codecs travel as numbers, 1 for h264 and 2 for hevc, while the scale and the stream's end travel
// as text. StreamEnd is a bare JSON string with no object around it. The window ID 4294967295 is
// the largest that fits in 32 bits.
TEST(StreamPayloads, GoldenTextsEncodeAndDecode) {
    expectEncodes(StreamRequest{7, 60, 8000, VideoCodec::hevc, StreamScale::standard},
                  R"({"windowID":7,"fps":60,"bitrateKbps":8000,"codec":2,"scale":"standard"})");
    // The scale is written even when it is the default.
    expectEncodes(StreamRequest{4294967295u, 30, 2500, VideoCodec::h264, StreamScale::native},
                  R"({"windowID":4294967295,"fps":30,"bitrateKbps":2500,"codec":1,"scale":"native"})");
    expectEncodes(StreamInfo{12, 2880, 1800, VideoCodec::h264, 60},
                  R"({"windowID":12,"pixelWidth":2880,"pixelHeight":1800,"codec":1,"fps":60})");
    expectEncodes(WindowInfo{3, "Read me", "Notes", 800, 600},
                  R"({"id":3,"title":"Read me","appName":"Notes","width":800,"height":600})");
    expectEncodes(StreamEnd::windowMinimized, R"("windowMinimized")");
    expectEncodes(StreamEnd::captureFailed, R"("captureFailed")");
}

TEST(StreamPayloads, ReadersTakeMembersInAnyOrderAndIgnoreUnknownOnes) {
    expectDecodes(R"({"scale":"standard","codec":2,"extra":{"x":[1]},"bitrateKbps":8000,"fps":60,"windowID":7})",
                  StreamRequest{7, 60, 8000, VideoCodec::hevc, StreamScale::standard});
    expectDecodes(R"({"fps":24,"codec":1,"pixelHeight":1,"pixelWidth":2,"windowID":9,"future":true})",
                  StreamInfo{9, 2, 1, VideoCodec::h264, 24});
    // Width and height are signed and decoding does not check their sign, so code that uses them
    // cannot rely on positive sizes. Empty texts and ID 0 are accepted too.
    expectDecodes(R"({"height":-1,"width":-2,"appName":"","title":"","id":0,"icon":null})",
                  WindowInfo{0, "", "", -2, -1});
}

// An absent scale, a null one and an explicit "native" all give the same request. This is special
// to the scale: a null windowID fails with ValueNotFound, and a missing codec with KeyNotFound.
TEST(StreamPayloads, MissingOrNullScaleMeansNative) {
    const StreamRequest native{1, 30, 1000, VideoCodec::h264, StreamScale::native};
    expectDecodes(R"({"windowID":1,"fps":30,"bitrateKbps":1000,"codec":1})", native);
    expectDecodes(R"({"windowID":1,"fps":30,"bitrateKbps":1000,"codec":1,"scale":null})", native);
    expectDecodes(R"({"windowID":1,"fps":30,"bitrateKbps":1000,"codec":1,"scale":"native"})", native);
}

TEST(StreamPayloads, DecodingFailuresCarryCategoryAndPath) {
    // Valid members shared by most rows, so that each differs only in the member it tests. The
    // fragment has no comma at either end; the row that splices it in supplies them.
    const std::string request = R"("fps":30,"bitrateKbps":1000)";
    const struct {
        const char* why;
        // A std::string rather than a const char* as in the other tables, because rows are joined
        // at run time and the table must own the result.
        std::string text;
        DecodingFailure failure;
    } requestCases[] = {
        {"unknown scale", R"({"windowID":1,)" + request + R"(,"codec":1,"scale":"retina"})",
         {C::DataCorrupted, "scale", "Cannot initialize StreamScale from invalid String value retina"}},
        {"scale in other case", R"({"windowID":1,)" + request + R"(,"codec":1,"scale":"Standard"})",
         {C::DataCorrupted, "scale"}},
        {"scale as a number", R"({"windowID":1,)" + request + R"(,"codec":1,"scale":1})", {C::TypeMismatch, "scale"}},
        {"codec 3", R"({"windowID":1,)" + request + R"(,"codec":3})",
         {C::DataCorrupted, "codec", "Cannot initialize VideoCodec from invalid UInt8 value 3"}},
        {"codec 0", R"({"windowID":1,)" + request + R"(,"codec":0})", {C::DataCorrupted, "codec"}},
        {"codec 257", R"({"windowID":1,)" + request + R"(,"codec":257})", {C::DataCorrupted, "codec"}},
        {"codec as its name", R"({"windowID":1,)" + request + R"(,"codec":"hevc"})", {C::TypeMismatch, "codec"}},
        {"codec missing", R"({"windowID":1,)" + request + "}", {C::KeyNotFound, "codec"}},
        {"window ID negative", R"({"windowID":-1,)" + request + R"(,"codec":1})", {C::DataCorrupted, "windowID"}},
        {"window ID above 32 bits", R"({"windowID":4294967296,)" + request + R"(,"codec":1})",
         {C::DataCorrupted, "windowID"}},
        {"window ID fractional", R"({"windowID":1.5,)" + request + R"(,"codec":1})", {C::DataCorrupted, "windowID"}},
        {"window ID null", R"({"windowID":null,)" + request + R"(,"codec":1})", {C::ValueNotFound, "windowID"}},
        {"fps missing", R"({"windowID":1,"bitrateKbps":1000,"codec":1})", {C::KeyNotFound, "fps"}},
        {"bit rate as a string", R"({"windowID":1,"fps":30,"bitrateKbps":"1000","codec":1})",
         {C::TypeMismatch, "bitrateKbps"}},
        {"not an object", R"([1,30,1000,1])", {C::TypeMismatch, ""}},
    };
    for (const auto& c : requestCases) {
        SCOPED_TRACE(c.why);
        expectDecodingFailure<StreamRequest>(c.text, c.failure);
    }

    // This trace lasts to the end of the test and labels the failures of all the checks below it.
    SCOPED_TRACE("other payloads");
    expectDecodingFailure<WindowInfo>(R"({"id":1,"title":"t","width":1,"height":1})", {C::KeyNotFound, "appName"});
    expectDecodingFailure<WindowInfo>(R"({"id":1,"title":null,"appName":"a","width":1,"height":1})",
                                      {C::ValueNotFound, "title"});
    // 1e300 is a JSON number, so the type is right, but no integer width can hold it; the failure
    // is therefore corrupted data and not a type mismatch.
    expectDecodingFailure<WindowInfo>(R"({"id":1,"title":"t","appName":"a","width":1e300,"height":1})",
                                      {C::DataCorrupted, "width"});
    expectDecodingFailure<StreamInfo>(R"({"windowID":1,"pixelWidth":2,"pixelHeight":1,"codec":1})",
                                      {C::KeyNotFound, "fps"});
    // A StreamEnd is the whole document, so the path is empty. The capital W alone makes the value
    // unknown.
    expectDecodingFailure<StreamEnd>(R"("WindowMinimized")", {C::DataCorrupted, ""});
    expectDecodingFailure<StreamEnd>(R"(2)", {C::TypeMismatch, ""});
    // Array elements appear in the path as "Index n", counted from zero. The second element has
    // its id, so the title is the first member found missing.
    expectDecodingFailure<std::vector<WindowInfo>>(
        R"([{"id":1,"title":"t","appName":"a","width":1,"height":1},{"id":2}])", {C::KeyNotFound, "Index 1.title"});
}

TEST(StreamPayloads, RawValuesConvertBothWays) {
    EXPECT_EQ(videoCodecFromRawValue(1), VideoCodec::h264);
    EXPECT_EQ(videoCodecFromRawValue(2), VideoCodec::hevc);
    // 0 and 3 lie just outside the two valid values and 255 is the end of the byte's range. The
    // cast to int is there because a uint8_t would be printed as a character.
    for (std::uint8_t raw : {0, 3, 255})
        EXPECT_FALSE(videoCodecFromRawValue(raw).has_value()) << int(raw);
    EXPECT_EQ(rawValue(VideoCodec::hevc), 2);
    EXPECT_EQ(streamScaleFromRawValue("standard"), StreamScale::standard);
    EXPECT_FALSE(streamScaleFromRawValue("Native").has_value());
    // Goes through the text and back for each listed end, so a spelling that differs between the
    // two conversions is caught.
    for (StreamEnd end : {StreamEnd::windowClosed, StreamEnd::windowMinimized, StreamEnd::captureFailed})
        EXPECT_EQ(streamEndFromRawValue(rawValue(end)), end);
    EXPECT_FALSE(streamEndFromRawValue("").has_value());
}

TEST(StreamPayloads, EqualityComparesEveryFieldAndTextsByCanonicalEquivalence) {
    const StreamInfo info{1, 1920, 1080, VideoCodec::h264, 60};
    // Changing one field of a copy makes that field the only possible cause of the inequality; the
    // requests below differ in the scale alone in the same way.
    StreamInfo otherFps = info;
    otherFps.fps = 30;
    EXPECT_NE(info, otherFps);
    EXPECT_NE((StreamRequest{1, 30, 1000, VideoCodec::h264, StreamScale::native}),
              (StreamRequest{1, 30, 1000, VideoCodec::h264, StreamScale::standard}));

    // The two windows have the same texts with different bytes: "Café" takes 5 bytes composed and
    // 6 with a combining accent. Titles from different sources may use either form, and they must
    // not look like a change.
    const WindowInfo composed{5, "Caf\xC3\xA9", "R\xC3\xA9sum\xC3\xA9", 10, 20};
    const WindowInfo decomposed{5, "Cafe\xCC\x81", "Re\xCC\x81sume\xCC\x81", 10, 20};
    EXPECT_EQ(composed, decomposed);
    // Canonical equivalence does not ignore accents: "Cafe" without one is a different name.
    EXPECT_NE(composed, (WindowInfo{5, "Cafe", "R\xC3\xA9sum\xC3\xA9", 10, 20}));
    EXPECT_NE(composed, (WindowInfo{6, "Caf\xC3\xA9", "R\xC3\xA9sum\xC3\xA9", 10, 20}));
}

} // namespace
} // namespace skarvo
