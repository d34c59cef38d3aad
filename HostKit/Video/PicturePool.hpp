// PicturePool.hpp
//
// The buffers of the pictures of one size, used again instead of allocated (and zero-filled)
// for every picture. A buffer comes back to the pool when the last picture sharing it goes,
// on whichever thread that is (the encode thread, or the session's, which holds no pictures);
// the pool keeps a few, enough for the pictures in flight at once (one being converted, one
// waiting, one in the encoder, the still one kept for refinement). A buffer of a size given up
// is freed when it comes back.
#pragma once

#include "HostKit/Platform/VideoPicture.hpp"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace skarvo {

class PicturePool {
public:
    static constexpr std::size_t kKept = 4;

    PicturePool() = default;
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;

    // A buffer of VideoPicture::byteCount(size) bytes that no picture uses; what it holds is
    // whatever its last picture left there.
    std::shared_ptr<std::vector<std::uint8_t>> take(PictureSize size);

    // How many takes were served from a kept buffer rather than a new one.
    std::size_t hits() const {
        const std::lock_guard<std::mutex> guard(shelf_->lock);
        return shelf_->hits;
    }

private:
    struct Shelf {
        mutable std::mutex lock;
        std::size_t byteCount = 0;
        std::size_t hits = 0;
        std::vector<std::unique_ptr<std::vector<std::uint8_t>>> free;
    };
    std::shared_ptr<Shelf> shelf_ = std::make_shared<Shelf>();
};

} // namespace skarvo
