#pragma once

// Private to the SSE2 and AVX2 row kernels: the 128-bit loads, stores and
// lane conversions that both kernel sets use. Every function is static inline,
// so each kernel file compiles its own copy for its own instruction set: the
// SSE2 kernels include this header with the baseline set, the AVX2 kernels
// after their target pragma. An inline function of external linkage would be
// merged across the two files by the linker, and the AVX2 copy could then run
// on the SSE2 path of a CPU without AVX2.

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace VLK {
namespace ImageRuntime {
namespace RowConversion {

// How a body touches the float side. After the head the float side is on a
// 16-byte boundary whenever the row is at least 4-byte aligned, which every
// float image of the framework is; only a float image wrapped at an odd byte
// address needs the unaligned variant.
enum teFloatAccess { FLOAT_ALIGNED, FLOAT_STREAMING, FLOAT_UNALIGNED };

template <int kAccess> static inline void storeFloats4(unsigned char* p, __m128 v)
{
    if constexpr (kAccess == FLOAT_ALIGNED)
        _mm_store_ps(reinterpret_cast<float*>(p), v);
    else if constexpr (kAccess == FLOAT_STREAMING)
        _mm_stream_ps(reinterpret_cast<float*>(p), v);
    else
        _mm_storeu_ps(reinterpret_cast<float*>(p), v);
}

template <int kAccess> static inline __m128 loadFloats4(const unsigned char* p)
{
    if constexpr (kAccess == FLOAT_UNALIGNED)
        return _mm_loadu_ps(reinterpret_cast<const float*>(p));
    else
        return _mm_load_ps(reinterpret_cast<const float*>(p));
}

// The integer side has no alignment: 16, 8 or 4 bytes in the low end of a
// vector.
static inline __m128i loadBytes16(const unsigned char* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

static inline __m128i loadBytes8(const unsigned char* p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

static inline __m128i loadBytes4(const unsigned char* p)
{
    int value;
    std::memcpy(&value, p, 4);
    return _mm_cvtsi32_si128(value);
}

static inline void storeBytes16(unsigned char* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

static inline void storeBytes8(unsigned char* p, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

static inline void storeBytes4(unsigned char* p, __m128i v)
{
    const int value = _mm_cvtsi128_si32(v);
    std::memcpy(p, &value, 4);
}

// Four floats to four int32 lanes holding 0..255: NaN to 0 (max first), clamp
// before converting so that large values cannot hit the 0x80000000 result.
static inline __m128i u8Lanes4(__m128 f)
{
    const __m128 k255 = _mm_set1_ps(255.0f);
    const __m128 t = _mm_min_ps(_mm_max_ps(_mm_mul_ps(f, k255), _mm_setzero_ps()), k255);
    return _mm_cvtps_epi32(t);
}

// Four floats to four int32 lanes holding value - 32768 (-32768..0), so that
// the signed pack of SSE2 keeps 32768; flipping the sign bit afterwards gives
// the unsigned value.
static inline __m128i u16BiasedLanes4(__m128 f)
{
    const __m128 k32768 = _mm_set1_ps(32768.0f);
    const __m128 t = _mm_min_ps(_mm_max_ps(_mm_mul_ps(f, k32768), _mm_setzero_ps()), k32768);
    return _mm_sub_epi32(_mm_cvtps_epi32(t), _mm_set1_epi32(32768));
}

} // namespace RowConversion
} // namespace ImageRuntime
} // namespace VLK
