// frame_parser.cpp
//
// The frame parser over 64 MiB of a realistic stream as a phone receives it (a 60 fps video
// stream with a keyframe every two seconds, 10 ms audio packets, control messages and the
// odd window image), cut into random chunks of 1 B to 64 KiB as TLS reads deliver them. A plain
// memcpy of the same bytes in the same chunks is the yardstick: the parser copies each payload
// once, from the chunk into the frame's own bytes, so it can come close to the memcpy rate.
// Two yardsticks: the chunks copied into one 64 MiB buffer, whose writes miss every cache,
// and the chunks copied to where they belong within their frame, into one buffer as large as the
// largest frame, which the caches keep as they keep the parser's recycled payload buffers. The
// second is the like-for-like one; the first is kept for comparison with earlier figures.
#include "StreamCore/Wire/FrameParser.hpp"
#include "StreamCore/Wire/Framing.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace skarvo;

constexpr std::size_t kStreamBytes = 64 * 1024 * 1024;
constexpr std::size_t kMaxChunk = 64 * 1024;

struct Workload {
    Bytes stream;
    std::vector<std::size_t> chunks;
    std::vector<std::size_t> frameStarts; // stream offsets, and the stream's end last
    std::size_t largestFrame = 0;         // on the wire
    std::size_t frames = 0;
};

const Workload& workload() {
    static const Workload built = [] {
        Workload w;
        w.stream.reserve(kStreamBytes + 512 * 1024);
        std::mt19937 rng(0x5eed);
        auto append = [&](FrameKind kind, std::size_t size) {
            Bytes payload(size);
            for (std::size_t i = 0; i < size; i += 64)
                payload[i] = static_cast<std::uint8_t>(rng());
            const Bytes wire = Framing::encode({kind, std::move(payload)});
            w.frameStarts.push_back(w.stream.size());
            w.largestFrame = std::max(w.largestFrame, wire.size());
            w.stream.insert(w.stream.end(), wire.begin(), wire.end());
            ++w.frames;
        };
        std::uniform_int_distribution<std::size_t> delta(4'000, 30'000), keyframe(80'000, 160'000),
            control(60, 400), image(8'000, 40'000);
        for (std::size_t picture = 0; w.stream.size() < kStreamBytes; ++picture) {
            append(FrameKind::Video, picture % 120 == 0 ? keyframe(rng) : delta(rng));
            // 16.7 ms of sound: one or two 10 ms Opus packets.
            append(FrameKind::Audio, 26 + 160);
            if (picture % 3 != 0)
                append(FrameKind::Audio, 26 + 160);
            if (picture % 30 == 0)
                append(FrameKind::Control, control(rng));
            if (picture % 90 == 0)
                append(FrameKind::Image, image(rng));
        }
        w.frameStarts.push_back(w.stream.size());
        std::uniform_int_distribution<std::size_t> chunk(1, kMaxChunk);
        for (std::size_t at = 0; at < w.stream.size();) {
            const std::size_t size = std::min(chunk(rng), w.stream.size() - at);
            w.chunks.push_back(size);
            at += size;
        }
        return w;
    }();
    return built;
}

void BM_FrameParser(benchmark::State& state) {
    const Workload& w = workload();
    for (auto _ : state) {
        FrameParser parser(Framing::kMaxFrameSize);
        std::size_t frames = 0;
        std::size_t at = 0;
        for (const std::size_t size : w.chunks) {
            parser.append(ByteView(w.stream).subspan(at, size));
            at += size;
            while (std::optional<Frame> frame = parser.next()) {
                benchmark::DoNotOptimize(frame->payload.data());
                ++frames;
            }
        }
        if (frames != w.frames)
            state.SkipWithError("the parser lost frames");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w.stream.size()));
    state.counters["frames"] = static_cast<double>(w.frames);
}

void BM_MemcpySameChunks(benchmark::State& state) {
    const Workload& w = workload();
    Bytes destination(w.stream.size());
    for (auto _ : state) {
        std::size_t at = 0;
        for (const std::size_t size : w.chunks) {
            std::memcpy(destination.data() + at, w.stream.data() + at, size);
            at += size;
        }
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w.stream.size()));
}

void BM_MemcpySameChunksIntoFrames(benchmark::State& state) {
    const Workload& w = workload();
    Bytes destination(w.largestFrame);
    for (auto _ : state) {
        std::size_t at = 0;
        std::size_t frame = 0; // the frame that holds `at`
        for (const std::size_t size : w.chunks) {
            // A chunk that spans frames goes in pieces, each to its place in its own frame.
            for (const std::size_t end = at + size; at < end;) {
                while (w.frameStarts[frame + 1] <= at)
                    ++frame;
                const std::size_t piece = std::min(end, w.frameStarts[frame + 1]) - at;
                std::memcpy(destination.data() + (at - w.frameStarts[frame]), w.stream.data() + at, piece);
                at += piece;
            }
        }
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w.stream.size()));
}

BENCHMARK(BM_FrameParser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpySameChunks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpySameChunksIntoFrames)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
