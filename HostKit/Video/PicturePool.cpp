// PicturePool.cpp
#include "HostKit/Video/PicturePool.hpp"

namespace skarvo {

std::shared_ptr<std::vector<std::uint8_t>> PicturePool::take(PictureSize size) {
    const std::size_t byteCount = VideoPicture::byteCount(size);
    std::unique_ptr<std::vector<std::uint8_t>> buffer;
    {
        const std::lock_guard<std::mutex> guard(shelf_->lock);
        // A new size empties the shelf at once. Buffers of the old size still in use are caught
        // when they return, by the size check in the deleter.
        if (shelf_->byteCount != byteCount) {
            shelf_->free.clear();
            shelf_->byteCount = byteCount;
        }
        if (!shelf_->free.empty()) {
            buffer = std::move(shelf_->free.back());
            shelf_->free.pop_back();
            ++shelf_->hits;
        }
    }
    // Allocating and zero-filling happen outside the lock, so a buffer returning on another thread
    // does not wait for them.
    if (!buffer)
        buffer = std::make_unique<std::vector<std::uint8_t>>(byteCount);
    // The shelf, not the pool, is what a returning buffer needs: pictures may outlive the pool.
    return std::shared_ptr<std::vector<std::uint8_t>>(
        buffer.release(), [shelf = shelf_](std::vector<std::uint8_t>* returned) {
            // Declared before the guard, so a buffer that is not kept is freed after the lock is
            // released.
            std::unique_ptr<std::vector<std::uint8_t>> owned(returned);
            const std::lock_guard<std::mutex> guard(shelf->lock);
            if (owned->size() == shelf->byteCount && shelf->free.size() < kKept)
                shelf->free.push_back(std::move(owned));
        });
}

} // namespace skarvo
