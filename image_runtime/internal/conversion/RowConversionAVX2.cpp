#include "image_runtime/internal/conversion/RowConversionAVX2.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// Only the functions of this file are compiled for AVX2; everything included
// above keeps the baseline instruction set, so no shared inline function can
// pick up AVX2 code. The helpers it shares with the SSE2 kernels are static
// and included below the pragma, so this file gets AVX2 copies of its own.
// The kernels are reached only after the CPU reported AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "image_runtime/internal/conversion/RowConversionSIMD.h"

namespace VLK {
namespace ImageRuntime {
namespace RowConversion {

namespace {

// The float side of the body is aligned unless the float image itself lies at
// an odd byte address (teFloatAccess). The aligned variants first take one
// four-element step when needed to reach a 32-byte boundary; that changes only
// the instruction width, never the elements of the body.
inline bool on32(const unsigned char* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % 32 == 0;
}

template <int kAccess> inline void storeFloats8(unsigned char* p, __m256 v)
{
    if constexpr (kAccess == FLOAT_ALIGNED)
        _mm256_store_ps(reinterpret_cast<float*>(p), v);
    else if constexpr (kAccess == FLOAT_STREAMING)
        _mm256_stream_ps(reinterpret_cast<float*>(p), v);
    else
        _mm256_storeu_ps(reinterpret_cast<float*>(p), v);
}

template <int kAccess> inline __m256 loadFloats8(const unsigned char* p)
{
    if constexpr (kAccess == FLOAT_UNALIGNED)
        return _mm256_loadu_ps(reinterpret_cast<const float*>(p));
    else
        return _mm256_load_ps(reinterpret_cast<const float*>(p));
}

// Bodies: n is a multiple of four; s and d point at the body's first element.

template <int kAccess> void u8ToFloatBody(const unsigned char* s, unsigned char* d, std::size_t n)
{
    const __m256 scale = _mm256_set1_ps(1.0f / 255.0f);
    std::size_t i = 0;
    if (kAccess != FLOAT_UNALIGNED && n >= 4 && !on32(d)) {
        storeFloats4<kAccess>(
            d, _mm_mul_ps(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(loadBytes4(s))), _mm256_castps256_ps128(scale)));
        i = 4;
    }
    // Two 64-byte lines of floats per step. Each group of 16 bytes is loaded
    // into both 128-bit lanes at once and widened with in-lane byte shuffles:
    // on the cores we measure that costs half of what widening eight bytes
    // straight from memory (vpmovzxbd) does, whose cross-lane shuffle became
    // the bound once the floats stay in cache.
    const __m256i firstEight = _mm256_setr_epi8(0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1, 4, -1, -1,
        -1, 5, -1, -1, -1, 6, -1, -1, -1, 7, -1, -1, -1);
    const __m256i lastEight = _mm256_setr_epi8(8, -1, -1, -1, 9, -1, -1, -1, 10, -1, -1, -1, 11, -1, -1, -1, 12, -1, -1,
        -1, 13, -1, -1, -1, 14, -1, -1, -1, 15, -1, -1, -1);
    for (; i + 32 <= n; i += 32) {
        const __m256i low = _mm256_broadcastsi128_si256(loadBytes16(s + i));
        const __m256i high = _mm256_broadcastsi128_si256(loadBytes16(s + i + 16));
        const __m256 f0 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(low, firstEight));
        const __m256 f1 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(low, lastEight));
        const __m256 f2 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(high, firstEight));
        const __m256 f3 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(high, lastEight));
        storeFloats8<kAccess>(d + 4 * i, _mm256_mul_ps(f0, scale));
        storeFloats8<kAccess>(d + 4 * i + 32, _mm256_mul_ps(f1, scale));
        storeFloats8<kAccess>(d + 4 * i + 64, _mm256_mul_ps(f2, scale));
        storeFloats8<kAccess>(d + 4 * i + 96, _mm256_mul_ps(f3, scale));
    }
    for (; i + 8 <= n; i += 8)
        storeFloats8<kAccess>(
            d + 4 * i, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(loadBytes8(s + i))), scale));
    for (; i < n; i += 4)
        storeFloats4<kAccess>(d + 4 * i,
            _mm_mul_ps(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(loadBytes4(s + i))), _mm256_castps256_ps128(scale)));
}

template <int kAccess> void u16ToFloatBody(const unsigned char* s, unsigned char* d, std::size_t n)
{
    const __m256 scale = _mm256_set1_ps(1.0f / 32768.0f);
    std::size_t i = 0;
    if (kAccess != FLOAT_UNALIGNED && n >= 4 && !on32(d)) {
        storeFloats4<kAccess>(
            d, _mm_mul_ps(_mm_cvtepi32_ps(_mm_cvtepu16_epi32(loadBytes8(s))), _mm256_castps256_ps128(scale)));
        i = 4;
    }
    for (; i + 16 <= n; i += 16) {
        storeFloats8<kAccess>(
            d + 4 * i, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(loadBytes16(s + 2 * i))), scale));
        storeFloats8<kAccess>(d + 4 * i + 32,
            _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(loadBytes16(s + 2 * i + 16))), scale));
    }
    for (; i + 8 <= n; i += 8)
        storeFloats8<kAccess>(
            d + 4 * i, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(loadBytes16(s + 2 * i))), scale));
    for (; i < n; i += 4)
        storeFloats4<kAccess>(d + 4 * i,
            _mm_mul_ps(_mm_cvtepi32_ps(_mm_cvtepu16_epi32(loadBytes8(s + 2 * i))), _mm256_castps256_ps128(scale)));
}

template <int kAccess> void copyIntoBody(const unsigned char* s, unsigned char* d, std::size_t n)
{
    std::size_t i = 0;
    if (kAccess != FLOAT_UNALIGNED && n >= 4 && !on32(d)) {
        storeFloats4<kAccess>(d, _mm_castsi128_ps(loadBytes16(s)));
        i = 4;
    }
    for (; i + 16 <= n; i += 16) {
        storeFloats8<kAccess>(d + 4 * i, _mm256_loadu_ps(reinterpret_cast<const float*>(s + 4 * i)));
        storeFloats8<kAccess>(d + 4 * i + 32, _mm256_loadu_ps(reinterpret_cast<const float*>(s + 4 * i + 32)));
    }
    for (; i + 8 <= n; i += 8)
        storeFloats8<kAccess>(d + 4 * i, _mm256_loadu_ps(reinterpret_cast<const float*>(s + 4 * i)));
    for (; i < n; i += 4)
        storeFloats4<kAccess>(d + 4 * i, _mm_castsi128_ps(loadBytes16(s + 4 * i)));
}

template <int kAccess> void copyOutBody(const unsigned char* s, unsigned char* d, std::size_t n)
{
    std::size_t i = 0;
    if (kAccess != FLOAT_UNALIGNED && n >= 4 && !on32(s)) {
        storeBytes16(d, _mm_castps_si128(loadFloats4<kAccess>(s)));
        i = 4;
    }
    for (; i + 16 <= n; i += 16) {
        _mm256_storeu_ps(reinterpret_cast<float*>(d + 4 * i), loadFloats8<kAccess>(s + 4 * i));
        _mm256_storeu_ps(reinterpret_cast<float*>(d + 4 * i + 32), loadFloats8<kAccess>(s + 4 * i + 32));
    }
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(reinterpret_cast<float*>(d + 4 * i), loadFloats8<kAccess>(s + 4 * i));
    for (; i < n; i += 4)
        storeBytes16(d + 4 * i, _mm_castps_si128(loadFloats4<kAccess>(s + 4 * i)));
}

// The lanes of the SSE2 kernels' arithmetic (scale, max with 0 so NaN gives 0,
// min with 255, round to nearest even) with one instruction fewer: min(255, t)
// passes a NaN t through, whose conversion gives 0x80000000; it and every
// negative lane saturate to 0 in the packs that follow, exactly as if they
// had been clamped to 0 first. Lanes therefore hold at most 255 but may be
// negative: only for the saturating packs below.
inline __m256i u8LanesForPacks8(__m256 f)
{
    const __m256 k255 = _mm256_set1_ps(255.0f);
    return _mm256_cvtps_epi32(_mm256_min_ps(k255, _mm256_mul_ps(f, k255)));
}

inline void storeU8x4(unsigned char* d, __m128i lanes)
{
    const __m128i words = _mm_packs_epi32(lanes, lanes);
    storeBytes4(d, _mm_packus_epi16(words, words));
}

// Out of the layout to 8 bits the loop reads four bytes for every one it
// writes, and a profile puts its time on the loads waiting for their lines;
// the hardware prefetcher alone keeps too few lines in flight. Each step
// therefore asks for its two 64-byte lines of floats ahead of use: far ahead
// when the region streams (it is larger than the cache, so most lines come
// from memory; one thread, 1920 x 1080: 1.2 -> 1.5 to 1.7 x OpenCV, 4096 x
// 4096: 1.25 -> 1.35 x), nearer when it comes from the shared cache (256 x
// 256: 1.07 -> 1.15 x). A prefetch never faults, so those past the end of
// the row only fetch a line for nothing. They change no value.
constexpr std::size_t kFarPrefetchBytes = std::size_t(16) << 10;
constexpr std::size_t kNearPrefetchBytes = std::size_t(2) << 10;

template <std::size_t kAhead> inline void prefetchFloatLines(const unsigned char* p)
{
    // Formed as integers: the address may lie past the end of the buffer.
    const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(p) + kAhead;
    _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(ahead + 64), _MM_HINT_T0);
}

template <int kAccess> void floatToU8Body(const unsigned char* s, unsigned char* d, std::size_t n)
{
    std::size_t i = 0;
    if (kAccess != FLOAT_UNALIGNED && n >= 4 && !on32(s)) {
        storeU8x4(d, u8Lanes4(loadFloats4<kAccess>(s)));
        i = 4;
    }
    // Four vectors per step: the two packs and the final permute (packs work
    // per 128-bit lane) are shared by 32 elements.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const bool streamBytes = kAccess == FLOAT_STREAMING && on32(d + i);
    for (; i + 32 <= n; i += 32) {
        if constexpr (kAccess != FLOAT_UNALIGNED)
            prefetchFloatLines<kAccess == FLOAT_STREAMING ? kFarPrefetchBytes : kNearPrefetchBytes>(s + 4 * i);
        const __m256i ab = _mm256_packs_epi32(
            u8LanesForPacks8(loadFloats8<kAccess>(s + 4 * i)), u8LanesForPacks8(loadFloats8<kAccess>(s + 4 * i + 32)));
        const __m256i cd = _mm256_packs_epi32(u8LanesForPacks8(loadFloats8<kAccess>(s + 4 * i + 64)),
            u8LanesForPacks8(loadFloats8<kAccess>(s + 4 * i + 96)));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), order);
        if (streamBytes)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(d + i), bytes);
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), bytes);
    }
    for (; i + 16 <= n; i += 16) {
        // packs works per 128-bit lane; the permute restores element order.
        const __m256i words
            = _mm256_permute4x64_epi64(_mm256_packs_epi32(u8LanesForPacks8(loadFloats8<kAccess>(s + 4 * i)),
                                           u8LanesForPacks8(loadFloats8<kAccess>(s + 4 * i + 32))),
                0xD8);
        storeBytes16(d + i, _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
    }
    for (; i + 8 <= n; i += 8) {
        const __m256i lanes = u8LanesForPacks8(loadFloats8<kAccess>(s + 4 * i));
        const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
        storeBytes8(d + i, _mm_packus_epi16(words, words));
    }
    for (; i < n; i += 4)
        storeU8x4(d + i, u8Lanes4(loadFloats4<kAccess>(s + 4 * i)));
}

// value - 32768 per lane, so the signed pack keeps 32768 (see the SSE2 kernels).
inline __m256i u16BiasedLanes8(__m256 f)
{
    const __m256 k32768 = _mm256_set1_ps(32768.0f);
    const __m256 t = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(f, k32768), _mm256_setzero_ps()), k32768);
    return _mm256_sub_epi32(_mm256_cvtps_epi32(t), _mm256_set1_epi32(32768));
}

inline void storeU16x4(unsigned char* d, __m128i biased)
{
    storeBytes8(d, _mm_xor_si128(_mm_packs_epi32(biased, biased), _mm_set1_epi16(static_cast<short>(0x8000))));
}

template <int kAccess> void floatToU16Body(const unsigned char* s, unsigned char* d, std::size_t n)
{
    const __m256i signBit = _mm256_set1_epi16(static_cast<short>(0x8000));
    std::size_t i = 0;
    if (kAccess != FLOAT_UNALIGNED && n >= 4 && !on32(s)) {
        storeU16x4(d, u16BiasedLanes4(loadFloats4<kAccess>(s)));
        i = 4;
    }
    for (; i + 16 <= n; i += 16) {
        const __m256i words
            = _mm256_permute4x64_epi64(_mm256_packs_epi32(u16BiasedLanes8(loadFloats8<kAccess>(s + 4 * i)),
                                           u16BiasedLanes8(loadFloats8<kAccess>(s + 4 * i + 32))),
                0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 2 * i), _mm256_xor_si256(words, signBit));
    }
    for (; i + 8 <= n; i += 8) {
        const __m256i lanes = u16BiasedLanes8(loadFloats8<kAccess>(s + 4 * i));
        const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
        storeBytes16(d + 2 * i, _mm_xor_si128(words, _mm256_castsi256_si128(signBit)));
    }
    for (; i < n; i += 4)
        storeU16x4(d + 2 * i, u16BiasedLanes4(loadFloats4<kAccess>(s + 4 * i)));
}

// Picks the body variant for the float side's address; written out rather
// than with a generic lambda, whose body would not inherit the target.
#define VLK_AVX2_DISPATCH_BODY(body, floatSide, streaming, s, d, n)                                                    \
    do {                                                                                                               \
        if (reinterpret_cast<std::uintptr_t>(floatSide) % 16 != 0)                                                     \
            body<FLOAT_UNALIGNED>(s, d, n);                                                                            \
        else if (streaming)                                                                                            \
            body<FLOAT_STREAMING>(s, d, n);                                                                            \
        else                                                                                                           \
            body<FLOAT_ALIGNED>(s, d, n);                                                                              \
    } while (false)

void u8ToFloatAVX2(const unsigned char* src, unsigned char* dst, std::size_t n, bool streaming)
{
    const RowSplit split = splitRow(dst, n);
    const std::size_t bodyEnd = split.head + split.body;
    u8ToFloatRun(src, dst, 0, split.head, false);
    const unsigned char* s = src + split.head;
    unsigned char* d = dst + 4 * split.head;
    VLK_AVX2_DISPATCH_BODY(u8ToFloatBody, d, streaming, s, d, split.body);
    u8ToFloatRun(src, dst, bodyEnd, n, false);
}

void u16ToFloatAVX2(const unsigned char* src, unsigned char* dst, std::size_t n, bool streaming)
{
    const RowSplit split = splitRow(dst, n);
    const std::size_t bodyEnd = split.head + split.body;
    u16ToFloatRun(src, dst, 0, split.head);
    const unsigned char* s = src + 2 * split.head;
    unsigned char* d = dst + 4 * split.head;
    VLK_AVX2_DISPATCH_BODY(u16ToFloatBody, d, streaming, s, d, split.body);
    u16ToFloatRun(src, dst, bodyEnd, n);
}

void copyIntoAVX2(const unsigned char* src, unsigned char* dst, std::size_t n, bool streaming)
{
    const RowSplit split = splitRow(dst, n);
    const std::size_t bodyEnd = split.head + split.body;
    copyRun(src, dst, 0, split.head);
    const unsigned char* s = src + 4 * split.head;
    unsigned char* d = dst + 4 * split.head;
    VLK_AVX2_DISPATCH_BODY(copyIntoBody, d, streaming, s, d, split.body);
    copyRun(src, dst, bodyEnd, n);
}

void floatToU8AVX2(const unsigned char* src, unsigned char* dst, std::size_t n, bool streaming)
{
    const RowSplit split = splitRow(src, n);
    const std::size_t bodyEnd = split.head + split.body;
    floatToU8Run(src, dst, 0, split.head);
    const unsigned char* s = src + 4 * split.head;
    unsigned char* d = dst + split.head;
    VLK_AVX2_DISPATCH_BODY(floatToU8Body, s, streaming, s, d, split.body);
    floatToU8Run(src, dst, bodyEnd, n);
}

void floatToU16AVX2(const unsigned char* src, unsigned char* dst, std::size_t n, bool)
{
    const RowSplit split = splitRow(src, n);
    const std::size_t bodyEnd = split.head + split.body;
    floatToU16Run(src, dst, 0, split.head, false);
    const unsigned char* s = src + 4 * split.head;
    unsigned char* d = dst + 2 * split.head;
    VLK_AVX2_DISPATCH_BODY(floatToU16Body, s, false, s, d, split.body);
    floatToU16Run(src, dst, bodyEnd, n, false);
}

void copyOutAVX2(const unsigned char* src, unsigned char* dst, std::size_t n, bool)
{
    const RowSplit split = splitRow(src, n);
    const std::size_t bodyEnd = split.head + split.body;
    copyRun(src, dst, 0, split.head);
    const unsigned char* s = src + 4 * split.head;
    unsigned char* d = dst + 4 * split.head;
    VLK_AVX2_DISPATCH_BODY(copyOutBody, s, false, s, d, split.body);
    copyRun(src, dst, bodyEnd, n);
}

#undef VLK_AVX2_DISPATCH_BODY

const RowKernels kAVX2Kernels
    = { u8ToFloatAVX2, u16ToFloatAVX2, copyIntoAVX2, floatToU8AVX2, floatToU16AVX2, copyOutAVX2 };

} // namespace

const RowKernels* avx2RowKernels()
{
    return &kAVX2Kernels;
}

} // namespace RowConversion
} // namespace ImageRuntime
} // namespace VLK

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

namespace VLK {
namespace ImageRuntime {
namespace RowConversion {

const RowKernels* avx2RowKernels()
{
    return nullptr;
}

} // namespace RowConversion
} // namespace ImageRuntime
} // namespace VLK

#endif
