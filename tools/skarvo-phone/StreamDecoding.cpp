// StreamDecoding.cpp
#include "tools/skarvo-phone/StreamDecoding.hpp"

#include "tools/skarvo-phone/PhoneError.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace skarvo {
namespace {

// The report and the summary give times in fractional milliseconds.
double millisecondsOf(std::chrono::nanoseconds time) { return std::chrono::duration<double, std::milli>(time).count(); }

} // namespace

// The reference and its luma are worked out once here and reused for the pictures that follow. The
// body reads options_, because the parameter has already been moved from. A frames folder that
// already exists is no error.
StreamDecoding::StreamDecoding(Options options, Report report) : options_(std::move(options)), report_(std::move(report)) {
    if (options_.reference) {
        reference_ = RgbImage::readPNG(*options_.reference);
        referenceLuma_ = reference_->luma();
    }
    if (options_.framesDirectory) {
        std::error_code error;
        std::filesystem::create_directories(*options_.framesDirectory, error);
        if (error)
            throw PhoneError(PhoneError::Kind::Output, "--frames " + options_.framesDirectory->string() +
                                                          ": cannot create the folder: " + error.message());
    }
}

// Only sets a mark. The next packet gets the first-packet check in place of the sequence check, so
// its number may be anything; the decoder and the measures so far are kept.
void StreamDecoding::restart() { newRun_ = true; }

void StreamDecoding::problem(std::string text) {
    report_("problem: " + text);
    problems_.push_back(std::move(text));
}

// A packet adds one measure and one report line even when it gave no picture; its size is then
// printed as 0x0. A failed check is recorded as a problem, but the packet is still decoded.
void StreamDecoding::take(const VideoPacket& packet) {
    if (newRun_) {
        if (const std::optional<std::string> wrong = VideoDecoder::checkFirstPacket(packet))
            problem(*wrong);
        // Cleared even if the check failed, so a bad start is one problem and not one for each
        // packet after it.
        newRun_ = false;
    } else if (lastSeq_ && packet.seq != static_cast<std::uint32_t>(*lastSeq_ + 1)) {
        // The expected number wraps at 32 bits: 0 after 4294967295 is fine, while 7 after 5 is
        // reported.
        problem("seq " + std::to_string(packet.seq) + " follows " + std::to_string(*lastSeq_));
    }
    lastSeq_ = packet.seq;
    // The decoder is kept from packet to packet because delta pictures build on earlier ones. Only
    // a change of codec replaces it.
    if (!decoder_ || codec_ != packet.codec) {
        decoder_ = std::make_unique<VideoDecoder>(packet.codec);
        codec_ = packet.codec;
    }
    Measure measure;
    measure.seq = packet.seq;
    measure.isKeyframe = packet.isKeyframe;
    measure.host = std::chrono::nanoseconds{static_cast<std::int64_t>(packet.encodedNanos - packet.captureNanos)};
    const std::optional<DecodedPicture> picture = decoder_->decode(packet);
    if (picture) {
        measure.width = picture->width;
        measure.height = picture->height;
        // PSNR compares pixel with pixel, so a picture of another size, for example after a
        // resize, gets none.
        if (reference_ && reference_->width == picture->width && reference_->height == picture->height)
            measure.psnr = VideoDecoder::lumaPSNR(*picture, referenceLuma_);
        // Numbered before the count goes up, so files start at picture-0.png and packets without a
        // picture leave no hole in the numbering.
        if (options_.framesDirectory)
            VideoDecoder::writePNG(*picture, *options_.framesDirectory / ("picture-" + std::to_string(decoded_) + ".png"));
        ++decoded_;
    } else {
        problem("packet " + std::to_string(packet.seq) + " gave no picture");
    }
    char line[200];
    std::snprintf(line, sizeof line, "picture seq %u %s host %.3f ms size %dx%d", packet.seq,
                  packet.isKeyframe ? "keyframe" : "delta", millisecondsOf(measure.host), measure.width.value_or(0),
                  measure.height.value_or(0));
    std::string text = line;
    // Only a picture compared with a reference has a PSNR; none is not 0 dB.
    if (measure.psnr) {
        std::snprintf(line, sizeof line, " psnr %.2f", *measure.psnr);
        text += line;
    }
    report_(text);
    measures_.push_back(measure);
}

// The p50 is the element at size / 2 of the sorted times, which for 4 values is the third
// smallest. The times include packets that gave no picture, so there may be more of them than
// pictures in the count.
std::string StreamDecoding::summary() const {
    std::vector<double> host;
    std::vector<double> psnrs;
    for (const Measure& measure : measures_) {
        host.push_back(millisecondsOf(measure.host));
        if (measure.psnr)
            psnrs.push_back(*measure.psnr);
    }
    std::sort(host.begin(), host.end());
    std::sort(psnrs.begin(), psnrs.end());
    double mean = 0;
    // Dividing inside the loop means an empty list never divides by zero. For 30 and 40 dB the sum
    // is 15 + 20 = 35.
    for (double psnr : psnrs)
        mean += psnr / static_cast<double>(psnrs.size());
    char line[240];
    std::snprintf(line, sizeof line, "decoded: %lld pictures, host capture-to-packet p50 %.3f ms max %.3f ms, ",
                  static_cast<long long>(decoded_), host.empty() ? 0.0 : host[host.size() / 2],
                  host.empty() ? 0.0 : host.back());
    std::string text = line;
    if (!psnrs.empty()) {
        std::snprintf(line, sizeof line, "psnr min %.2f mean %.2f dB, ", psnrs.front(), mean);
        text += line;
    }
    return text + std::to_string(problems_.size()) + " problems";
}

} // namespace skarvo
