#pragma once

// Private to the layout conversion: converts one row of elements between the
// channels of a CPU image (8- or 16-bit unsigned, or 32-bit float) and the
// floats of the SIMD-optimised 32F layout.
//
// A row is split by the address of its float side into a head (elements
// converted one at a time until the float side reaches a 16-byte boundary), a
// body (a multiple of four elements converted with vector instructions) and a
// tail (the fewer than four elements left). Head and tail use the arithmetic
// of the element functions marked HeadTail, the body that of those marked
// Body; every kernel set (scalar, SSE2, AVX2) keeps that split and that
// arithmetic, so all of them produce the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace VLK {
namespace ImageRuntime {
namespace RowConversion {

// Converts n consecutive elements from src to dst. Neither pointer needs any
// alignment. `streaming` allows non-temporal stores: on the float side of a
// conversion into the layout, and on the 8-bit side of one out of it where
// that side is 32-byte aligned (other kernels ignore it). The caller issues
// the store fence once the rows are written. The stored values are the same
// either way.
using RowFunction = void (*)(const unsigned char* src, unsigned char* dst, std::size_t n, bool streaming);

struct RowKernels {
    RowFunction u8ToFloat;
    RowFunction u16ToFloat;
    RowFunction floatToFloat; // into the layout
    RowFunction floatToU8;
    RowFunction floatToU16;
    RowFunction floatFromFloat; // out of the layout
};

enum teRowPath : int {
    ROW_PATH_SCALAR = 0,
    ROW_PATH_SSE2 = 1,
    ROW_PATH_AVX2 = 2,
};

// The kernel set of a path, or null when this build or this CPU lacks it.
const RowKernels* kernelsOf(teRowPath path);

// The kernels every conversion uses: the fastest path the CPU supports,
// chosen from its feature flags when the library is loaded.
const RowKernels& activeKernels();
teRowPath activeRowPath();

// Test hook: makes every later conversion use `path`. Returns false (and
// changes nothing) when the path is not available here.
bool setActiveRowPath(teRowPath path);

// Whether a region of `elements` elements, otherBytes each on the side that
// is not in the layout, is written with non-temporal stores. Once the bytes
// of both sides together exceed the last-level cache (32 MiB on the machines
// we measure) the result cannot stay there for the next kernel: the
// conversion's own reads and writes evict the first part of it before the
// last is written, and a kernel that reads from the start then misses all the
// way. Streaming saves the read-for-ownership of every written line (1920 x
// 1080 RGBA, 41 MB in all, one thread: 1.3 to 1.7 x ordinary stores into the
// layout); below the cache size ordinary stores win because the next kernel
// finds the result in cache. The stored values are the same either way.
constexpr std::size_t kStreamingRegionBytes = std::size_t(32) << 20;

inline bool regionStreams(std::size_t elements, std::size_t otherBytes)
{
    return elements * (otherBytes + 4) > kStreamingRegionBytes;
}

// The head / body / tail split of a row of n elements whose float side starts
// at floatSide.
struct RowSplit {
    std::size_t head;
    std::size_t body;
    std::size_t tail;
};

inline RowSplit splitRow(const void* floatSide, std::size_t n)
{
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(floatSide) % 16;
    std::size_t head = ((16 - misalignment) / 4) % 4;
    if (head > n)
        head = n;
    const std::size_t body = (n - head) / 4 * 4;
    return RowSplit { head, body, n - head - body };
}

// Element access at any address.
template <class T> inline T loadElement(const unsigned char* p, std::size_t i)
{
    T value;
    std::memcpy(&value, p + i * sizeof(T), sizeof(T));
    return value;
}

template <class T> inline void storeElement(unsigned char* p, std::size_t i, T value)
{
    std::memcpy(p + i * sizeof(T), &value, sizeof(T));
}

// Round to nearest, ties to even, for 0 <= t < 2^23 under the default
// rounding mode: adding 2^23 leaves no fraction bits. No library call.
inline float roundHalfEvenSmall(float t)
{
    const float kShift = 8388608.0f;
    return (t + kShift) - kShift;
}

// max(t, 0) and min(t, hi) with the operand order of the SSE instructions:
// a NaN in t gives 0 from the first, so clamping with max first maps NaN to 0.
inline float maxWithZero(float t)
{
    return t > 0.0f ? t : 0.0f;
}
inline float minWith(float t, float hi)
{
    return t < hi ? t : hi;
}

inline float u8ToFloatHeadTail(std::uint8_t v)
{
    return static_cast<float>(v) / 255.0f;
}
inline float u8ToFloatBody(std::uint8_t v)
{
    return static_cast<float>(v) * (1.0f / 255.0f);
}

// Exact: v fits the mantissa and 2^-15 only shifts the exponent.
inline float u16ToFloat(std::uint16_t v)
{
    return static_cast<float>(v) * (1.0f / 32768.0f);
}

// f x 255, NaN to 0, saturated to 0..255, ties to even. The same in every run.
inline std::uint8_t floatToU8(float f)
{
    const float t = minWith(maxWithZero(f * 255.0f), 255.0f);
    return static_cast<std::uint8_t>(roundHalfEvenSmall(t));
}

// f clamped to 0..1 (NaN to 0), then floor(f x 32768 + 0.5) computed exactly:
// the sum is formed in double precision, where it cannot round.
inline std::uint16_t floatToU16HeadTail(float f)
{
    const float clamped = minWith(maxWithZero(f), 1.0f);
    const double t = static_cast<double>(clamped * 32768.0f) + 0.5;
    return static_cast<std::uint16_t>(static_cast<int>(t)); // t >= 0.5, so truncation is floor
}

// f x 32768 clamped to 0..32768 (NaN to 0), ties to even.
inline std::uint16_t floatToU16Body(float f)
{
    const float t = minWith(maxWithZero(f * 32768.0f), 32768.0f);
    return static_cast<std::uint16_t>(roundHalfEvenSmall(t));
}

// Runs of one element at a time, with the arithmetic of head and tail
// (HeadTail) or of the body (Body); index i counts elements from src / dst.
inline void u8ToFloatRun(const unsigned char* src, unsigned char* dst, std::size_t begin, std::size_t end, bool body)
{
    for (std::size_t i = begin; i < end; ++i) {
        const std::uint8_t v = src[i];
        storeElement<float>(dst, i, body ? u8ToFloatBody(v) : u8ToFloatHeadTail(v));
    }
}

inline void u16ToFloatRun(const unsigned char* src, unsigned char* dst, std::size_t begin, std::size_t end)
{
    for (std::size_t i = begin; i < end; ++i)
        storeElement<float>(dst, i, u16ToFloat(loadElement<std::uint16_t>(src, i)));
}

inline void copyRun(const unsigned char* src, unsigned char* dst, std::size_t begin, std::size_t end)
{
    if (end > begin)
        std::memcpy(dst + begin * 4, src + begin * 4, (end - begin) * 4);
}

inline void floatToU8Run(const unsigned char* src, unsigned char* dst, std::size_t begin, std::size_t end)
{
    for (std::size_t i = begin; i < end; ++i)
        dst[i] = floatToU8(loadElement<float>(src, i));
}

inline void floatToU16Run(const unsigned char* src, unsigned char* dst, std::size_t begin, std::size_t end, bool body)
{
    for (std::size_t i = begin; i < end; ++i) {
        const float f = loadElement<float>(src, i);
        storeElement<std::uint16_t>(dst, i, body ? floatToU16Body(f) : floatToU16HeadTail(f));
    }
}

} // namespace RowConversion
} // namespace ImageRuntime
} // namespace VLK
