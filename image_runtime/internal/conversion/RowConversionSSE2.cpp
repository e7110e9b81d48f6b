/*
 * Converts rows between 8-bit or 16-bit integers and 32-bit floats, or copies 4-byte elements, in
 * vector steps of four to sixteen elements. Each kernel splits its row by the address of the float
 * side, gives the head and tail to the Run functions and the middle to a vector body. The access
 * variant of that body is chosen once per row, from the address where the body starts. The kernels
 * keep no state and are reached through one constant table.
 */
#include "image_runtime/internal/conversion/RowConversionSSE2.h"

#if defined(__SSE2__)

#include "image_runtime/internal/conversion/RowConversionSIMD.h"

#include <emmintrin.h>

#include <type_traits>

namespace VLK {
namespace ImageRuntime {
namespace RowConversion {

namespace {

// Turns the run-time alignment into a compile-time constant: the generic lambda receives a type
// whose value selects the body's template instance, so the loops need no branch per access.
template <class Body> inline void withFloatAccess(const unsigned char* floatSide, bool streaming, Body body)
{
    // Tested before the streaming request, because _mm_stream_ps faults on an address that is not
    // a multiple of 16. A streaming row at such an address gets ordinary unaligned stores.
    if (reinterpret_cast<std::uintptr_t>(floatSide) % 16 != 0)
        body(std::integral_constant<int, FLOAT_UNALIGNED> {});
    else if (streaming)
        body(std::integral_constant<int, FLOAT_STREAMING> {});
    else
        body(std::integral_constant<int, FLOAT_ALIGNED> {});
}

// Bodies: n is a multiple of four; s and d point at the body's first element.

template <int kAccess> void u8ToFloatBody(const unsigned char* s, unsigned char* d, std::size_t n)
{
    const __m128 scale = _mm_set1_ps(1.0f / 255.0f);
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = loadBytes16(s + i);
        // Interleaving with zero widens without sign, so byte 200 becomes word 200 and not -56.
        // Low halves are stored before high halves to keep the row order.
        const __m128i lo = _mm_unpacklo_epi8(bytes, zero);
        const __m128i hi = _mm_unpackhi_epi8(bytes, zero);
        storeFloats4<kAccess>(d + 4 * i, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)), scale));
        storeFloats4<kAccess>(d + 4 * i + 16, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)), scale));
        storeFloats4<kAccess>(d + 4 * i + 32, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)), scale));
        storeFloats4<kAccess>(d + 4 * i + 48, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)), scale));
    }
    for (; i < n; i += 4) {
        const __m128i words = _mm_unpacklo_epi8(loadBytes4(s + i), zero);
        storeFloats4<kAccess>(d + 4 * i, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero)), scale));
    }
}

template <int kAccess> void u16ToFloatBody(const unsigned char* s, unsigned char* d, std::size_t n)
{
    // 32768 maps to 1.0 and 16384 to 0.5. Larger words are not clamped: 65535 gives just under 2.
    const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i words = loadBytes16(s + 2 * i);
        storeFloats4<kAccess>(d + 4 * i, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero)), scale));
        storeFloats4<kAccess>(d + 4 * i + 16, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(words, zero)), scale));
    }
    for (; i < n; i += 4) {
        const __m128i words = loadBytes8(s + 2 * i);
        storeFloats4<kAccess>(d + 4 * i, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero)), scale));
    }
}

// Moves bit patterns without arithmetic, so NaN payloads and signed zeros arrive unchanged. The
// source is loaded unaligned, since only the destination was aligned by the split.
template <int kAccess> void copyIntoBody(const unsigned char* s, unsigned char* d, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        for (std::size_t k = 0; k < 64; k += 16)
            storeFloats4<kAccess>(d + 4 * i + k, _mm_castsi128_ps(loadBytes16(s + 4 * i + k)));
    for (; i < n; i += 4)
        storeFloats4<kAccess>(d + 4 * i, _mm_castsi128_ps(loadBytes16(s + 4 * i)));
}

// Here kAccess governs the loads, and the stores accept any address.
template <int kAccess> void copyOutBody(const unsigned char* s, unsigned char* d, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        for (std::size_t k = 0; k < 64; k += 16)
            storeBytes16(d + 4 * i + k, _mm_castps_si128(loadFloats4<kAccess>(s + 4 * i + k)));
    for (; i < n; i += 4)
        storeBytes16(d + 4 * i, _mm_castps_si128(loadFloats4<kAccess>(s + 4 * i)));
}

template <int kAccess> void floatToU8Body(const unsigned char* s, unsigned char* d, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        // The lanes already lie in 0..255, so the saturating packs only narrow them, and the order
        // ab, cd keeps the row order. For example, 0.5 gives 127.5, which becomes 128 in the
        // default rounding mode.
        const __m128i ab = _mm_packs_epi32(
            u8Lanes4(loadFloats4<kAccess>(s + 4 * i)), u8Lanes4(loadFloats4<kAccess>(s + 4 * i + 16)));
        const __m128i cd = _mm_packs_epi32(
            u8Lanes4(loadFloats4<kAccess>(s + 4 * i + 32)), u8Lanes4(loadFloats4<kAccess>(s + 4 * i + 48)));
        storeBytes16(d + i, _mm_packus_epi16(ab, cd));
    }
    for (; i < n; i += 4) {
        const __m128i a = u8Lanes4(loadFloats4<kAccess>(s + 4 * i));
        const __m128i words = _mm_packs_epi32(a, a);
        storeBytes4(d + i, _mm_packus_epi16(words, words));
    }
}

template <int kAccess> void floatToU16Body(const unsigned char* s, unsigned char* d, std::size_t n)
{
    const __m128i signBit = _mm_set1_epi16(static_cast<short>(0x8000));
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // 1.0 becomes 32768 - 32768 = 0, and the flip below turns 0x0000 into 0x8000, which is
        // 32768. 0.5 becomes -16384, or 0xC000, and flips to 0x4000, which is 16384.
        const __m128i words = _mm_packs_epi32(
            u16BiasedLanes4(loadFloats4<kAccess>(s + 4 * i)), u16BiasedLanes4(loadFloats4<kAccess>(s + 4 * i + 16)));
        storeBytes16(d + 2 * i, _mm_xor_si128(words, signBit));
    }
    for (; i < n; i += 4) {
        const __m128i a = u16BiasedLanes4(loadFloats4<kAccess>(s + 4 * i));
        storeBytes8(d + 2 * i, _mm_xor_si128(_mm_packs_epi32(a, a), signBit));
    }
}

// Offsets differ per side, one source byte against four destination bytes per element: a head of 3
// starts the body at src + 3 and dst + 12. The Run calls take the row's own pointers with an index
// range, the body takes advanced ones.
void u8ToFloatSSE2(const unsigned char* src, unsigned char* dst, std::size_t n, bool streaming)
{
    const RowSplit split = splitRow(dst, n);
    const std::size_t bodyEnd = split.head + split.body;
    u8ToFloatRun(src, dst, 0, split.head, false);
    const unsigned char* s = src + split.head;
    unsigned char* d = dst + 4 * split.head;
    withFloatAccess(d, streaming, [&](auto access) { u8ToFloatBody<decltype(access)::value>(s, d, split.body); });
    u8ToFloatRun(src, dst, bodyEnd, n, false);
}

void u16ToFloatSSE2(const unsigned char* src, unsigned char* dst, std::size_t n, bool streaming)
{
    const RowSplit split = splitRow(dst, n);
    const std::size_t bodyEnd = split.head + split.body;
    u16ToFloatRun(src, dst, 0, split.head);
    const unsigned char* s = src + 2 * split.head;
    unsigned char* d = dst + 4 * split.head;
    withFloatAccess(d, streaming, [&](auto access) { u16ToFloatBody<decltype(access)::value>(s, d, split.body); });
    u16ToFloatRun(src, dst, bodyEnd, n);
}

void copyIntoSSE2(const unsigned char* src, unsigned char* dst, std::size_t n, bool streaming)
{
    const RowSplit split = splitRow(dst, n);
    const std::size_t bodyEnd = split.head + split.body;
    copyRun(src, dst, 0, split.head);
    const unsigned char* s = src + 4 * split.head;
    unsigned char* d = dst + 4 * split.head;
    withFloatAccess(d, streaming, [&](auto access) { copyIntoBody<decltype(access)::value>(s, d, split.body); });
    copyRun(src, dst, bodyEnd, n);
}

// src is the float side here, so it decides the split and the access variant. The streaming flag
// goes unused, because it only affects storeFloats4, which this direction does not call.
void floatToU8SSE2(const unsigned char* src, unsigned char* dst, std::size_t n, bool)
{
    const RowSplit split = splitRow(src, n);
    const std::size_t bodyEnd = split.head + split.body;
    floatToU8Run(src, dst, 0, split.head);
    const unsigned char* s = src + 4 * split.head;
    unsigned char* d = dst + split.head;
    withFloatAccess(s, false, [&](auto access) { floatToU8Body<decltype(access)::value>(s, d, split.body); });
    floatToU8Run(src, dst, bodyEnd, n);
}

void floatToU16SSE2(const unsigned char* src, unsigned char* dst, std::size_t n, bool)
{
    const RowSplit split = splitRow(src, n);
    const std::size_t bodyEnd = split.head + split.body;
    floatToU16Run(src, dst, 0, split.head, false);
    const unsigned char* s = src + 4 * split.head;
    unsigned char* d = dst + 2 * split.head;
    withFloatAccess(s, false, [&](auto access) { floatToU16Body<decltype(access)::value>(s, d, split.body); });
    floatToU16Run(src, dst, bodyEnd, n, false);
}

void copyOutSSE2(const unsigned char* src, unsigned char* dst, std::size_t n, bool)
{
    const RowSplit split = splitRow(src, n);
    const std::size_t bodyEnd = split.head + split.body;
    copyRun(src, dst, 0, split.head);
    const unsigned char* s = src + 4 * split.head;
    unsigned char* d = dst + 4 * split.head;
    withFloatAccess(s, false, [&](auto access) { copyOutBody<decltype(access)::value>(s, d, split.body); });
    copyRun(src, dst, bodyEnd, n);
}

// Filled by position, and the functions share one signature, so a wrong order would still compile
// and run the wrong conversion.
constexpr RowKernels kSSE2Kernels
    = { u8ToFloatSSE2, u16ToFloatSSE2, copyIntoSSE2, floatToU8SSE2, floatToU16SSE2, copyOutSSE2 };

} // namespace

const RowKernels* sse2RowKernels()
{
    return &kSSE2Kernels;
}

} // namespace RowConversion
} // namespace ImageRuntime
} // namespace VLK

#else

namespace VLK {
namespace ImageRuntime {
namespace RowConversion {

const RowKernels* sse2RowKernels()
{
    return nullptr;
}

} // namespace RowConversion
} // namespace ImageRuntime
} // namespace VLK

#endif
