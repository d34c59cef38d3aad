// overview_image.cpp
//
// Fuzzes the window-image and app-icon reader with any frame payload. An image that reads back
// must write exactly the bytes it was read from and read back equal (its sizes came from 16
// bits and its identifier is well-formed and short, so the writer neither clamps nor cuts); a
// payload that does not read fails only with the reader's four errors.
#include "StreamCore/Overview/OverviewImage.hpp"
#include "StreamCore/Wire/WireError.hpp"
#include "fuzz/FuzzCheck.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using skarvo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skarvo;
    try {
        const OverviewImage image = OverviewImage::fromPayload(ByteView(data, size));
        const Bytes written = image.frame().payload;
        check(written.size() <= size);
        check(std::equal(written.begin(), written.end(), data));
        check(OverviewImage::fromPayload(written) == image);
    } catch (const WireError& error) {
        switch (error.kind()) {
        case WireError::Kind::Truncated:
        case WireError::Kind::UnknownImageFormat:
        case WireError::Kind::UnknownImageSubject:
        case WireError::Kind::InvalidText:
            break;
        case WireError::Kind::FrameTooLarge:
        case WireError::Kind::UnknownKind:
        case WireError::Kind::UnknownCodec:
        case WireError::Kind::EmptyFrame:
            check(false);
        }
    }
    return 0;
}
