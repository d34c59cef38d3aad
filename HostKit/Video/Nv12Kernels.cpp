// Nv12Kernels.cpp
#include "HostKit/Video/Nv12Kernels.hpp"

#if defined(__x86_64__) || defined(__i386__)
#define SKARVO_NV12_X86 1
#include <immintrin.h>
#endif

namespace skarvo {
namespace {

// BT.709, limited range (Y 16…235, Cb/Cr 16…240), in 1/65536 steps. The luma coefficients are
// all even, so the vector kernels use their halves (which fit a signed 16-bit lane) with a
// 15-bit shift and get the same result; the chroma ones fit a 16-bit lane as they are.
constexpr int kNv12YR = 11966, kNv12YG = 40254, kNv12YB = 4064;
constexpr int kNv12UR = -6596, kNv12UG = -22189, kNv12UB = 28785;
constexpr int kNv12VR = 28785, kNv12VG = -26145, kNv12VB = -2640;
constexpr int kNv12Half = 1 << 15;
static_assert(kNv12YR % 2 == 0 && kNv12YG % 2 == 0 && kNv12YB % 2 == 0);

// The rounding and offset added before the shift: luma (sum + ½ + 16) >> 15 on the halved
// coefficients; chroma over the sum of four pixels (sum + ½ + 128) >> 18.
constexpr int kNv12LumaBias = (1 << 14) + (16 << 15);
constexpr int kNv12ChromaBias = (kNv12Half << 2) + (128 << 18);

std::uint8_t plainLuma(int b, int g, int r) {
    return static_cast<std::uint8_t>(((kNv12YR * r + kNv12YG * g + kNv12YB * b + kNv12Half) >> 16) + 16);
}

// Columns [from, width) of one pair of rows. Chroma is the average of each 2 × 2 block.
void plainRowPair(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* lumaTop,
                  std::uint8_t* lumaBottom, std::uint8_t* chroma, std::int64_t from, std::int64_t width) {
    for (std::int64_t x = from; x + 1 < width; x += 2) {
        const std::uint8_t* a = top + x * 4;
        const std::uint8_t* b = bottom + x * 4;
        lumaTop[x] = plainLuma(a[0], a[1], a[2]);
        lumaTop[x + 1] = plainLuma(a[4], a[5], a[6]);
        lumaBottom[x] = plainLuma(b[0], b[1], b[2]);
        lumaBottom[x + 1] = plainLuma(b[4], b[5], b[6]);
        const int blue = a[0] + a[4] + b[0] + b[4];
        const int green = a[1] + a[5] + b[1] + b[5];
        const int red = a[2] + a[6] + b[2] + b[6];
        // The sums are four pixels: the extra factor 4 goes into the shift.
        chroma[x] = static_cast<std::uint8_t>(
            ((kNv12UR * red + kNv12UG * green + kNv12UB * blue + (kNv12Half << 2)) >> 18) + 128);
        chroma[x + 1] = static_cast<std::uint8_t>(
            ((kNv12VR * red + kNv12VG * green + kNv12VB * blue + (kNv12Half << 2)) >> 18) + 128);
    }
}

#ifdef SKARVO_NV12_X86

// 16 pixels of two rows per step. Each 16-byte load is four pixels; widened to 16 bits, one
// multiply-add per pixel pair and a horizontal add give their four 32-bit sums.
struct Ssse3Step {
    __m128i zero, lumaWeights, blueWeights, redWeights, lumaBias, chromaBias;

    __attribute__((target("ssse3"))) static Ssse3Step make() {
        return {_mm_setzero_si128(),
                _mm_setr_epi16(kNv12YB / 2, kNv12YG / 2, kNv12YR / 2, 0, kNv12YB / 2, kNv12YG / 2, kNv12YR / 2, 0),
                _mm_setr_epi16(kNv12UB, kNv12UG, kNv12UR, 0, kNv12UB, kNv12UG, kNv12UR, 0),
                _mm_setr_epi16(kNv12VB, kNv12VG, kNv12VR, 0, kNv12VB, kNv12VG, kNv12VR, 0),
                _mm_set1_epi32(kNv12LumaBias),
                _mm_set1_epi32(kNv12ChromaBias)};
    }

    // Luma of four widened pixels (two in each half), as 32-bit values.
    __attribute__((target("ssse3"))) __m128i luma(__m128i low, __m128i high) const {
        const __m128i sums = _mm_hadd_epi32(_mm_madd_epi16(low, lumaWeights), _mm_madd_epi16(high, lumaWeights));
        return _mm_srai_epi32(_mm_add_epi32(sums, lumaBias), 15);
    }

    // Cb, Cr, Cb, Cr of the two 2 × 2 blocks in four pixels of each row.
    __attribute__((target("ssse3"))) __m128i chroma(__m128i topLow, __m128i topHigh, __m128i bottomLow,
                                                     __m128i bottomHigh) const {
        const __m128i low = _mm_add_epi16(topLow, bottomLow);    // columns 0, 1
        const __m128i high = _mm_add_epi16(topHigh, bottomHigh); // columns 2, 3
        const __m128i blocks = _mm_add_epi16(_mm_unpacklo_epi64(low, high), _mm_unpackhi_epi64(low, high));
        const __m128i sums = _mm_hadd_epi32(_mm_madd_epi16(blocks, blueWeights), _mm_madd_epi16(blocks, redWeights));
        // Cb0 Cb1 Cr0 Cr1 → Cb0 Cr0 Cb1 Cr1
        const __m128i interleaved = _mm_shuffle_epi32(sums, _MM_SHUFFLE(3, 1, 2, 0));
        return _mm_srai_epi32(_mm_add_epi32(interleaved, chromaBias), 18);
    }

    // Sixteen 32-bit values in range, in order, as bytes.
    __attribute__((target("ssse3"))) static __m128i bytes(const __m128i (&values)[4]) {
        return _mm_packus_epi16(_mm_packs_epi32(values[0], values[1]), _mm_packs_epi32(values[2], values[3]));
    }
};

__attribute__((target("ssse3"))) void ssse3RowPair(const Ssse3Step& step, const std::uint8_t* top,
                                                   const std::uint8_t* bottom, std::uint8_t* lumaTop,
                                                   std::uint8_t* lumaBottom, std::uint8_t* chroma, std::int64_t x) {
    __m128i topLuma[4], bottomLuma[4], blocks[4];
    for (int part = 0; part < 4; ++part) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + (x + part * 4) * 4));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + (x + part * 4) * 4));
        const __m128i tLow = _mm_unpacklo_epi8(t, step.zero), tHigh = _mm_unpackhi_epi8(t, step.zero);
        const __m128i bLow = _mm_unpacklo_epi8(b, step.zero), bHigh = _mm_unpackhi_epi8(b, step.zero);
        topLuma[part] = step.luma(tLow, tHigh);
        bottomLuma[part] = step.luma(bLow, bHigh);
        blocks[part] = step.chroma(tLow, tHigh, bLow, bHigh);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lumaTop + x), Ssse3Step::bytes(topLuma));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lumaBottom + x), Ssse3Step::bytes(bottomLuma));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chroma + x), Ssse3Step::bytes(blocks));
}

// The same on 32 pixels per step (AVX2) or 64 (AVX-512), from the pixels' bytes as loaded:
// nothing is widened.
//
// Luma: each halved coefficient c is split as 256 h + l with h and l in a signed byte, so that
// two byte multiply-adds per register give, per pixel, B hB + G hG, R hR and B lB + G lG, R lR in
// 16-bit lanes that cannot saturate (no sum reaches 32767); one 16-bit multiply-add by 256 and
// one by 1 add each pair up in 32 bits, so the sum is exactly the plain kernel's.
//
// Chroma: each row's coefficients add up to zero, so Cb = UB (B - G) + UR (R - G) and
// Cr = VB (B - G) + VR (R - G) on the block's sums, exactly the plain kernel's sums. A byte
// shuffle puts each pixel's green beside its blue and its red (B0 G0 R0 G0 B1 G1 R1 G1), a byte
// multiply-add by +1 / -1 gives B - G and R - G per pixel, the two rows and the two columns of a
// block are added in 16 bits (|sum| ≤ 1020), and one 16-bit multiply-add by (UB UR VB VR) gives
// the block's Cb and Cr side by side, in the order NV12 stores them. The packs work within each
// 128-bit lane, so the packed bytes come out in groups of four that one permutation puts back in
// order.
constexpr int kNv12LumaHighB = (kNv12YB / 2 + 128) / 256, kNv12LumaLowB = kNv12YB / 2 - 256 * kNv12LumaHighB;
constexpr int kNv12LumaHighG = (kNv12YG / 2 + 128) / 256, kNv12LumaLowG = kNv12YG / 2 - 256 * kNv12LumaHighG;
constexpr int kNv12LumaHighR = (kNv12YR / 2 + 128) / 256, kNv12LumaLowR = kNv12YR / 2 - 256 * kNv12LumaHighR;
static_assert(kNv12LumaLowB >= -128 && kNv12LumaLowB <= 127 && kNv12LumaLowG >= -128 && kNv12LumaLowG <= 127 &&
              kNv12LumaLowR >= -128 && kNv12LumaLowR <= 127 && kNv12LumaHighG <= 127);
// No 16-bit lane of the byte multiply-adds saturates: |255 (a + b)| stays within 32767.
static_assert(255 * (kNv12LumaHighB + kNv12LumaHighG) <= 32767 && 255 * kNv12LumaHighR <= 32767);
static_assert(255 * -(kNv12LumaLowB + kNv12LumaLowG) <= 32767 && 255 * kNv12LumaLowR <= 32767);
static_assert(kNv12LumaLowB <= 0 && kNv12LumaLowG <= 0 && kNv12LumaLowR >= 0);
static_assert(kNv12UB + kNv12UG + kNv12UR == 0 && kNv12VB + kNv12VG + kNv12VR == 0);

// The constants of both wide kernels, as the 32-bit or 64-bit pattern each register repeats.
constexpr std::uint32_t bytesOf(int blue, int green, int red) {
    return (static_cast<std::uint32_t>(blue) & 0xff) | (static_cast<std::uint32_t>(green) & 0xff) << 8 |
           (static_cast<std::uint32_t>(red) & 0xff) << 16;
}
constexpr std::uint32_t kNv12LumaHighBytes = bytesOf(kNv12LumaHighB, kNv12LumaHighG, kNv12LumaHighR);
constexpr std::uint32_t kNv12LumaLowBytes = bytesOf(kNv12LumaLowB, kNv12LumaLowG, kNv12LumaLowR);
constexpr std::uint64_t kNv12ChromaWeights =
    (static_cast<std::uint64_t>(static_cast<std::uint16_t>(kNv12UB))) |
    (static_cast<std::uint64_t>(static_cast<std::uint16_t>(kNv12UR)) << 16) |
    (static_cast<std::uint64_t>(static_cast<std::uint16_t>(kNv12VB)) << 32) |
    (static_cast<std::uint64_t>(static_cast<std::uint16_t>(kNv12VR)) << 48);
constexpr std::int16_t kNv12PlusMinus = static_cast<std::int16_t>(0xff01); // bytes +1, -1

struct Avx2Step {
    __m256i lumaHigh, lumaLow, by256, ones16, greenBeside, plusMinus, chromaWeights, lumaBias, chromaBias,
        order;

    __attribute__((target("avx2"))) static Avx2Step make() {
        return {_mm256_set1_epi32(static_cast<int>(kNv12LumaHighBytes)),
                _mm256_set1_epi32(static_cast<int>(kNv12LumaLowBytes)),
                _mm256_set1_epi16(256),
                _mm256_set1_epi16(1),
                _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, 1, 4, 5, 6, 5, 8, 9, 10, 9, 12, 13, 14, 13)),
                _mm256_set1_epi16(kNv12PlusMinus),
                _mm256_set1_epi64x(static_cast<long long>(kNv12ChromaWeights)),
                _mm256_set1_epi32(kNv12LumaBias),
                _mm256_set1_epi32(kNv12ChromaBias),
                _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)};
    }

    // Luma of eight pixels, in order, as 32-bit values.
    __attribute__((target("avx2"))) __m256i luma(__m256i pixels) const {
        const __m256i high = _mm256_madd_epi16(_mm256_maddubs_epi16(pixels, lumaHigh), by256);
        const __m256i low = _mm256_madd_epi16(_mm256_maddubs_epi16(pixels, lumaLow), ones16);
        return _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(high, low), lumaBias), 15);
    }

    // Cb Cr Cb Cr of the four 2 × 2 blocks of eight pixels of each row, in order.
    __attribute__((target("avx2"))) __m256i chroma(__m256i top, __m256i bottom) const {
        const __m256i differences =
            _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(top, greenBeside), plusMinus),
                             _mm256_maddubs_epi16(_mm256_shuffle_epi8(bottom, greenBeside), plusMinus));
        // B - G, R - G of the left column plus those of the right: each block's in both halves.
        const __m256i blocks =
            _mm256_add_epi16(differences, _mm256_shuffle_epi32(differences, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(blocks, chromaWeights), chromaBias), 18);
    }

    __attribute__((target("avx2"))) __m256i bytes(const __m256i (&values)[4]) const {
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(values[0], values[1]),
                                                   _mm256_packs_epi32(values[2], values[3]));
        return _mm256_permutevar8x32_epi32(packed, order);
    }
};

__attribute__((target("avx2"))) void avx2RowPair(const Avx2Step& step, const std::uint8_t* top,
                                                 const std::uint8_t* bottom, std::uint8_t* lumaTop,
                                                 std::uint8_t* lumaBottom, std::uint8_t* chroma, std::int64_t x) {
    __m256i topLuma[4], bottomLuma[4], blocks[4];
    for (int part = 0; part < 4; ++part) {
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + (x + part * 8) * 4));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + (x + part * 8) * 4));
        topLuma[part] = step.luma(t);
        bottomLuma[part] = step.luma(b);
        blocks[part] = step.chroma(t, b);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lumaTop + x), step.bytes(topLuma));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lumaBottom + x), step.bytes(bottomLuma));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(chroma + x), step.bytes(blocks));
}

// The AVX2 step on 512-bit registers: the same operations on twice the pixels. Processors with
// full-width AVX-512 units do it in about the time AVX2 takes for half as many.
//
// GCC 12 takes the "undefined" register its own AVX-512 intrinsics start from for an uninitialised
// variable of ours; the warnings are off for these functions only.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
struct Avx512Step {
    __m512i lumaHigh, lumaLow, by256, ones16, greenBeside, plusMinus, chromaWeights, lumaBias, chromaBias, order;

    __attribute__((target("avx512f,avx512bw"))) static Avx512Step make() {
        return {_mm512_set1_epi32(static_cast<int>(kNv12LumaHighBytes)),
                _mm512_set1_epi32(static_cast<int>(kNv12LumaLowBytes)),
                _mm512_set1_epi16(256),
                _mm512_set1_epi16(1),
                _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 2, 1, 4, 5, 6, 5, 8, 9, 10, 9, 12, 13, 14, 13)),
                _mm512_set1_epi16(kNv12PlusMinus),
                _mm512_set1_epi64(static_cast<long long>(kNv12ChromaWeights)),
                _mm512_set1_epi32(kNv12LumaBias),
                _mm512_set1_epi32(kNv12ChromaBias),
                _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15)};
    }

    // Luma of sixteen pixels, in order, as 32-bit values.
    __attribute__((target("avx512f,avx512bw"))) __m512i luma(__m512i pixels) const {
        const __m512i high = _mm512_madd_epi16(_mm512_maddubs_epi16(pixels, lumaHigh), by256);
        const __m512i low = _mm512_madd_epi16(_mm512_maddubs_epi16(pixels, lumaLow), ones16);
        return _mm512_srai_epi32(_mm512_add_epi32(_mm512_add_epi32(high, low), lumaBias), 15);
    }

    // Cb Cr Cb Cr of the eight 2 × 2 blocks of sixteen pixels of each row, in order.
    __attribute__((target("avx512f,avx512bw"))) __m512i chroma(__m512i top, __m512i bottom) const {
        const __m512i differences =
            _mm512_add_epi16(_mm512_maddubs_epi16(_mm512_shuffle_epi8(top, greenBeside), plusMinus),
                             _mm512_maddubs_epi16(_mm512_shuffle_epi8(bottom, greenBeside), plusMinus));
        const __m512i blocks = _mm512_add_epi16(differences, _mm512_shuffle_epi32(differences, _MM_PERM_CDAB));
        return _mm512_srai_epi32(_mm512_add_epi32(_mm512_madd_epi16(blocks, chromaWeights), chromaBias), 18);
    }

    __attribute__((target("avx512f,avx512bw"))) __m512i bytes(const __m512i (&values)[4]) const {
        const __m512i packed = _mm512_packus_epi16(_mm512_packs_epi32(values[0], values[1]),
                                                   _mm512_packs_epi32(values[2], values[3]));
        return _mm512_permutexvar_epi32(order, packed);
    }
};

__attribute__((target("avx512f,avx512bw"))) void avx512RowPair(const Avx512Step& step, const std::uint8_t* top,
                                                               const std::uint8_t* bottom, std::uint8_t* lumaTop,
                                                               std::uint8_t* lumaBottom, std::uint8_t* chroma,
                                                               std::int64_t x) {
    __m512i topLuma[4], bottomLuma[4], blocks[4];
    for (int part = 0; part < 4; ++part) {
        const __m512i t = _mm512_loadu_si512(top + (x + part * 16) * 4);
        const __m512i b = _mm512_loadu_si512(bottom + (x + part * 16) * 4);
        topLuma[part] = step.luma(t);
        bottomLuma[part] = step.luma(b);
        blocks[part] = step.chroma(t, b);
    }
    _mm512_storeu_si512(lumaTop + x, step.bytes(topLuma));
    _mm512_storeu_si512(lumaBottom + x, step.bytes(bottomLuma));
    _mm512_storeu_si512(chroma + x, step.bytes(blocks));
}

__attribute__((target("avx512f,avx512bw"))) void convertAvx512(const std::uint8_t* bgra, std::int64_t stride,
                                                               std::int64_t width, std::int64_t height,
                                                               std::uint8_t* luma, std::uint8_t* chroma,
                                                               std::int64_t pictureWidth) {
    const Avx512Step step = Avx512Step::make();
    const std::int64_t vectorWidth = width - width % 64;
    for (std::int64_t y = 0; y + 1 < height; y += 2) {
        const std::uint8_t* top = bgra + y * stride;
        std::uint8_t* lumaTop = luma + y * pictureWidth;
        std::uint8_t* chromaRow = chroma + (y / 2) * pictureWidth;
        for (std::int64_t x = 0; x < vectorWidth; x += 64)
            avx512RowPair(step, top, top + stride, lumaTop, lumaTop + pictureWidth, chromaRow, x);
        plainRowPair(top, top + stride, lumaTop, lumaTop + pictureWidth, chromaRow, vectorWidth, width);
    }
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

__attribute__((target("ssse3"))) void convertSsse3(const std::uint8_t* bgra, std::int64_t stride, std::int64_t width,
                                                   std::int64_t height, std::uint8_t* luma, std::uint8_t* chroma,
                                                   std::int64_t pictureWidth) {
    const Ssse3Step step = Ssse3Step::make();
    const std::int64_t vectorWidth = width - width % 16;
    for (std::int64_t y = 0; y + 1 < height; y += 2) {
        const std::uint8_t* top = bgra + y * stride;
        std::uint8_t* lumaTop = luma + y * pictureWidth;
        std::uint8_t* chromaRow = chroma + (y / 2) * pictureWidth;
        for (std::int64_t x = 0; x < vectorWidth; x += 16)
            ssse3RowPair(step, top, top + stride, lumaTop, lumaTop + pictureWidth, chromaRow, x);
        plainRowPair(top, top + stride, lumaTop, lumaTop + pictureWidth, chromaRow, vectorWidth, width);
    }
}

__attribute__((target("avx2"))) void convertAvx2(const std::uint8_t* bgra, std::int64_t stride, std::int64_t width,
                                                 std::int64_t height, std::uint8_t* luma, std::uint8_t* chroma,
                                                 std::int64_t pictureWidth) {
    const Avx2Step step = Avx2Step::make();
    const std::int64_t vectorWidth = width - width % 32;
    for (std::int64_t y = 0; y + 1 < height; y += 2) {
        const std::uint8_t* top = bgra + y * stride;
        std::uint8_t* lumaTop = luma + y * pictureWidth;
        std::uint8_t* chromaRow = chroma + (y / 2) * pictureWidth;
        for (std::int64_t x = 0; x < vectorWidth; x += 32)
            avx2RowPair(step, top, top + stride, lumaTop, lumaTop + pictureWidth, chromaRow, x);
        plainRowPair(top, top + stride, lumaTop, lumaTop + pictureWidth, chromaRow, vectorWidth, width);
    }
}

#endif

void convertPlain(const std::uint8_t* bgra, std::int64_t stride, std::int64_t width, std::int64_t height,
                  std::uint8_t* luma, std::uint8_t* chroma, std::int64_t pictureWidth) {
    for (std::int64_t y = 0; y + 1 < height; y += 2) {
        const std::uint8_t* top = bgra + y * stride;
        std::uint8_t* lumaTop = luma + y * pictureWidth;
        plainRowPair(top, top + stride, lumaTop, lumaTop + pictureWidth, chroma + (y / 2) * pictureWidth, 0, width);
    }
}

std::vector<Nv12Kernel> detectNv12Kernels() {
    std::vector<Nv12Kernel> kernels{Nv12Kernel::plain};
#ifdef SKARVO_NV12_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3"))
        kernels.push_back(Nv12Kernel::ssse3);
    if (__builtin_cpu_supports("avx2"))
        kernels.push_back(Nv12Kernel::avx2);
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
        kernels.push_back(Nv12Kernel::avx512);
#endif
    return kernels;
}

} // namespace

const std::vector<Nv12Kernel>& supportedNv12Kernels() {
    static const std::vector<Nv12Kernel> kernels = detectNv12Kernels();
    return kernels;
}

Nv12Kernel fastestNv12Kernel() {
    static const Nv12Kernel fastest = supportedNv12Kernels().back();
    return fastest;
}

void convertBgraToNv12(Nv12Kernel kernel, const std::uint8_t* bgra, std::int64_t stride, std::int64_t width,
                       std::int64_t height, std::uint8_t* luma, std::uint8_t* chroma, std::int64_t pictureWidth) {
    switch (kernel) {
    case Nv12Kernel::plain:
        convertPlain(bgra, stride, width, height, luma, chroma, pictureWidth);
        return;
    case Nv12Kernel::ssse3:
#ifdef SKARVO_NV12_X86
        convertSsse3(bgra, stride, width, height, luma, chroma, pictureWidth);
        return;
#else
        [[fallthrough]];
#endif
    case Nv12Kernel::avx2:
#ifdef SKARVO_NV12_X86
        convertAvx2(bgra, stride, width, height, luma, chroma, pictureWidth);
        return;
#else
        [[fallthrough]];
#endif
    case Nv12Kernel::avx512:
#ifdef SKARVO_NV12_X86
        convertAvx512(bgra, stride, width, height, luma, chroma, pictureWidth);
#else
        // Not on this processor family: the plain loop gives the same result.
        convertPlain(bgra, stride, width, height, luma, chroma, pictureWidth);
#endif
        return;
    }
}

} // namespace skarvo
