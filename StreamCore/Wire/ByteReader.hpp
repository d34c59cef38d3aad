// ByteReader.hpp
//
// Walks a binary payload front to back, reading big-endian integers and byte runs. Every
// read is bounds-checked against the bytes it was given and fails with WireError::truncated
// instead of reading past them; a failed read leaves the reader where it was, so a caller
// may try a shorter field afterwards.
//
// The reader only views its input: the buffer must outlive the reader. Offsets count from
// the first byte of the view, whatever larger buffer the view was cut from.
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Wire/WireError.hpp"

#include <cstddef>
#include <cstdint>

namespace skarvo {

class ByteReader {
public:
    explicit ByteReader(ByteView data) noexcept : data_(data) {}
    // A temporary buffer would be gone before the first read.
    explicit ByteReader(Bytes&&) = delete;

    ByteView data() const noexcept { return data_; }
    // Index of the next unread byte within the view.
    std::size_t offset() const noexcept { return offset_; }
    std::size_t remaining() const noexcept { return data_.size() - offset_; }

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();

    // The next `count` bytes as a buffer of their own. A negative count, or one above
    // remaining(), is truncated; a count of 0 gives an empty buffer even at the end.
    Bytes bytes(std::int64_t count);

private:
    template <typename Integer>
    Integer readInteger();

    ByteView data_;
    std::size_t offset_ = 0;
};

} // namespace skarvo
