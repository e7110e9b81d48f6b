// Conversions into and out of the SIMD-optimised 32F layout, beside memcpy of
// the same bytes (the memory roof), a plain scalar loop and OpenCV's
// convertTo. Throughput counts bytes read plus bytes written.
//
// Names: <conversion>/<contender>/<width>x<height>/threads:<n>. Contenders:
//   ours     the library, with oneTBB limited to n threads (global_control)
//   memcpy   std::memcpy of the float-side bytes (n = 1), or a oneTBB-parallel
//            memcpy of them by rows (n > 1)
//   scalar   a plain loop over the elements (n = 1)
//   opencv   cv::Mat::convertTo with the same scale, cv::setNumThreads(0)
//
// ratio_<conversion>/ours_over_opencv/<size> runs ours and OpenCV back to back
// in every iteration; floor_<conversion>/moves_over_opencv/<size> runs ours and
// the memory moves of our kernel alone (the same loads, prefetches and stores,
// streaming where the library streams, without the arithmetic), each after
// OpenCV.
// Its floor_ratio is the most a kernel with that memory traffic can reach
// against OpenCV at that size.

#include "core/Memory.h"
#include "image_runtime/ConvertSIMDOptimizedImageCPU.h"
#include "image_runtime/internal/conversion/RowConversion.h"

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#if VLK_BENCH_WITH_OPENCV
#include <opencv2/core.hpp>
#endif

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VLK_BENCH_HAS_FLOOR 1
#endif

namespace {

using VLK::ImageCPU;
using namespace VLK::ImageRuntime;
using ImagePtr = VLK::TaggedPtr<ImageCPU>;

enum teConversion { TO_U8, FROM_U8, TO_U16, FROM_U16, TO_F32, FROM_F32 };

struct ConversionInfo {
    const char* name;
    ImageCPU::tePixelFormat otherFormat;
    std::size_t channelBytes;
    bool into;
};

const ConversionInfo kConversions[] = {
    { "to_rgba8", ImageCPU::PIXEL_FORMAT_RGBA8, 1, true },
    { "from_rgba8", ImageCPU::PIXEL_FORMAT_RGBA8, 1, false },
    { "to_rgba16", ImageCPU::PIXEL_FORMAT_RGBA16, 2, true },
    { "from_rgba16", ImageCPU::PIXEL_FORMAT_RGBA16, 2, false },
    { "to_rgba32f", ImageCPU::PIXEL_FORMAT_RGBA32F, 4, true },
    { "from_rgba32f", ImageCPU::PIXEL_FORMAT_RGBA32F, 4, false },
};

// A packed image of the other format and a layout image of the same size,
// both filled with values every conversion accepts.
struct Images {
    Images(const ConversionInfo& info, int width, int height)
        : pOther(new (VLK::MEMORY_TYPE_OBJECT, __FILE__, __LINE__) ImageCPU(info.otherFormat, std::size_t(width),
            std::size_t(height), VLK::PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 0, 0))
        , pLayout(getBlankSIMDOptimized32FFormat(4, width, height, VLK::PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0))
    {
        for (std::size_t i = 0; i < pOther->sizeInBytes(); ++i)
            pOther->pixels()[i] = static_cast<unsigned char>((i * 37) & (info.channelBytes == 2 ? 0x3F : 0x7F));
        if (info.channelBytes == 4) // keep the bytes finite floats
            for (std::size_t i = 3; i < pOther->sizeInBytes(); i += 4)
                pOther->pixels()[i] = 0x3F;
        convertImageToSIMDOptimized32FFormat(*pOther, pLayout.get());
    }
    std::size_t elements() const { return pOther->width() * pOther->height() * 4; }

    ImagePtr pOther;
    ImagePtr pLayout;
};

void setBytes(benchmark::State& state, const ConversionInfo& info, const Images& images)
{
    const std::size_t bytes = images.elements() * (info.channelBytes + 4);
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
}

void benchOurs(benchmark::State& state, teConversion conversion, int width, int height)
{
    const ConversionInfo& info = kConversions[conversion];
    Images images(info, width, height);
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(state.range(0)));
    for (auto _ : state) {
        if (info.into)
            convertImageToSIMDOptimized32FFormat(*images.pOther, images.pLayout.get());
        else
            convertImageFromSIMDOptimized32FFormat(*images.pLayout, images.pOther.get());
        benchmark::ClobberMemory();
    }
    setBytes(state, info, images);
}

// The roof: the float-side bytes copied once, read and written.
void benchMemcpy(benchmark::State& state, int width, int height)
{
    const std::size_t rowBytes = std::size_t(width) * 16;
    Images images(kConversions[TO_F32], width, height);
    ImagePtr target(getBlankSIMDOptimized32FFormat(4, width, height, VLK::PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0));
    const unsigned char* source = images.pLayout->pixels();
    unsigned char* destination = target->pixels();
    std::memset(destination, 0, rowBytes * height); // fault the pages in before timing
    const int nThreads = int(state.range(0));
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(nThreads));
    for (auto _ : state) {
        if (nThreads == 1)
            std::memcpy(destination, source, rowBytes * height);
        else
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, std::size_t(height)),
                [&](const tbb::blocked_range<std::size_t>& rows) {
                    std::memcpy(destination + rows.begin() * rowBytes, source + rows.begin() * rowBytes,
                        rows.size() * rowBytes);
                });
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * rowBytes * height * 2));
}

// What a user writes without this library: one element at a time.
void benchScalar(benchmark::State& state, teConversion conversion, int width, int height)
{
    const ConversionInfo& info = kConversions[conversion];
    Images images(info, width, height);
    const std::size_t n = images.elements();
    float* floats = reinterpret_cast<float*>(images.pLayout->pixels());
    unsigned char* bytes = images.pOther->pixels();
    std::uint16_t* words = reinterpret_cast<std::uint16_t*>(images.pOther->pixels());
    for (auto _ : state) {
        switch (conversion) {
        case TO_U8:
            for (std::size_t i = 0; i < n; ++i)
                floats[i] = bytes[i] / 255.0f;
            break;
        case FROM_U8:
            for (std::size_t i = 0; i < n; ++i)
                bytes[i] = static_cast<unsigned char>(std::lrint(std::clamp(floats[i] * 255.0f, 0.0f, 255.0f)));
            break;
        case TO_U16:
            for (std::size_t i = 0; i < n; ++i)
                floats[i] = words[i] / 32768.0f;
            break;
        case FROM_U16:
            for (std::size_t i = 0; i < n; ++i)
                words[i] = static_cast<std::uint16_t>(std::lrint(std::clamp(floats[i], 0.0f, 1.0f) * 32768.0f));
            break;
        case TO_F32:
            for (std::size_t i = 0; i < n; ++i)
                floats[i] = reinterpret_cast<const float*>(bytes)[i];
            break;
        case FROM_F32:
            for (std::size_t i = 0; i < n; ++i)
                reinterpret_cast<float*>(bytes)[i] = floats[i];
            break;
        }
        benchmark::ClobberMemory();
    }
    setBytes(state, info, images);
}

// One thread and every thread back to back in every iteration, each in its
// own task arena, so that the load of a shared machine weighs on both alike:
// "ratio" is the bandwidth on every thread over that on one. Where the library
// converts serially both run the same code, and the ratio shows the noise.
void benchAllOverOneThread(benchmark::State& state, teConversion conversion, int width, int height)
{
    const ConversionInfo& info = kConversions[conversion];
    Images images(info, width, height);
    tbb::task_arena one(1);
    tbb::task_arena all(int(tbb::info::default_concurrency()));
    const auto convert = [&] {
        if (info.into)
            convertImageToSIMDOptimized32FFormat(*images.pOther, images.pLayout.get());
        else
            convertImageFromSIMDOptimized32FFormat(*images.pLayout, images.pOther.get());
        benchmark::ClobberMemory();
    };
    double oneSeconds = 0.0;
    double allSeconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        one.execute(convert);
        const auto middle = std::chrono::steady_clock::now();
        all.execute(convert);
        const auto end = std::chrono::steady_clock::now();
        oneSeconds += std::chrono::duration<double>(middle - start).count();
        allSeconds += std::chrono::duration<double>(end - middle).count();
    }
    const double bytes = double(images.elements() * (info.channelBytes + 4)) * double(state.iterations());
    state.counters["one_GBps"] = bytes / oneSeconds / 1e9;
    state.counters["all_GBps"] = bytes / allSeconds / 1e9;
    state.counters["ratio"] = oneSeconds / allSeconds;
}

#if VLK_BENCH_WITH_OPENCV
void benchOpenCV(benchmark::State& state, teConversion conversion, int width, int height)
{
    const ConversionInfo& info = kConversions[conversion];
    Images images(info, width, height);
    cv::setNumThreads(0);
    const int otherType = info.channelBytes == 1 ? CV_8UC4 : info.channelBytes == 2 ? CV_16UC4 : CV_32FC4;
    cv::Mat other(height, width, otherType, images.pOther->pixels());
    cv::Mat layout(height, width, CV_32FC4, images.pLayout->pixels(), images.pLayout->physicalWidth() * 16);
    const double scale = info.channelBytes == 1 ? 255.0 : info.channelBytes == 2 ? 32768.0 : 1.0;
    for (auto _ : state) {
        if (info.into)
            other.convertTo(layout, CV_32FC4, 1.0 / scale);
        else
            layout.convertTo(other, otherType, scale);
        benchmark::ClobberMemory();
    }
    setBytes(state, info, images);
}

// Ours and OpenCV back to back in every iteration on one thread, so that the
// load of a shared machine weighs on both alike: "ratio" is our bandwidth over
// OpenCV's, "ours_GBps" and "opencv_GBps" the two bandwidths of the same run.
void benchAgainstOpenCV(benchmark::State& state, teConversion conversion, int width, int height)
{
    const ConversionInfo& info = kConversions[conversion];
    Images images(info, width, height);
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 1);
    cv::setNumThreads(0);
    const int otherType = info.channelBytes == 1 ? CV_8UC4 : info.channelBytes == 2 ? CV_16UC4 : CV_32FC4;
    cv::Mat other(height, width, otherType, images.pOther->pixels());
    cv::Mat layout(height, width, CV_32FC4, images.pLayout->pixels(), images.pLayout->physicalWidth() * 16);
    const double scale = info.channelBytes == 1 ? 255.0 : info.channelBytes == 2 ? 32768.0 : 1.0;
    double oursSeconds = 0.0;
    double opencvSeconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (info.into)
            convertImageToSIMDOptimized32FFormat(*images.pOther, images.pLayout.get());
        else
            convertImageFromSIMDOptimized32FFormat(*images.pLayout, images.pOther.get());
        benchmark::ClobberMemory();
        const auto middle = std::chrono::steady_clock::now();
        if (info.into)
            other.convertTo(layout, CV_32FC4, 1.0 / scale);
        else
            layout.convertTo(other, otherType, scale);
        benchmark::ClobberMemory();
        const auto end = std::chrono::steady_clock::now();
        oursSeconds += std::chrono::duration<double>(middle - start).count();
        opencvSeconds += std::chrono::duration<double>(end - middle).count();
    }
    const double bytes = double(images.elements() * (info.channelBytes + 4)) * double(state.iterations());
    state.counters["ours_GBps"] = bytes / oursSeconds / 1e9;
    state.counters["opencv_GBps"] = bytes / opencvSeconds / 1e9;
    state.counters["ratio"] = opencvSeconds / oursSeconds;
}
#endif

#if VLK_BENCH_WITH_OPENCV && VLK_BENCH_HAS_FLOOR
// The moves of the 8-bit AVX2 kernels without their arithmetic, 32 elements
// per step: into the layout one 32-byte load of bytes and four 32-byte stores
// of floats, out of it four 32-byte loads of floats (with the kernel's
// prefetches, 16 KiB ahead when streaming, 2 KiB otherwise) and one 32-byte
// store of bytes. n is a multiple of 32 and both sides are 32-byte aligned.
__attribute__((target("avx2"))) void movesInto(const unsigned char* s, unsigned char* d, std::size_t n, bool streaming)
{
    for (std::size_t i = 0; i < n; i += 32) {
        const __m256 v = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)));
        for (int k = 0; k < 4; ++k) {
            float* p = reinterpret_cast<float*>(d + 4 * i + 32 * k);
            if (streaming)
                _mm256_stream_ps(p, v);
            else
                _mm256_store_ps(p, v);
        }
    }
    if (streaming)
        _mm_sfence();
}

__attribute__((target("avx2"))) void movesOutOf(const unsigned char* s, unsigned char* d, std::size_t n, bool streaming)
{
    const std::uintptr_t ahead = streaming ? std::uintptr_t(16) << 10 : std::uintptr_t(2) << 10;
    for (std::size_t i = 0; i < n; i += 32) {
        const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(s + 4 * i) + ahead;
        _mm_prefetch(reinterpret_cast<const char*>(next), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(next + 64), _MM_HINT_T0);
        const float* p = reinterpret_cast<const float*>(s + 4 * i);
        const __m256 v = _mm256_or_ps(_mm256_or_ps(_mm256_load_ps(p), _mm256_load_ps(p + 8)),
            _mm256_or_ps(_mm256_load_ps(p + 16), _mm256_load_ps(p + 24)));
        if (streaming)
            _mm256_stream_ps(reinterpret_cast<float*>(d + i), v);
        else
            _mm256_storeu_ps(reinterpret_cast<float*>(d + i), v);
    }
    if (streaming)
        _mm_sfence();
}

// Ours, OpenCV, the moves alone and OpenCV again in every iteration on one
// thread, on the same images, so that ours and the moves both start from the
// caches as OpenCV leaves them: "ratio" is our bandwidth over OpenCV's as in
// benchAgainstOpenCV, "floor_ratio" that of the moves over OpenCV's, the most
// a kernel with our memory traffic reaches in the same run.
void benchFloorAgainstOpenCV(benchmark::State& state, teConversion conversion, int width, int height)
{
    if (!__builtin_cpu_supports("avx2")) {
        state.SkipWithError("the floor kernels need AVX2");
        return;
    }
    const ConversionInfo& info = kConversions[conversion];
    Images images(info, width, height);
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 1);
    cv::setNumThreads(0);
    cv::Mat other(height, width, CV_8UC4, images.pOther->pixels());
    cv::Mat layout(height, width, CV_32FC4, images.pLayout->pixels(), images.pLayout->physicalWidth() * 16);
    const std::size_t n = images.elements();
    const bool streaming = VLK::ImageRuntime::RowConversion::regionStreams(n, 1);
    const auto runOpenCV = [&] {
        if (info.into)
            other.convertTo(layout, CV_32FC4, 1.0 / 255.0);
        else
            layout.convertTo(other, CV_8UC4, 255.0);
        benchmark::ClobberMemory();
    };
    const auto seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
    double oursSeconds = 0.0;
    double movesSeconds = 0.0;
    double opencvSeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (info.into)
            convertImageToSIMDOptimized32FFormat(*images.pOther, images.pLayout.get());
        else
            convertImageFromSIMDOptimized32FFormat(*images.pLayout, images.pOther.get());
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        runOpenCV();
        const auto t2 = std::chrono::steady_clock::now();
        if (info.into)
            movesInto(images.pOther->pixels(), images.pLayout->pixels(), n, streaming);
        else
            movesOutOf(images.pLayout->pixels(), images.pOther->pixels(), n, streaming);
        benchmark::ClobberMemory();
        const auto t3 = std::chrono::steady_clock::now();
        runOpenCV();
        const auto t4 = std::chrono::steady_clock::now();
        oursSeconds += seconds(t0, t1);
        opencvSeconds += 0.5 * (seconds(t1, t2) + seconds(t3, t4));
        movesSeconds += seconds(t2, t3);
    }
    const double bytes = double(n * (info.channelBytes + 4)) * double(state.iterations());
    state.counters["ours_GBps"] = bytes / oursSeconds / 1e9;
    state.counters["moves_GBps"] = bytes / movesSeconds / 1e9;
    state.counters["opencv_GBps"] = bytes / opencvSeconds / 1e9;
    state.counters["ratio"] = opencvSeconds / oursSeconds;
    state.counters["floor_ratio"] = opencvSeconds / movesSeconds;
}
#endif

void registerAll()
{
    const struct {
        int width;
        int height;
    } kSizes[] = { { 256, 256 }, { 1920, 1080 }, { 4096, 4096 } };
    const int allThreads = int(tbb::info::default_concurrency());
    for (const auto& size : kSizes) {
        const std::string suffix = "/" + std::to_string(size.width) + "x" + std::to_string(size.height);
        const int w = size.width, h = size.height;
        auto threadCounts = [&](benchmark::internal::Benchmark* b) {
            for (int t : { 1, 2, 4, allThreads })
                b->Arg(t);
            b->ArgName("threads")->UseRealTime();
        };
        threadCounts(benchmark::RegisterBenchmark(
            ("memcpy" + suffix).c_str(), [w, h](benchmark::State& s) { benchMemcpy(s, w, h); }));
        for (int c = TO_U8; c <= FROM_F32; ++c) {
            const std::string name = kConversions[c].name;
            const teConversion conversion = teConversion(c);
            auto* ours = benchmark::RegisterBenchmark((name + "/ours" + suffix).c_str(),
                [conversion, w, h](benchmark::State& s) { benchOurs(s, conversion, w, h); });
            if (c < TO_F32)
                threadCounts(ours);
            else
                ours->Arg(1)->ArgName("threads")->UseRealTime();
            benchmark::RegisterBenchmark((name + "/scalar" + suffix).c_str(),
                [conversion, w, h](benchmark::State& s) { benchScalar(s, conversion, w, h); })
                ->Arg(1)
                ->ArgName("threads")
                ->UseRealTime();
#if VLK_BENCH_WITH_OPENCV
            benchmark::RegisterBenchmark((name + "/opencv" + suffix).c_str(),
                [conversion, w, h](benchmark::State& s) { benchOpenCV(s, conversion, w, h); })
                ->Arg(1)
                ->ArgName("threads")
                ->UseRealTime();
#endif
        }
    }
#if VLK_BENCH_WITH_OPENCV
    for (const auto& size : kSizes)
        for (teConversion conversion : { TO_U8, FROM_U8 }) {
            const int w = size.width, h = size.height;
            benchmark::RegisterBenchmark((std::string("ratio_") + kConversions[conversion].name + "/ours_over_opencv/"
                                             + std::to_string(w) + "x" + std::to_string(h))
                                             .c_str(),
                [conversion, w, h](benchmark::State& s) { benchAgainstOpenCV(s, conversion, w, h); })
                ->UseRealTime();
        }
#if VLK_BENCH_HAS_FLOOR
    for (const auto& size : kSizes)
        for (teConversion conversion : { TO_U8, FROM_U8 }) {
            const int w = size.width, h = size.height;
            benchmark::RegisterBenchmark((std::string("floor_") + kConversions[conversion].name + "/moves_over_opencv/"
                                             + std::to_string(w) + "x" + std::to_string(h))
                                             .c_str(),
                [conversion, w, h](benchmark::State& s) { benchFloorAgainstOpenCV(s, conversion, w, h); })
                ->UseRealTime();
        }
#endif
#endif
    // Around the serial threshold: square RGBA images of 1 to 32 MiB of floats.
    for (int side : { 256, 362, 400, 443, 512, 724, 1024, 1448 }) {
        const std::string suffix = "/" + std::to_string(side) + "x" + std::to_string(side);
        for (teConversion conversion : { TO_U8, FROM_U8 }) {
            benchmark::RegisterBenchmark(
                (std::string("threshold_") + kConversions[conversion].name + "/ours" + suffix).c_str(),
                [conversion, side](benchmark::State& s) { benchOurs(s, conversion, side, side); })
                ->Arg(1)
                ->Arg(allThreads)
                ->ArgName("threads")
                ->UseRealTime();
            benchmark::RegisterBenchmark(
                (std::string("threshold_ratio_") + kConversions[conversion].name + "/all_over_one" + suffix).c_str(),
                [conversion, side](benchmark::State& s) { benchAllOverOneThread(s, conversion, side, side); })
                ->UseRealTime();
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
