/*
 * Holds the portable row kernels and decides which kernel set conversions run with. kernelsOf maps
 * a path to its table, or to null where the build or CPU lacks it, and fastestPath queries it from
 * AVX2 down to scalar. The result sits in one atomic slot, which activeKernels reads on each call
 * and setActiveRowPath can replace.
 */
#include "image_runtime/internal/conversion/RowConversion.h"

#include "image_runtime/internal/conversion/RowConversionAVX2.h"
#include "image_runtime/internal/conversion/RowConversionSSE2.h"

#include <atomic>

namespace VLK {
namespace ImageRuntime {
namespace RowConversion {

namespace {

// The portable kernels: the same split and per-run arithmetic as the vector
// kernels, one element at a time.
void u8ToFloatScalar(const unsigned char* src, unsigned char* dst, std::size_t n, bool)
{
    // The body multiplies by 1/255 where head and tail divide, which can differ in the last bit,
    // so the split must match the vector kernels. With dst 4 bytes past a 16-byte boundary and n =
    // 10, head is 3, body 4, tail 3.
    const RowSplit split = splitRow(dst, n);
    const std::size_t bodyEnd = split.head + split.body;
    u8ToFloatRun(src, dst, 0, split.head, false);
    u8ToFloatRun(src, dst, split.head, bodyEnd, true);
    u8ToFloatRun(src, dst, bodyEnd, n, false);
}

void u16ToFloatScalar(const unsigned char* src, unsigned char* dst, std::size_t n, bool)
{
    u16ToFloatRun(src, dst, 0, n);
}

void copyScalar(const unsigned char* src, unsigned char* dst, std::size_t n, bool)
{
    copyRun(src, dst, 0, n);
}

void floatToU8Scalar(const unsigned char* src, unsigned char* dst, std::size_t n, bool)
{
    floatToU8Run(src, dst, 0, n);
}

void floatToU16Scalar(const unsigned char* src, unsigned char* dst, std::size_t n, bool)
{
    // The float side is src here. The split decides ties: f x 32768 = 2.5 gives 3 in head and tail
    // but 2 in the body.
    const RowSplit split = splitRow(src, n);
    const std::size_t bodyEnd = split.head + split.body;
    floatToU16Run(src, dst, 0, split.head, false);
    floatToU16Run(src, dst, split.head, bodyEnd, true);
    floatToU16Run(src, dst, bodyEnd, n, false);
}

constexpr RowKernels kScalarKernels
    = { u8ToFloatScalar, u16ToFloatScalar, copyScalar, floatToU8Scalar, floatToU16Scalar, copyScalar };

bool cpuHasAVX2()
{
#if defined(__x86_64__) || defined(__i386__)
    // Also called from static initialisation, before the runtime has probed the CPU.
    static const bool hasAVX2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
    return hasAVX2;
#else
    return false;
#endif
}

teRowPath fastestPath()
{
    if (kernelsOf(ROW_PATH_AVX2) != nullptr)
        return ROW_PATH_AVX2;
    if (kernelsOf(ROW_PATH_SSE2) != nullptr)
        return ROW_PATH_SSE2;
    return ROW_PATH_SCALAR;
}

std::atomic<int>& activePathSlot()
{
    // Initialised on first use, so a conversion run from another unit's static initialiser still
    // finds a chosen path.
    static std::atomic<int> slot { fastestPath() };
    return slot;
}

// Probe the CPU while the library loads, so no conversion pays for it.
[[maybe_unused]] const bool kPathChosenAtLoad = (activePathSlot(), true);

} // namespace

const RowKernels* kernelsOf(teRowPath path)
{
    switch (path) {
    case ROW_PATH_SCALAR:
        return &kScalarKernels;
    case ROW_PATH_SSE2:
        return sse2RowKernels();
    case ROW_PATH_AVX2:
        return cpuHasAVX2() ? avx2RowKernels() : nullptr;
    }
    return nullptr;
}

teRowPath activeRowPath()
{
    return static_cast<teRowPath>(activePathSlot().load(std::memory_order_relaxed));
}

const RowKernels& activeKernels()
{
    // Not null: the slot only ever takes paths for which kernelsOf gave a table, with scalar as
    // the fallback.
    return *kernelsOf(activeRowPath());
}

bool setActiveRowPath(teRowPath path)
{
    if (kernelsOf(path) == nullptr)
        return false;
    activePathSlot().store(path, std::memory_order_relaxed);
    return true;
}

} // namespace RowConversion
} // namespace ImageRuntime
} // namespace VLK
