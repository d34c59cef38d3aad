// SecretBytes.hpp
//
// Bytes that must not outlive their use: private keys and pairing secrets. Freed memory is
// handed out again to any later allocation (and ends up in core dumps), so the buffer is wiped
// whenever it is released: on destruction and before an assignment replaces it. A move hands
// the buffer over and leaves nothing behind to wipe.
//
// Growing the buffer in place would free the old block unwiped; secrets have a fixed length and
// are built at their size, so nothing here grows them.
#pragma once

#include "StreamCore/Common/Bytes.hpp"

#include <utility>

namespace skarvo {

class SecretBytes : public Bytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t count) : Bytes(count) {}
    explicit SecretBytes(Bytes&& bytes) noexcept : Bytes(std::move(bytes)) {}
    explicit SecretBytes(ByteView bytes) : Bytes(bytes.begin(), bytes.end()) {}
    SecretBytes(const SecretBytes&) = default;
    SecretBytes(SecretBytes&&) noexcept = default;

    SecretBytes& operator=(const SecretBytes& other);
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes();

    // Overwrites the contents in a way the compiler may not leave out; the length stays.
    void wipe() noexcept;
};

} // namespace skarvo
