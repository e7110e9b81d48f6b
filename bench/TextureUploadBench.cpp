// Texture upload on one headless context, RGBA8 at 1920 x 1080 and 4096 x 4096:
// the chunked pixel-buffer route, the direct route, and the chunked route with
// a plain single-threaded memcpy in place of the parallel row copy; then the
// row copy alone at 1, 2, 4 and all threads against memcpy of the same buffer
// on one thread and split over all threads.

#include "core/CoreLibrary.h"
#include "core/Memory.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/TexturePool.h"
#include "image_runtime/images/TextureUpload.h"
#include "ogl/ContextOffscreen.h"
#include "ogl/ExtensionManager.h"
#include "ogl/OGLLibrary.h"
#include "ogl/Texture2D.h"

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>

using namespace VLK;

namespace {

template <class T> using Owned = std::unique_ptr<T, VLKDeleter<T>>;

constexpr std::size_t kPixelBytes = 4;

// Pixel memory of the largest image, aligned like a CPU image's buffer.
class PixelBlock {
public:
    explicit PixelBlock(std::size_t bytes)
        : pvBytes_(VLK_private::newAlignedMemory(MEMORY_TYPE_PIXEL, bytes, 64))
        , nBytes_(bytes)
    {
        auto* p = static_cast<unsigned char*>(pvBytes_);
        for (std::size_t i = 0; i < bytes; ++i)
            p[i] = static_cast<unsigned char>(i * 31);
    }
    ~PixelBlock() { VLK_private::deleteAlignedMemory(MEMORY_TYPE_PIXEL, pvBytes_); }
    PixelBlock(const PixelBlock&) = delete;
    PixelBlock& operator=(const PixelBlock&) = delete;

    unsigned char* bytes() const { return static_cast<unsigned char*>(pvBytes_); }
    std::size_t size() const { return nBytes_; }

private:
    void* pvBytes_;
    std::size_t nBytes_;
};

// The runtime on one headless context for the whole program, with a
// TextureUpload and one destination texture per image size.
class Device {
public:
    Device()
    {
        Core::Library::initialize();
        OGL::Library::initialize();
        upContext_.reset(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) OGL::ContextOffscreen(nullptr));
        upContext_->makeCurrent();
        ImageRuntime::Library::initialize(upContext_.get(), VideoMemory::Configuration());
        upUpload_.reset(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) TextureUpload());
        OGL::ExtensionManager::Instance()->table().glGenQueries(kQueries, aQuery_);
    }

    ~Device()
    {
        OGL::ExtensionManager::Instance()->table().glDeleteQueries(kQueries, aQuery_);
        upSmall_.reset();
        upLarge_.reset();
        upUpload_.reset();
        ImageRuntime::Library::terminate();
        OGL::Context::releaseCurrent();
        upContext_.reset();
        OGL::Library::terminate();
        Core::Library::terminate();
    }

    TextureUpload& upload() { return *upUpload_; }

    OGL::Texture2D* texture(unsigned width, unsigned height)
    {
        Owned<OGL::Texture2D>& slot = width == 4096 ? upLarge_ : upSmall_;
        if (!slot)
            slot.reset(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__)
                    OGL::Texture2D(OGL::Texture::INTERNAL_FORMAT_RGBA8, width, height, false, nullptr));
        return slot.get();
    }

    GLuint query(std::uint64_t chunk) const { return aQuery_[chunk % kQueries]; }

private:
    static constexpr int kQueries = 16;
    Owned<OGL::ContextOffscreen> upContext_;
    Owned<TextureUpload> upUpload_;
    Owned<OGL::Texture2D> upSmall_;
    Owned<OGL::Texture2D> upLarge_;
    GLuint aQuery_[kQueries] = {};
};

Device& device()
{
    static Device instance;
    return instance;
}

const PixelBlock& source()
{
    static PixelBlock block(std::size_t(4096) * 4096 * kPixelBytes);
    return block;
}

PixelBlock& copyDestination()
{
    static PixelBlock block(source().size());
    return block;
}

void setPixelBufferObjects(bool supported)
{
    OGL::ExtensionManager* extensions = OGL::ExtensionManager::Instance();
    extensions->setOverride(OGL::ExtensionManager::EXTENSION_ARB_PIXEL_BUFFER_OBJECT, supported);
    extensions->setOverride(OGL::ExtensionManager::EXTENSION_EXT_PIXEL_BUFFER_OBJECT, supported);
}

void uploadThroughRuntime(benchmark::State& state, bool chunked)
{
    const auto width = static_cast<unsigned>(state.range(0));
    const auto height = static_cast<unsigned>(state.range(1));
    OGL::Texture2D* texture = device().texture(width, height);
    setPixelBufferObjects(chunked);
    for (auto _ : state) {
        device().upload().asyncUpload(texture, 0, 0, 0, width, height, OGL::Texture::FORMAT_RGBA,
            OGL::Texture::TYPE_UNSIGNED_BYTE, source().bytes(), 0);
        glFinish();
    }
    OGL::ExtensionManager::Instance()->clearOverrides();
    state.SetBytesProcessed(std::int64_t(state.iterations()) * width * height * kPixelBytes);
}

void BM_UploadChunked(benchmark::State& state)
{
    uploadThroughRuntime(state, true);
}
void BM_UploadDirect(benchmark::State& state)
{
    uploadThroughRuntime(state, false);
}

// The chunked route as asyncUpload runs it, each chunk's rows copied by one
// memcpy on the calling thread instead of the parallel row copy.
void BM_UploadChunkedPlainMemcpy(benchmark::State& state)
{
    const auto width = static_cast<unsigned>(state.range(0));
    const auto height = static_cast<unsigned>(state.range(1));
    OGL::Texture2D* texture = device().texture(width, height);
    TexturePool* pool = TexturePool::Instance();
    const std::size_t rowBytes = std::size_t(width) * kPixelBytes;
    const std::size_t chunkRows = TextureUpload::rowsPerChunk(rowBytes);
    std::uint64_t chunk = 0;
    for (auto _ : state) {
        for (std::size_t done = 0; done < height;) {
            const std::size_t rows = std::min<std::size_t>(height - done, chunkRows);
            OGL::Buffer* pbo
                = pool->getPBOFromQueue(static_cast<std::uint32_t>(rows * rowBytes), device().query(chunk++));
            pbo->bind();
            void* destination = pbo->map(GL_WRITE_ONLY);
            std::memcpy(destination, source().bytes() + done * rowBytes, rows * rowBytes);
            pbo->unmap();
            TextureUpload::bufferUpload(texture, pbo, 0, 0, static_cast<int>(done), width, rows,
                OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE, 0);
            OGL::Buffer::bindDefaultUnpackBuffer();
            pool->returnPBOToQueue(pbo);
            done += rows;
        }
        glFinish();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * width * height * kPixelBytes);
}

// The chunked route step by step, each step timed on the calling thread, to
// show where an upload's time goes (counters: microseconds per upload).
void BM_UploadChunkedPhases(benchmark::State& state)
{
    const auto width = static_cast<unsigned>(state.range(0));
    const auto height = static_cast<unsigned>(state.range(1));
    OGL::Texture2D* texture = device().texture(width, height);
    TexturePool* pool = TexturePool::Instance();
    const std::size_t rowBytes = std::size_t(width) * kPixelBytes;
    const std::size_t chunkRows = TextureUpload::rowsPerChunk(rowBytes);
    std::uint64_t chunk = 0;
    using Clock = std::chrono::steady_clock;
    double seconds[7] = {};
    tbb::task_arena arena(int(std::max<std::int64_t>(state.range(2), 1)));
    for (auto _ : state) {
        for (std::size_t done = 0; done < height;) {
            const std::size_t rows = std::min<std::size_t>(height - done, chunkRows);
            auto t0 = Clock::now();
            OGL::Buffer* pbo
                = pool->getPBOFromQueue(static_cast<std::uint32_t>(rows * rowBytes), device().query(chunk++));
            pbo->bind();
            auto t1 = Clock::now();
            void* destination = pbo->map(GL_WRITE_ONLY);
            auto t2 = Clock::now();
            const ArrayMemCopy copy(source().bytes(), destination, rowBytes, rowBytes, rowBytes, std::int64_t(done));
            if (state.range(2) == 0 || state.range(2) == 10)
                copy.run(rows);
            else if (state.range(2) == 1)
                copy.copyRows(0, rows);
            else if (state.range(2) == 9)
                copy.copyRows(0, rows);
            else
                arena.execute([&] { copy.run(rows); });
            auto t3 = Clock::now();
            pbo->unmap();
            if (state.range(2) == 9)
                glFinish();
            auto t4 = Clock::now();
            TextureUpload::bufferUpload(texture, pbo, 0, 0, static_cast<int>(done), width, rows,
                OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE, 0);
            auto t5 = Clock::now();
            OGL::Buffer::bindDefaultUnpackBuffer();
            pool->returnPBOToQueue(pbo);
            if (state.range(2) >= 10)
                glFlush();
            auto t6 = Clock::now();
            seconds[0] += std::chrono::duration<double>(t1 - t0).count();
            seconds[1] += std::chrono::duration<double>(t2 - t1).count();
            seconds[2] += std::chrono::duration<double>(t3 - t2).count();
            seconds[3] += std::chrono::duration<double>(t4 - t3).count();
            seconds[4] += std::chrono::duration<double>(t5 - t4).count();
            seconds[5] += std::chrono::duration<double>(t6 - t5).count();
            done += rows;
        }
        auto f0 = Clock::now();
        glFinish();
        seconds[6] += std::chrono::duration<double>(Clock::now() - f0).count();
    }
    state.counters["created"] = double(pool->statistics().pixelBuffer.created);
    const char* names[7] = { "get_us", "map_us", "copy_us", "unmap_us", "subimage_us", "return_us", "finish_us" };
    for (int i = 0; i < 7; ++i)
        state.counters[names[i]] = seconds[i] * 1e6 / double(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * width * height * kPixelBytes);
}

// Scratch: an empty query and a finish.
void BM_QueryFinish(benchmark::State& state)
{
    const OGL::FunctionTable& gl = OGL::ExtensionManager::Instance()->table();
    device();
    std::uint64_t chunk = 0;
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i) {
            gl.glBeginQuery(GL_SAMPLES_PASSED, device().query(chunk++));
            gl.glEndQuery(GL_SAMPLES_PASSED);
        }
        glFinish();
    }
}

int threadsOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? tbb::info::default_concurrency() : static_cast<int>(state.range(0));
}

// The parallel row copy of 4096 rows of 16 KiB, as one chunked upload of
// 4096 x 4096 RGBA8 runs it, into ordinary memory.
void BM_RowCopy(benchmark::State& state)
{
    const int threads = threadsOf(state);
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
    const std::size_t rowBytes = 4096 * kPixelBytes;
    const ArrayMemCopy copy(source().bytes(), copyDestination().bytes(), rowBytes, rowBytes, rowBytes, 0);
    for (auto _ : state) {
        copy.run(4096);
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(source().size()));
}

// memcpy of `bytes` in 1 MiB blocks spread over the threads TBB may use.
void parallelMemcpy(unsigned char* destination, const unsigned char* source, std::size_t bytes)
{
    constexpr std::size_t kBlock = 1 << 20;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, (bytes + kBlock - 1) / kBlock),
        [&](const tbb::blocked_range<std::size_t>& range) {
            const std::size_t begin = range.begin() * kBlock;
            const std::size_t end = std::min(bytes, range.end() * kBlock);
            std::memcpy(destination + begin, source + begin, end - begin);
        });
}

// memcpy of the same 64 MiB: on one thread in one call, or split over the threads.
void BM_Memcpy(benchmark::State& state)
{
    const int threads = threadsOf(state);
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
    const std::size_t bytes = source().size();
    for (auto _ : state) {
        if (threads == 1)
            std::memcpy(copyDestination().bytes(), source().bytes(), bytes);
        else
            parallelMemcpy(copyDestination().bytes(), source().bytes(), bytes);
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

// The goal's ratio under one load: each iteration runs the parallel row copy
// and the parallel memcpy of the same buffer back to back on every thread, so
// other work on the machine slows both alike. "ratio" is row-copy bandwidth
// over memcpy bandwidth.
void BM_RowCopyOverParallelMemcpy(benchmark::State& state)
{
    const std::size_t bytes = source().size();
    const std::size_t rowBytes = 4096 * kPixelBytes;
    const ArrayMemCopy copy(source().bytes(), copyDestination().bytes(), rowBytes, rowBytes, rowBytes, 0);
    double rowSeconds = 0.0;
    double memcpySeconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        copy.run(4096);
        benchmark::ClobberMemory();
        const auto middle = std::chrono::steady_clock::now();
        parallelMemcpy(copyDestination().bytes(), source().bytes(), bytes);
        benchmark::ClobberMemory();
        const auto end = std::chrono::steady_clock::now();
        rowSeconds += std::chrono::duration<double>(middle - start).count();
        memcpySeconds += std::chrono::duration<double>(end - middle).count();
    }
    const double copied = double(bytes) * double(state.iterations());
    state.counters["row_copy_GBps"] = copied / rowSeconds / 1e9;
    state.counters["memcpy_GBps"] = copied / memcpySeconds / 1e9;
    state.counters["ratio"] = memcpySeconds / rowSeconds;
}

void imageSizes(benchmark::internal::Benchmark* b)
{
    b->Args({ 1920, 1080 })->Args({ 4096, 4096 });
}
// 0 stands for every thread TBB would use.
void threadCounts(benchmark::internal::Benchmark* b)
{
    b->Arg(1)->Arg(2)->Arg(4)->Arg(0);
}

} // namespace

BENCHMARK(BM_UploadChunked)->Apply(imageSizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadDirect)->Apply(imageSizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadChunkedPlainMemcpy)->Apply(imageSizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadChunkedPhases)->ArgsProduct({{1920},{1080},{0,1,2,4,8}})->ArgsProduct({{4096},{4096},{0,1,2,4,8}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QueryFinish)->Arg(0)->Arg(1)->Arg(2)->Arg(16)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RowCopy)->Apply(threadCounts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Apply(threadCounts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RowCopyOverParallelMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
