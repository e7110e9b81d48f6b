#include "image_runtime/internal/conversion/RowConversion.h"

#include "core/Memory.h"

#include "tests/support/MemoryAccountingFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using namespace VLK::ImageRuntime::RowConversion;

// A plain reference of the conversion arithmetic, written from the value
// rules and independent of the kernels: the float-side address fixes the head
// (elements up to the next 16-byte boundary, in steps of four bytes), the
// body (a multiple of four) and the tail.
bool inBody(std::uintptr_t floatSide, std::size_t n, std::size_t i)
{
    std::size_t head = ((16 - floatSide % 16) / 4) % 4;
    head = std::min(head, n);
    const std::size_t body = (n - head) / 4 * 4;
    return i >= head && i < head + body;
}

float refU8ToFloat(std::uint8_t v, bool body)
{
    const float inverse = 1.0f / 255.0f;
    return body ? float(v) * inverse : float(v) / 255.0f;
}

float refU16ToFloat(std::uint16_t v)
{
    return float(double(v) * std::ldexp(1.0, -15));
}

std::uint8_t refFloatToU8(float f)
{
    float t = f * 255.0f;
    if (std::isnan(t))
        return 0;
    t = std::min(std::max(t, 0.0f), 255.0f);
    return std::uint8_t(std::nearbyint(t));
}

std::uint16_t refFloatToU16(float f, bool body)
{
    if (std::isnan(f))
        return 0;
    if (body)
        return std::uint16_t(std::nearbyint(std::min(std::max(f * 32768.0f, 0.0f), 32768.0f)));
    const float clamped = std::min(std::max(f, 0.0f), 1.0f);
    return std::uint16_t(std::floor(double(clamped * 32768.0f) + 0.5));
}

// Floats that probe every rule: signed zeros, infinities, NaN, denormals,
// saturation (including values whose scaled magnitude exceeds 2^31), and the
// values on and just beside the rounding ties of both integer encodings.
std::vector<float> specialFloats()
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> values
        = { 0.0f, -0.0f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
              std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
              std::numeric_limits<float>::min() / 2, 1.0f, -1.0f, 1.2f, -0.3f, 2.0f, 1e10f, -1e10f, 3e38f, 0.5f,
              1.0f / 255.0f, 1.0f / 32768.0f, 0.49999997f / 32768.0f, 32767.5f / 32768.0f, 254.5f / 255.0f };
    for (int k = 0; k < 256; k += 17) {
        const float tie8 = (k + 0.5f) / 255.0f;
        const float tie16 = (k * 128 + 0.5f) / 32768.0f;
        for (float tie : { tie8, tie16 })
            values.insert(values.end(), { tie, std::nextafter(tie, 0.0f), std::nextafter(tie, 2.0f) });
    }
    float signalling;
    const std::uint32_t signallingBits = 0x7fa00001u; // signalling NaN with a payload, for the bit copies
    std::memcpy(&signalling, &signallingBits, 4);
    values.push_back(signalling);
    return values;
}

enum teKind { U8_IN, U16_IN, F32_IN, U8_OUT, U16_OUT, F32_OUT };

struct KindInfo {
    const char* name;
    std::size_t otherBytes; // bytes per element on the non-float side
    bool into;
};

constexpr KindInfo kKinds[] = { { "u8 in", 1, true }, { "u16 in", 2, true }, { "f32 in", 4, true },
    { "u8 out", 1, false }, { "u16 out", 2, false }, { "f32 out", 4, false } };

RowFunction kernelOf(const RowKernels& k, teKind kind)
{
    const RowFunction functions[]
        = { k.u8ToFloat, k.u16ToFloat, k.floatToFloat, k.floatToU8, k.floatToU16, k.floatFromFloat };
    return functions[kind];
}

// Source values for element i of a row: cycles through every 8-bit value,
// strides through the 16-bit range, and through the special floats.
void fillSource(teKind kind, unsigned char* src, std::size_t n, std::size_t seed)
{
    static const std::vector<float> floats = specialFloats();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t v = i + seed;
        switch (kind) {
        case U8_IN:
            src[i] = std::uint8_t(v * 37);
            break;
        case U16_IN:
            storeElement<std::uint16_t>(src, i, std::uint16_t(v * 4099 + 32760));
            break;
        default:
            storeElement<float>(src, i, floats[v % floats.size()]);
        }
    }
}

void referenceRow(teKind kind, const unsigned char* src, unsigned char* dst, std::size_t n)
{
    const std::uintptr_t floatSide = reinterpret_cast<std::uintptr_t>(kKinds[kind].into ? dst : src);
    for (std::size_t i = 0; i < n; ++i) {
        const bool body = inBody(floatSide, n, i);
        switch (kind) {
        case U8_IN:
            storeElement<float>(dst, i, refU8ToFloat(src[i], body));
            break;
        case U16_IN:
            storeElement<float>(dst, i, refU16ToFloat(loadElement<std::uint16_t>(src, i)));
            break;
        case U8_OUT:
            dst[i] = refFloatToU8(loadElement<float>(src, i));
            break;
        case U16_OUT:
            storeElement<std::uint16_t>(dst, i, refFloatToU16(loadElement<float>(src, i), body));
            break;
        default:
            std::memcpy(dst + 4 * i, src + 4 * i, 4);
        }
    }
}

// Restores the path chosen at load whatever a test forced; leaks nothing.
class RowConversionTest : public VLKTest::MemoryAccountingFixture {
protected:
    void TearDown() override
    {
        setActiveRowPath(ePathAtStart_);
        MemoryAccountingFixture::TearDown();
    }

    static std::vector<teRowPath> availablePaths()
    {
        std::vector<teRowPath> paths;
        for (teRowPath path : { ROW_PATH_SCALAR, ROW_PATH_SSE2, ROW_PATH_AVX2 })
            if (kernelsOf(path) != nullptr)
                paths.push_back(path);
        return paths;
    }

    const teRowPath ePathAtStart_ = activeRowPath();
};

TEST_F(RowConversionTest, PathsAreOfferedAsTheCpuAllows)
{
    EXPECT_NE(kernelsOf(ROW_PATH_SCALAR), nullptr);
#if defined(__x86_64__)
    EXPECT_NE(kernelsOf(ROW_PATH_SSE2), nullptr);
    EXPECT_EQ(kernelsOf(ROW_PATH_AVX2) != nullptr, __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(activeRowPath(), __builtin_cpu_supports("avx2") ? ROW_PATH_AVX2 : ROW_PATH_SSE2);
#endif
    EXPECT_FALSE(setActiveRowPath(static_cast<teRowPath>(7)));
    EXPECT_TRUE(setActiveRowPath(ROW_PATH_SCALAR));
    EXPECT_EQ(activeRowPath(), ROW_PATH_SCALAR);
}

// Every path against the reference, for every kind, every float-side byte
// offset 0..15 from a 64-byte boundary (the other side at a different offset),
// rows of 0 to 70 elements, ordinary and streaming stores. Guard bytes around
// the destination row must survive.
TEST_F(RowConversionTest, EveryPathMatchesTheReferenceAtEveryAlignmentAndWidth)
{
    constexpr std::size_t kMaxElements = 70;
    constexpr std::size_t kGuard = 64;
    constexpr unsigned char kCanary = 0xA5;
    constexpr std::size_t kBytes = 2 * kGuard + 4 * kMaxElements + 64;
    alignas(64) unsigned char src[kBytes];
    alignas(64) unsigned char dst[kBytes];
    alignas(64) unsigned char expected[kBytes];

    for (teRowPath path : availablePaths()) {
        const RowKernels& kernels = *kernelsOf(path);
        for (int kind = U8_IN; kind <= F32_OUT; ++kind) {
            const KindInfo& info = kKinds[kind];
            for (std::size_t floatOffset = 0; floatOffset < 16; ++floatOffset) {
                const std::size_t otherOffset = (floatOffset * 7 + 3) % 16;
                const std::size_t srcOffset = kGuard + (info.into ? otherOffset : floatOffset);
                const std::size_t dstOffset = kGuard + (info.into ? floatOffset : otherOffset);
                for (std::size_t n = 0; n <= kMaxElements; ++n) {
                    for (bool streaming : { false, true }) {
                        fillSource(teKind(kind), src + srcOffset, n, n + floatOffset);
                        std::memset(dst, kCanary, kBytes);
                        std::memset(expected, kCanary, kBytes);
                        referenceRow(teKind(kind), src + srcOffset, expected + dstOffset, n);
                        kernelOf(kernels, teKind(kind))(src + srcOffset, dst + dstOffset, n, streaming);
#if defined(__SSE2__)
                        _mm_sfence();
#endif
                        ASSERT_EQ(std::memcmp(dst, expected, kBytes), 0)
                            << "path " << path << ", " << info.name << ", float-side offset " << floatOffset << ", "
                            << n << " elements, streaming " << streaming;
                    }
                }
            }
        }
    }
}

// All 256 and all 65,536 integer values and the special floats through the
// body and through head and tail on every path; the paths agree byte for byte.
TEST_F(RowConversionTest, FullValueRangesMatchTheReferenceOnEveryPath)
{
    const std::vector<float> floats = specialFloats();
    struct Case {
        teKind kind;
        std::size_t n;
    };
    const Case kCases[] = { { U8_IN, 256 }, { U16_IN, 65536 }, { U8_OUT, floats.size() }, { U16_OUT, floats.size() },
        { F32_IN, floats.size() }, { F32_OUT, floats.size() } };
    for (const Case& c : kCases) {
        const KindInfo& info = kKinds[c.kind];
        std::vector<unsigned char> src(4 * c.n + 64), dst(4 * c.n + 64), expected(4 * c.n + 64);
        for (std::size_t i = 0; i < c.n; ++i) {
            if (c.kind == U8_IN)
                src[i] = std::uint8_t(i);
            else if (c.kind == U16_IN)
                storeElement<std::uint16_t>(src.data(), i, std::uint16_t(i));
            else
                storeElement<float>(src.data(), i, floats[i]);
        }
        // Two passes with the float side one element apart, so that values move
        // between head, body and tail.
        for (std::size_t shift = 4; shift <= 8; shift += 4) {
            const std::size_t srcShift = info.into ? 0 : shift;
            const std::size_t dstShift = info.into ? shift : 0;
            referenceRow(c.kind, src.data() + srcShift, expected.data() + dstShift, c.n - 1);
            for (teRowPath path : availablePaths()) {
                std::fill(dst.begin(), dst.end(), 0);
                kernelOf(*kernelsOf(path), c.kind)(src.data() + srcShift, dst.data() + dstShift, c.n - 1, false);
                const std::size_t bytes = (c.n - 1) * (info.into ? 4 : info.otherBytes);
                EXPECT_EQ(std::memcmp(dst.data() + dstShift, expected.data() + dstShift, bytes), 0)
                    << "path " << path << ", " << info.name << ", shift " << shift;
            }
        }
    }
}

} // namespace
