// frame_parser.cpp
//
// Fuzzes the frame parser with a peer's byte stream cut into arbitrary chunks. The first input
// byte picks the configuration (bit 0: skip unknown kinds; bits 1-2: the limit) and seeds the
// chunk sizes; the rest is the stream. The same stream is also parsed in one piece, and both
// runs must give the same frames and end in the same way, each frame re-encoding to the bytes
// it came from when nothing is skipped.
#include "StreamCore/Wire/FrameParser.hpp"
#include "StreamCore/Wire/Framing.hpp"
#include "fuzz/FuzzCheck.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

using skarvo::fuzz::check;

namespace {

using namespace skarvo;

struct Outcome {
    std::vector<Frame> frames;
    std::optional<WireError> error;
};

// Feeds the stream in chunks drawn from a small generator; a chunk size of 0 means "all at once".
Outcome parse(ByteView stream, std::int64_t limit, bool skipping, std::uint32_t seed, bool chunked) {
    FrameParser parser(limit);
    parser.setSkipsUnknownKinds(skipping);
    Outcome outcome;
    std::uint32_t state = seed | 1;
    std::size_t at = 0;
    try {
        do {
            std::size_t size = stream.size() - at;
            if (chunked) {
                state = state * 1664525u + 1013904223u;
                // Mostly small chunks, now and then a larger one, also empty ones.
                const std::size_t ceiling = (state >> 28) < 12 ? 16 : 4096;
                size = std::min<std::size_t>((state >> 8) % ceiling, stream.size() - at);
            }
            parser.append(stream.subspan(at, size));
            at += size;
            while (std::optional<Frame> frame = parser.next())
                outcome.frames.push_back(std::move(*frame));
            check(parser.bufferedBytes() <= at);
        } while (at < stream.size());
    } catch (const WireError& error) {
        outcome.error = error;
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t config = data[0];
    const bool skipping = (config & 1) != 0;
    const std::int64_t limits[] = {Framing::kMaxUnauthorizedFrameSize, Framing::kMaxClientFrameSize,
                                   Framing::kMaxFrameSize, 16};
    const std::int64_t limit = limits[(config >> 1) & 3];
    const ByteView stream(data + 1, size - 1);

    const Outcome whole = parse(stream, limit, skipping, 0, false);
    const Outcome pieces = parse(stream, limit, skipping, static_cast<std::uint32_t>(config) * 2654435761u ^ size, true);
    check(whole.frames == pieces.frames);
    check(whole.error == pieces.error);

    if (!skipping) {
        std::size_t at = 0;
        for (const Frame& frame : whole.frames) {
            const Bytes wire = Framing::encode(frame);
            check(at + wire.size() <= stream.size());
            check(std::equal(wire.begin(), wire.end(), stream.begin() + static_cast<std::ptrdiff_t>(at)));
            at += wire.size();
        }
    }
    return 0;
}
