// VideoDecoder.cpp
#include "tools/skarvo-phone/VideoDecoder.hpp"

#include "tools/skarvo-phone/PacketWriter.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace skarvo {
namespace {

// Turns streamed packets into planar pictures through libavcodec, and converts between those
// planes and RGB so that pictures can be measured against a PNG or saved as one. The constructor
// allocates one context, frame and packet, which decode calls reuse and the destructor frees;
// packets must therefore come in stream order. decode copies the planes out of libavcodec's frame,
// so a picture stays valid after later calls. The measuring and PNG functions use no decoder state
// and work on such copies alone.
std::uint8_t clampByte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// BT.709 limited range, in 1/65536 steps (the host's conversion, the other way round).
std::uint8_t lumaOf(int r, int g, int b) { return clampByte(((11966 * r + 40254 * g + 4064 * b + 32768) >> 16) + 16); }

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file)
            std::fclose(file);
    }
};

} // namespace

VideoDecoder::VideoDecoder(VideoCodec codec) : codec_(codec) {
    const AVCodec* decoder = avcodec_find_decoder(codec == VideoCodec::hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    if (!decoder)
        throw PhoneError(PhoneError::Kind::Protocol, "libavcodec has no decoder for this codec");
    context_ = avcodec_alloc_context3(decoder);
    // One thread: each picture comes out of the call that fed its packet, as on a phone.
    context_->thread_count = 1;
    // Low delay asks libavcodec not to hold pictures back for reordering, so that the drain loop
    // in decode finds the picture of the packet just sent.
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!context_ || !frame_ || !packet_ || avcodec_open2(context_, decoder, nullptr) < 0)
        throw PhoneError(PhoneError::Kind::Protocol, "the video decoder cannot be opened");
}

VideoDecoder::~VideoDecoder() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
}

// A PhoneError from annexB, a failed packet allocation and a packet the decoder refuses all end as
// "no picture", so one bad packet does not stop the caller from feeding the next.
std::optional<DecodedPicture> VideoDecoder::decode(const VideoPacket& packet) {
    Bytes bytes;
    try {
        bytes = PacketWriter::annexB(packet);
    } catch (const PhoneError&) {
        return std::nullopt;
    }
    // libavcodec's readers may run past the end of the data, so the packet needs padding.
    // av_new_packet allocates it, which is why the bytes are copied instead of pointing the packet
    // at the vector.
    if (av_new_packet(packet_, static_cast<int>(bytes.size())) < 0)
        return std::nullopt;
    std::memcpy(packet_->data, bytes.data(), bytes.size());
    const int sent = avcodec_send_packet(context_, packet_);
    // The decoder holds its own reference to whatever data it still needs. Ours is dropped before
    // the result is tested, so that a refused packet does not leave its buffer in packet_.
    av_packet_unref(packet_);
    if (sent < 0)
        return std::nullopt;
    std::optional<DecodedPicture> picture;
    // Reads until the decoder has nothing more to give, because output left inside could make it
    // refuse the next packet. If several pictures come out, the last one is returned.
    while (avcodec_receive_frame(context_, frame_) == 0) {
        // The copies below rely on one byte per sample and chroma halved both ways; a 10-bit or
        // 4:2:2 frame would be misread, so it is dropped.
        if (frame_->format != AV_PIX_FMT_YUV420P && frame_->format != AV_PIX_FMT_YUVJ420P) {
            av_frame_unref(frame_);
            continue;
        }
        DecodedPicture decoded;
        decoded.width = frame_->width;
        decoded.height = frame_->height;
        const auto w = static_cast<std::size_t>(decoded.width);
        const auto h = static_cast<std::size_t>(decoded.height);
        decoded.luma.resize(w * h);
        // libavcodec's rows can be longer than the picture is wide, hence a copy per row: with a
        // width of 100 and a linesize of 128, row 2 is read at offset 256 and written at 200.
        for (std::size_t row = 0; row < h; ++row)
            std::memcpy(decoded.luma.data() + row * w, frame_->data[0] + row * static_cast<std::size_t>(frame_->linesize[0]), w);
        // Both chroma planes share one buffer. For a 4×4 picture it has 8 bytes: plane 1 fills
        // bytes 0 to 3 and plane 2 fills 4 to 7, the layout writePNG reads back.
        decoded.chroma.resize(2 * (w / 2) * (h / 2));
        for (int plane = 1; plane <= 2; ++plane)
            for (std::size_t row = 0; row < h / 2; ++row)
                std::memcpy(decoded.chroma.data() + static_cast<std::size_t>(plane - 1) * (w / 2) * (h / 2) + row * (w / 2),
                            frame_->data[plane] + row * static_cast<std::size_t>(frame_->linesize[plane]), w / 2);
        picture = std::move(decoded);
        av_frame_unref(frame_);
    }
    return picture;
}

std::optional<std::string> VideoDecoder::checkFirstPacket(const VideoPacket& packet) {
    // HEVC needs a VPS, an SPS and a PPS; H.264 has no VPS.
    const std::size_t needed = packet.codec == VideoCodec::hevc ? 3 : 2;
    if (!packet.isKeyframe)
        return "the first packet (seq " + std::to_string(packet.seq) + ") is not a keyframe";
    if (packet.parameterSets.size() != needed)
        return "the first packet carries " + std::to_string(packet.parameterSets.size()) + " parameter sets, not " +
               std::to_string(needed);
    return std::nullopt;
}

double VideoDecoder::lumaPSNR(const DecodedPicture& picture, const std::vector<std::uint8_t>& referenceLuma,
                              std::optional<Area> area) {
    const Area whole{0, 0, picture.width, picture.height};
    const Area counted = area.value_or(whole);
    double squared = 0;
    std::int64_t count = 0;
    // The bounds are clipped to the picture, so an area reaching outside it counts only the part
    // inside.
    for (int y = std::max(0, counted.y); y < std::min(picture.height, counted.y + counted.height); ++y)
        for (int x = std::max(0, counted.x); x < std::min(picture.width, counted.x + counted.width); ++x) {
            const std::size_t index = static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(x);
            if (index >= referenceLuma.size())
                continue;
            const double difference = double(picture.luma[index]) - double(referenceLuma[index]);
            squared += difference * difference;
            ++count;
        }
    // Nothing was compared, for example with an area wholly outside the picture. Returning 0
    // avoids a division by zero and reads as the worst match.
    if (count == 0)
        return 0;
    const double mse = squared / static_cast<double>(count);
    // If every counted pixel is off by 5, the MSE is 25 and the result 10 × log10(65025 / 25),
    // about 34.15. An MSE of 0 would divide by zero, hence the fixed 99.
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<std::uint8_t> RgbImage::luma() const {
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // White (255, 255, 255) sums to 14352420; with 32768 added for rounding and shifted by 16 that
    // is 219, and the offset of 16 makes it 235. Black gives 16.
    for (std::size_t index = 0; index < plane.size(); ++index)
        plane[index] = lumaOf(pixels[index * 3], pixels[index * 3 + 1], pixels[index * 3 + 2]);
    return plane;
}

RgbImage RgbImage::readPNG(const std::filesystem::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        throw PhoneError(PhoneError::Kind::Output, "cannot read the image " + file.string());
    // The format must be set between the two libpng calls: it selects the conversion to 8-bit RGB,
    // and PNG_IMAGE_SIZE computes the buffer size from it.
    image.format = PNG_FORMAT_RGB;
    RgbImage rgb;
    rgb.width = static_cast<int>(image.width);
    rgb.height = static_cast<int>(image.height);
    rgb.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        throw PhoneError(PhoneError::Kind::Output, "cannot read the image " + file.string());
    }
    return rgb;
}

void VideoDecoder::writePNG(const DecodedPicture& picture, const std::filesystem::path& file) {
    const auto w = static_cast<std::size_t>(picture.width);
    const auto h = static_cast<std::size_t>(picture.height);
    std::vector<std::uint8_t> rgb(w * h * 3);
    const std::uint8_t* cb = picture.chroma.data();
    const std::uint8_t* cr = cb + (w / 2) * (h / 2);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            // White has luma 235: 219 × 76309 with 32768 added and shifted by 16 gives 255. Luma
            // above 235 overshoots, 255 giving 278, so the results are clamped.
            const int luma = (picture.luma[y * w + x] - 16) * 76309; // 255/219 in 1/65536
            // One chroma sample serves a 2×2 block of pixels: in a picture 4 wide, pixel (3, 2)
            // uses sample 1 × 2 + 1 = 3.
            const std::size_t c = (y / 2) * (w / 2) + x / 2;
            const int u = cb[c] - 128;
            const int v = cr[c] - 128;
            std::uint8_t* out = rgb.data() + (y * w + x) * 3;
            out[0] = clampByte((luma + 117489 * v + 32768) >> 16);
            out[1] = clampByte((luma - 13975 * u - 34925 * v + 32768) >> 16);
            out[2] = clampByte((luma + 138438 * u + 32768) >> 16);
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, file.c_str(), 0, rgb.data(), 0, nullptr))
        throw PhoneError(PhoneError::Kind::Output, "cannot write the image " + file.string());
}

} // namespace skarvo
