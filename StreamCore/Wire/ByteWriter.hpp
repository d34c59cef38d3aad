// ByteWriter.hpp
//
// Builds a binary payload by appending big-endian integers and raw byte runs. Callers know
// the exact size of what they write and reserve it up front, so the buffer is allocated once.
#pragma once

#include "StreamCore/Common/Bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace skarvo {

class ByteWriter {
public:
    explicit ByteWriter(std::size_t capacity = 0) { data_.reserve(capacity); }

    void u8(std::uint8_t value) { data_.push_back(value); }
    void u16(std::uint16_t value) { appendInteger(value); }
    void u32(std::uint32_t value) { appendInteger(value); }
    void u64(std::uint64_t value) { appendInteger(value); }
    // The bytes as they are, without a length in front: a caller that needs one writes it first.
    void bytes(ByteView bytes) { data_.insert(data_.end(), bytes.begin(), bytes.end()); }

    const Bytes& data() const noexcept { return data_; }
    // Hands the buffer over without copying it; the writer is empty afterwards.
    Bytes takeData() noexcept {
        Bytes out = std::move(data_);
        data_.clear();
        return out;
    }

private:
    template <typename Integer>
    void appendInteger(Integer value) {
        for (std::size_t shift = sizeof(Integer) * 8; shift > 0; shift -= 8)
            data_.push_back(static_cast<std::uint8_t>(value >> (shift - 8)));
    }

    Bytes data_;
};

} // namespace skarvo
