// ByteReader.cpp
#include "StreamCore/Wire/ByteReader.hpp"

namespace skarvo {

// Each fixed-width read goes through one template that checks the size, folds the bytes and moves
// offset_ last, so a throw leaves the position unchanged. bytes() keeps the same order but copies
// a run whose length the caller gives.
template <typename Integer>
Integer ByteReader::readInteger() {
    constexpr std::size_t size = sizeof(Integer);
    if (remaining() < size)
        throw WireError::truncated(static_cast<std::int64_t>(size), static_cast<std::int64_t>(remaining()));
    Integer value = 0;
    // The earliest byte ends up highest: 0x12 then 0x34 gives (0x12 << 8) | 0x34 = 0x1234.
    for (std::size_t i = 0; i < size; ++i)
        value = static_cast<Integer>((value << 8) | data_[offset_ + i]);
    offset_ += size;
    return value;
}

std::uint8_t ByteReader::u8() { return readInteger<std::uint8_t>(); }
std::uint16_t ByteReader::u16() { return readInteger<std::uint16_t>(); }
std::uint32_t ByteReader::u32() { return readInteger<std::uint32_t>(); }
std::uint64_t ByteReader::u64() { return readInteger<std::uint64_t>(); }

Bytes ByteReader::bytes(std::int64_t count) {
    if (count < 0 || static_cast<std::uint64_t>(count) > remaining())
        throw WireError::truncated(count, static_cast<std::int64_t>(remaining()));
    const auto begin = data_.begin() + static_cast<std::ptrdiff_t>(offset_);
    Bytes out(begin, begin + static_cast<std::ptrdiff_t>(count));
    offset_ += static_cast<std::size_t>(count);
    return out;
}

} // namespace skarvo
