// PlaneHashing.hpp
//
// Hashing of the plane geometry values. A zero coordinate may be +0 or -0 depending on how it
// was computed, and the two compare equal, so both must hash alike: zero is folded to +0
// before its bits are mixed in.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace skarvo::plane_detail {

inline std::size_t hashComponents(std::initializer_list<double> components) {
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (double component : components) {
        const double folded = component == 0.0 ? 0.0 : component;
        std::uint64_t bits = std::bit_cast<std::uint64_t>(folded);
        // splitmix64 on each component, mixed in order, so (1, 2) and (2, 1) differ.
        bits += 0x9E3779B97F4A7C15ull;
        bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9ull;
        bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBull;
        bits ^= bits >> 31;
        seed = (seed ^ bits) * 0x100000001B3ull + (seed << 6) + (seed >> 2);
    }
    return static_cast<std::size_t>(seed);
}

} // namespace skarvo::plane_detail
