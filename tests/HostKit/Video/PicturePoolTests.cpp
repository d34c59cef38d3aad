// PicturePoolTests.cpp
//
// Picture buffers come back when their last picture goes, and are given out again; a buffer a
// picture still holds is never given out; a new size drops the old ones.
#include "HostKit/Video/PicturePool.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace skarvo {
namespace {

TEST(PicturePool, ABufferIsGivenOutAgainOnlyOnceNoPictureHoldsIt) {
    PicturePool pool;
    const PictureSize size{64, 64};
    std::shared_ptr<std::vector<std::uint8_t>> first = pool.take(size);
    ASSERT_EQ(first->size(), VideoPicture::byteCount(size));
    const std::vector<std::uint8_t>* firstBuffer = first.get();
    std::shared_ptr<std::vector<std::uint8_t>> second = pool.take(size);
    EXPECT_NE(second.get(), firstBuffer) << "the first is still held";

    // The last picture of the first buffer goes on another thread, as on the encode thread.
    std::thread([held = std::move(first)]() mutable { held.reset(); }).join();
    std::shared_ptr<std::vector<std::uint8_t>> third = pool.take(size);
    EXPECT_EQ(third.get(), firstBuffer) << "given out again";

    // Another size: buffers of the old one are not given out, nor kept when they come back.
    second.reset();
    third.reset();
    std::shared_ptr<std::vector<std::uint8_t>> larger = pool.take(PictureSize{128, 64});
    EXPECT_EQ(larger->size(), VideoPicture::byteCount(PictureSize{128, 64}));
}

TEST(PicturePool, AFewBuffersAreKeptAndTheRestFreed) {
    PicturePool pool;
    const PictureSize size{64, 64};
    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> held;
    for (std::size_t index = 0; index < PicturePool::kKept + 3; ++index)
        held.push_back(pool.take(size));
    EXPECT_EQ(pool.hits(), 0u) << "nothing was kept yet";
    held.clear();
    // The pool's own count, not buffer addresses: an allocator may hand a freed address back.
    for (std::size_t index = 0; index < PicturePool::kKept + 3; ++index)
        held.push_back(pool.take(size));
    EXPECT_EQ(pool.hits(), PicturePool::kKept);
}

TEST(PicturePool, PicturesMayOutliveTheirPool) {
    std::shared_ptr<std::vector<std::uint8_t>> kept;
    {
        PicturePool pool;
        kept = pool.take(PictureSize{64, 64});
    }
    kept.reset(); // comes back to a shelf nobody reads any more; no fault
    SUCCEED();
}

} // namespace
} // namespace skarvo
