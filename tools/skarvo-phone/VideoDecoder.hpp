// VideoDecoder.hpp
//
// Decodes the video packets a host streams, as a phone's player would: each packet becomes
// Annex B (its parameter sets, then its NAL units) and goes to libavcodec's H.264 or HEVC
// decoder, which answers with the picture at once (the host never reorders). Also the checks a
// decoder needs of the first packet, and the measures the tests read: luma PSNR against a
// reference image, PNG output.
#pragma once

#include "StreamCore/Wire/VideoPacket.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace skarvo {

// A decoded picture, 8-bit 4:2:0 planar without row padding, as the stream says (BT.709,
// limited range).
struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> luma;   // width × height
    std::vector<std::uint8_t> chroma; // Cb then Cr, each (width / 2) × (height / 2)

    // Luma of the pixel, 16…235 for black…white.
    std::uint8_t lumaAt(int x, int y) const { return luma[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
};

// An RGB picture: 3 bytes per pixel, rows without padding.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    // Reads a PNG (any colour type, alpha dropped). Throws PhoneError (Output) when it cannot.
    static RgbImage readPNG(const std::filesystem::path& file);
    // The BT.709 limited-range luma of every pixel.
    std::vector<std::uint8_t> luma() const;
};

class VideoDecoder {
public:
    // Throws PhoneError (Protocol) when libavcodec has no decoder for the codec.
    explicit VideoDecoder(VideoCodec codec);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // The picture of one packet; nothing when the decoder could not make one of it (before the
    // first keyframe, or broken data).
    std::optional<DecodedPicture> decode(const VideoPacket& packet);

    // What is wrong with the first packet of a stream for a decoder starting from it: not a
    // keyframe, or not the parameter sets the codec needs (2 for H.264, 3 for HEVC). Nothing
    // when it is fit.
    static std::optional<std::string> checkFirstPacket(const VideoPacket& packet);

    // 10 × log10(255² / MSE) over the luma of the picture and the reference's luma (same size;
    // 99 for identical planes). Only the pixels inside `area` count when it is given.
    struct Area {
        int x = 0, y = 0, width = 0, height = 0;
    };
    static double lumaPSNR(const DecodedPicture& picture, const std::vector<std::uint8_t>& referenceLuma,
                           std::optional<Area> area = std::nullopt);

    // Writes the picture as an 8-bit RGB PNG. Throws PhoneError (Output).
    static void writePNG(const DecodedPicture& picture, const std::filesystem::path& file);

private:
    VideoCodec codec_;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
};

} // namespace skarvo
