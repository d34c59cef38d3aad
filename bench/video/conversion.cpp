// conversion.cpp
//
// bench_conversion: BGRA → NV12 of window pictures at 1920 × 1080 and 1280 × 720, our BT.709
// limited-range conversion (each kernel this processor runs) beside libyuv's ARGBToNV12, whose
// only matrix is BT.601, on the same pictures in the same run. The calls alternate picture by
// picture, so a load that comes and goes on a shared machine falls on both alike. Before timing,
// every kernel's output is compared with the plain kernel's (the reference): the largest
// difference per channel is printed.
//
// libyuv's conversion is cheaper by construction, whatever the matrix: 8-bit coefficients in
// 16-bit sums, and chroma from rounded averages of averages, about 60 AVX2 operations per 64
// pixels, where ours keeps 16-bit coefficients in exact 32-bit sums (about 110). Where the
// pictures no longer stay in the cache (six 1920 × 1080 ones do not) both wait on memory alike;
// where they do (six 1280 × 720 ones) the arithmetic shows: the time per pixel of each says how
// much it waits.
//
//   bench_conversion [count]   (default 400 conversions per size and contestant)
#include "HostKit/Video/Nv12Kernels.hpp"
#include "video/DesktopPictures.hpp"

#include <libyuv/convert_from_argb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace skarvo;
using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

const char* kernelName(Nv12Kernel kernel) {
    switch (kernel) {
    case Nv12Kernel::plain:
        return "ours, plain";
    case Nv12Kernel::ssse3:
        return "ours, SSSE3";
    case Nv12Kernel::avx2:
        return "ours, AVX2";
    case Nv12Kernel::avx512:
        return "ours, AVX-512";
    }
    return "?";
}

struct Contestant {
    std::string name;
    std::function<void(const std::vector<std::uint8_t>&, std::uint8_t*, std::uint8_t*)> convert;
    std::vector<double> millis;
};

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;
    constexpr int kPictures = 6;
    double load[3] = {0, 0, 0};
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3)
            load[0] = -1;
        std::fclose(file);
    }
    std::printf("load average %.2f %.2f %.2f, %d conversions per size and contestant\n", load[0], load[1], load[2],
                count);
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{1280, 720}}) {
        std::vector<std::vector<std::uint8_t>> pictures(kPictures);
        for (int index = 0; index < kPictures; ++index)
            bench::paintWindowPicture(index % 2 ? bench::WindowContent::playingVideo : bench::WindowContent::scrollingText,
                                      index, width, height, pictures[index]);
        std::vector<std::uint8_t> reference(static_cast<std::size_t>(width) * height * 3 / 2);
        std::vector<std::uint8_t> out(reference.size());
        std::uint8_t* const luma = out.data();
        std::uint8_t* const chroma = out.data() + static_cast<std::size_t>(width) * height;

        std::vector<Contestant> contestants;
        contestants.push_back({"libyuv ARGBToNV12 (BT.601)", [&](const auto& bgra, std::uint8_t* y, std::uint8_t* uv) {
                                   libyuv::ARGBToNV12(bgra.data(), width * 4, y, width, uv, width, width, height);
                               }});
        for (const Nv12Kernel kernel : supportedNv12Kernels())
            contestants.push_back({kernelName(kernel), [&, kernel](const auto& bgra, std::uint8_t* y, std::uint8_t* uv) {
                                       convertBgraToNv12(kernel, bgra.data(), width * 4, width, height, y, uv, width);
                                   }});

        std::printf("\n%dx%d\n", width, height);
        for (const Nv12Kernel kernel : supportedNv12Kernels()) {
            int largest = 0;
            for (const auto& picture : pictures) {
                convertBgraToNv12(Nv12Kernel::plain, picture.data(), width * 4, width, height, reference.data(),
                                  reference.data() + static_cast<std::size_t>(width) * height, width);
                convertBgraToNv12(kernel, picture.data(), width * 4, width, height, luma, chroma, width);
                for (std::size_t at = 0; at < out.size(); ++at)
                    largest = std::max(largest, std::abs(int(out[at]) - int(reference[at])));
            }
            std::printf("  colour check %-12s largest difference from the plain kernel: %d\n", kernelName(kernel),
                        largest);
        }
        for (int round = 0; round < count; ++round)
            for (std::size_t turn = 0; turn < contestants.size(); ++turn) {
                // Rotate who goes first, so no one always follows the same neighbour.
                Contestant& contestant = contestants[(turn + static_cast<std::size_t>(round)) % contestants.size()];
                const auto& picture = pictures[static_cast<std::size_t>(round) % pictures.size()];
                const Clock::time_point start = Clock::now();
                contestant.convert(picture, luma, chroma);
                contestant.millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        const double yardstick = percentile(contestants.front().millis, 0.5);
        std::printf("  RATIO %dx%d fastest of ours / libyuv p50 %.3f\n", width, height,
                    percentile(contestants.back().millis, 0.5) / yardstick);
        for (const Contestant& contestant : contestants)
            std::printf("  %-28s p50 %.3f ms (%.3f ns a pixel)  p95 %.3f ms  p50 / libyuv %.2f\n",
                        contestant.name.c_str(), percentile(contestant.millis, 0.5),
                        percentile(contestant.millis, 0.5) * 1e6 / (static_cast<double>(width) * height),
                        percentile(contestant.millis, 0.95), percentile(contestant.millis, 0.5) / yardstick);
    }
    return 0;
}
