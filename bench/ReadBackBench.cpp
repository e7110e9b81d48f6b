// Read-back of GPU images into main memory on one headless context, RGBA8 and
// RGBA32F at 1920 x 1080 and 4096 x 4096: the blocking ImageGPU::readBack, the
// fenced asyncReadBack + wait + copyTo end to end, the asyncReadBack call alone
// (the copy happens later), all of them and the reference in one loop (the
// ratios from one run), the fenced route step by step and its fence alone,
// and a plain glReadPixels of the same texture
// through a bound frame buffer into client memory, the reference. Then the row
// copy out of a mapped buffer on one thread and spread over oneTBB, which sets
// the size from which copyTo goes parallel.

#include "bench/support/HeadlessRuntime.h"
#include "core/Memory.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/images/ImageCPU.h"
#include "image_runtime/images/ImageGPU.h"
#include "image_runtime/images/ReadBackHandle.h"
#include "image_runtime/images/TextureUpload.h"
#include "ogl/ContextOffscreen.h"
#include "ogl/ExtensionManager.h"
#include "ogl/FrameBuffer.h"
#include "ogl/OGLLibrary.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>

using namespace VLK;

namespace {

const PixelExtentInWorldSpace kExtent(1.0f, 1.0f);

// The runtime on one headless context for the whole program, and per case a
// GPU image cleared to a colour with a CPU image of the same format to read
// into (touched once, so no page fault lands in a measurement).
class Device {
public:
    ~Device()
    {
        for (Case& c : aCases_) {
            c.upFrameBuffer.reset();
            c.upCPU.reset();
            c.upGPU.reset();
        }
    }

    struct Case {
        TaggedPtr<ImageGPU> upGPU;
        TaggedPtr<ImageCPU> upCPU;
        TaggedPtr<OGL::FrameBuffer> upFrameBuffer;
    };

    Case& image(unsigned width, unsigned height, bool isFloat)
    {
        Case& c = aCases_[(width == 4096 ? 2 : 0) + (isFloat ? 1 : 0)];
        if (c.upGPU)
            return c;
        c.upGPU.reset(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) ImageGPU(int2(0, 0), size2(width, height),
            isFloat ? ImageGPU::GPU_PIXEL_FORMAT_RGBA32F : ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, true));
        c.upCPU.reset(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__)
                ImageCPU(isFloat ? ImageCPU::PIXEL_FORMAT_RGBA32F : ImageCPU::PIXEL_FORMAT_RGBA8, width, height,
                    kExtent, 0, 0, 0, 0));
        std::memset(c.upCPU->pixels(), 1, c.upCPU->sizeInBytes());
        c.upFrameBuffer.reset(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) OGL::FrameBuffer());
        c.upFrameBuffer->attach(*c.upGPU);
        {
            OGL::ScopedFrameBufferBinding bound(*c.upFrameBuffer);
            glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glFinish();
        return c;
    }

private:
    Bench::HeadlessRuntime oRuntime_;
    Case aCases_[4];
};

Device& device()
{
    static Device instance;
    return instance;
}

Device::Case& caseOf(const benchmark::State& state)
{
    return device().image(unsigned(state.range(0)), unsigned(state.range(1)), state.range(2) != 0);
}

void setBytes(benchmark::State& state, const ImageCPU& image)
{
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(image.sizeInBytes()));
}

void BM_ReadBackBlocking(benchmark::State& state)
{
    Device::Case& c = caseOf(state);
    for (auto _ : state) {
        c.upGPU->readBack(*c.upCPU);
        benchmark::ClobberMemory();
    }
    setBytes(state, *c.upCPU);
}

void BM_ReadBackFenced(benchmark::State& state)
{
    Device::Case& c = caseOf(state);
    for (auto _ : state) {
        ReadBackHandle handle = c.upGPU->asyncReadBack(c.upCPU->pixelFormat());
        handle.wait(std::chrono::seconds(10));
        handle.copyTo(*c.upCPU);
        benchmark::ClobberMemory();
    }
    setBytes(state, *c.upCPU);
}

// Only the call that starts the transfer is timed; waiting and copying follow
// outside the measurement.
void BM_AsyncReadBackCall(benchmark::State& state)
{
    Device::Case& c = caseOf(state);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ReadBackHandle handle = c.upGPU->asyncReadBack(c.upCPU->pixelFormat());
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        handle.wait(std::chrono::seconds(10));
        handle.copyTo(*c.upCPU);
    }
    setBytes(state, *c.upCPU);
}

// The fenced route step by step (counters: microseconds per read-back): the
// asyncReadBack call, wait() until the fence has passed, and copyTo.
void BM_ReadBackFencedSteps(benchmark::State& state)
{
    Device::Case& c = caseOf(state);
    using Clock = std::chrono::steady_clock;
    double call = 0.0, wait = 0.0, copy = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ReadBackHandle handle = c.upGPU->asyncReadBack(c.upCPU->pixelFormat());
        const auto t1 = Clock::now();
        handle.wait(std::chrono::seconds(10));
        const auto t2 = Clock::now();
        handle.copyTo(*c.upCPU);
        benchmark::ClobberMemory();
        const auto t3 = Clock::now();
        call += std::chrono::duration<double>(t1 - t0).count();
        wait += std::chrono::duration<double>(t2 - t1).count();
        copy += std::chrono::duration<double>(t3 - t2).count();
    }
    const double iterations = double(state.iterations());
    state.counters["call_us"] = call * 1e6 / iterations;
    state.counters["wait_us"] = wait * 1e6 / iterations;
    state.counters["copy_us"] = copy * 1e6 / iterations;
    setBytes(state, *c.upCPU);
}

// What the fence alone costs: a samples-passed query begun and ended around
// nothing, then flushed and polled until its result is available, as wait()
// does. On llvmpipe the result comes only once its rasterizer threads have
// run the scene that holds the query.
void BM_FenceAlone(benchmark::State& state)
{
    device();
    const OGL::FunctionTable& gl = OGL::ExtensionManager::Instance()->table();
    GLuint query = 0;
    gl.glGenQueries(1, &query);
    for (auto _ : state) {
        gl.glBeginQuery(GL_SAMPLES_PASSED, query);
        gl.glEndQuery(GL_SAMPLES_PASSED);
        glFlush();
        GLuint available = 0;
        while (available == 0)
            gl.glGetQueryObjectuiv(query, GL_QUERY_RESULT_AVAILABLE, &available);
    }
    gl.glDeleteQueries(1, &query);
}

// The reference: the texture's frame buffer bound, default pack state, one call.
void BM_GlReadPixels(benchmark::State& state)
{
    Device::Case& c = caseOf(state);
    const bool isFloat = state.range(2) != 0;
    OGL::ScopedFrameBufferBinding bound(*c.upFrameBuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (auto _ : state) {
        glReadPixels(0, 0, GLsizei(state.range(0)), GLsizei(state.range(1)), GL_RGBA,
            isFloat ? GL_FLOAT : GL_UNSIGNED_BYTE, c.upCPU->pixels());
        benchmark::ClobberMemory();
    }
    setBytes(state, *c.upCPU);
}

// The goals' ratios under one load: each iteration runs the plain
// glReadPixels, the blocking readBack, the fenced asyncReadBack + wait +
// copyTo and, once more, the asyncReadBack call alone (its wait and copy
// untimed), one after the other, so that other work on the machine weighs on
// all of them alike. Counters: milliseconds of each, and each over glReadPixels.
void BM_ReadBackOverGlReadPixels(benchmark::State& state)
{
    Device::Case& c = caseOf(state);
    const bool isFloat = state.range(2) != 0;
    using Clock = std::chrono::steady_clock;
    auto seconds
        = [](Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); };
    double plain = 0.0, blocking = 0.0, fenced = 0.0, call = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        {
            OGL::ScopedFrameBufferBinding bound(*c.upFrameBuffer);
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            glReadPixels(0, 0, GLsizei(state.range(0)), GLsizei(state.range(1)), GL_RGBA,
                isFloat ? GL_FLOAT : GL_UNSIGNED_BYTE, c.upCPU->pixels());
        }
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        c.upGPU->readBack(*c.upCPU);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        {
            ReadBackHandle handle = c.upGPU->asyncReadBack(c.upCPU->pixelFormat());
            handle.wait(std::chrono::seconds(10));
            handle.copyTo(*c.upCPU);
        }
        benchmark::ClobberMemory();
        const auto t3 = Clock::now();
        ReadBackHandle handle = c.upGPU->asyncReadBack(c.upCPU->pixelFormat());
        const auto t4 = Clock::now();
        handle.wait(std::chrono::seconds(10));
        handle.copyTo(*c.upCPU);
        plain += seconds(t0, t1);
        blocking += seconds(t1, t2);
        fenced += seconds(t2, t3);
        call += seconds(t3, t4);
    }
    const double iterations = double(state.iterations());
    state.counters["glReadPixels_ms"] = plain * 1e3 / iterations;
    state.counters["blocking_ms"] = blocking * 1e3 / iterations;
    state.counters["fenced_ms"] = fenced * 1e3 / iterations;
    state.counters["call_ms"] = call * 1e3 / iterations;
    state.counters["blocking_ratio"] = blocking / plain;
    state.counters["fenced_ratio"] = fenced / plain;
    state.counters["call_ratio"] = call / plain;
}

// The driver's own cost of a transfer into a pack buffer: the same call with a
// pixel-pack buffer bound, the buffer then mapped and unmapped.
void BM_GlReadPixelsIntoPackBuffer(benchmark::State& state)
{
    Device::Case& c = caseOf(state);
    const bool isFloat = state.range(2) != 0;
    OGL::Buffer buffer(c.upCPU->sizeInBytes(), OGL::Buffer::TYPE_PIXEL_PACK, OGL::Buffer::USAGE_STREAM_READ, nullptr);
    OGL::ScopedFrameBufferBinding bound(*c.upFrameBuffer);
    for (auto _ : state) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer.objectID());
        glReadPixels(0, 0, GLsizei(state.range(0)), GLsizei(state.range(1)), GL_RGBA,
            isFloat ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        benchmark::DoNotOptimize(buffer.map(GL_READ_ONLY));
        buffer.unmap();
    }
    setBytes(state, *c.upCPU);
}

// Rows of 4096 RGBA32F pixels (64 KiB) out of one buffer into another, `range(0)` KiB in all.
void rowCopy(benchmark::State& state, bool parallel)
{
    const std::size_t bytes = std::size_t(state.range(0)) * 1024;
    const std::size_t rowBytes = std::min<std::size_t>(bytes, 65536);
    const std::size_t rows = bytes / rowBytes;
    static TaggedPtr<ImageCPU> from, to;
    if (!from) {
        from.reset(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__)
                ImageCPU(ImageCPU::PIXEL_FORMAT_RGBA32F, 4096, 512, kExtent, 0, 0, 0, 0));
        to.reset(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__)
                ImageCPU(ImageCPU::PIXEL_FORMAT_RGBA32F, 4096, 512, kExtent, 0, 0, 0, 0));
        std::memset(from->pixels(), 3, from->sizeInBytes());
        std::memset(to->pixels(), 0, to->sizeInBytes());
    }
    const ArrayMemCopy copy(from->pixels(), to->pixels(), rowBytes, rowBytes, rowBytes, 0);
    for (auto _ : state) {
        if (parallel)
            copy.run(rows);
        else
            copy.copyRows(0, rows);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

void BM_RowCopySerial(benchmark::State& state)
{
    rowCopy(state, false);
}
void BM_RowCopyParallel(benchmark::State& state)
{
    rowCopy(state, true);
}

void cases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({ "width", "height", "float" });
    for (int isFloat : { 0, 1 }) {
        b->Args({ 1920, 1080, isFloat });
        b->Args({ 4096, 4096, isFloat });
    }
}

void copySizes(benchmark::internal::Benchmark* b)
{
    b->ArgName("KiB");
    for (int kib : { 256, 1024, 2048, 4096, 16384 })
        b->Arg(kib);
}

} // namespace

BENCHMARK(BM_GlReadPixels)->Apply(cases)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GlReadPixelsIntoPackBuffer)->Apply(cases)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBackBlocking)->Apply(cases)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBackFenced)->Apply(cases)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AsyncReadBackCall)->Apply(cases)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ReadBackOverGlReadPixels)->Apply(cases)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBackFencedSteps)->Apply(cases)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FenceAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RowCopySerial)->Apply(copySizes)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RowCopyParallel)->Apply(copySizes)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
