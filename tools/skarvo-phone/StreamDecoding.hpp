// StreamDecoding.hpp
//
// What the `stream` command does with each packet beyond its order checks: decodes it, checks
// that the stream can be decoded from its first packet (a keyframe with the codec's parameter
// sets) and that sequence numbers follow one another without a gap, and measures each
// picture: the host's capture-to-packet time (encodedNanos − captureNanos), the luma PSNR
// against a reference image of the window when one is given, and writes it as a PNG when asked.
// A new stream description (start or resize) begins a new run: the first-packet check applies
// again.
#pragma once

#include "tools/skarvo-phone/VideoDecoder.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace skarvo {

class StreamDecoding {
public:
    struct Options {
        std::optional<std::filesystem::path> framesDirectory; // picture-<n>.png for every picture
        std::optional<std::filesystem::path> reference;       // PSNR against this image
    };
    struct Measure {
        std::uint32_t seq = 0;
        bool isKeyframe = false;
        std::chrono::nanoseconds host{0}; // encodedNanos − captureNanos
        std::optional<int> width, height; // of the decoded picture; none when nothing decoded
        std::optional<double> psnr;
    };
    using Report = std::function<void(const std::string&)>;

    // Creates the frames folder when missing. Throws PhoneError (Output) when the reference cannot
    // be read or the folder cannot be made.
    StreamDecoding(Options options, Report report);

    void restart();
    void take(const VideoPacket& packet);

    const std::vector<Measure>& measures() const { return measures_; }
    const std::vector<std::string>& problems() const { return problems_; }
    // One line for people: pictures decoded, capture-to-packet p50 and max, PSNR min and mean.
    std::string summary() const;

private:
    void problem(std::string text);

    Options options_;
    Report report_;
    std::optional<RgbImage> reference_;
    std::vector<std::uint8_t> referenceLuma_;
    std::unique_ptr<VideoDecoder> decoder_;
    std::optional<VideoCodec> codec_;
    bool newRun_ = true;
    std::optional<std::uint32_t> lastSeq_;
    std::int64_t decoded_ = 0;
    std::vector<Measure> measures_;
    std::vector<std::string> problems_;
};

} // namespace skarvo
