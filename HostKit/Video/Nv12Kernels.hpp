// Nv12Kernels.hpp
//
// The BGRA → NV12 (BT.709, limited range) conversion in one plain version and, on x86-64, three
// vector versions picked at run time by what the processor offers: SSSE3 (every x86-64 processor
// of the last fifteen years), AVX2 and AVX-512 (BW). Every version computes exactly what the
// plain one does: the same fixed-point coefficients in 32-bit sums, so switching between them
// never shifts a colour. The vector versions convert the row's multiple of 16, 32 or 64 pixels
// and leave the last few columns to the plain loop, so no read goes past a row's last pixel.
#pragma once

#include <cstdint>
#include <vector>

namespace skarvo {

enum class Nv12Kernel { plain, ssse3, avx2, avx512 };

// The kernels this processor runs, the plain one first and the fastest last.
const std::vector<Nv12Kernel>& supportedNv12Kernels();

// The fastest kernel this processor runs.
Nv12Kernel fastestNv12Kernel();

// BGRA → NV12 of a `width` × `height` area (both even) with the given kernel, which the
// processor must support. `stride` is the source's bytes per row; `pictureWidth` is the bytes
// per row of both destination planes.
void convertBgraToNv12(Nv12Kernel kernel, const std::uint8_t* bgra, std::int64_t stride, std::int64_t width,
                       std::int64_t height, std::uint8_t* luma, std::uint8_t* chroma, std::int64_t pictureWidth);

} // namespace skarvo
