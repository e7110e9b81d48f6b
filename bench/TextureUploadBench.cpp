// Texture upload on one headless context, RGBA8 at 1920 x 1080 and 4096 x 4096:
// the chunked pixel-buffer route, the direct route, and the chunked route with
// a plain single-threaded memcpy in place of the parallel row copy; the two
// routes back to back in one loop (their ratio from one run); the chunked
// route step by step; the cost of the fence queries alone; then the row copy
// alone at 1, 2, 4 and all threads against memcpy of the same buffer on one
// thread and split over all threads.

#include "bench/support/HeadlessRuntime.h"
#include "core/Memory.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/TexturePool.h"
#include "image_runtime/images/TextureUpload.h"
#include "image_runtime/internal/upload/RowCopyCrew.h"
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
        : upUpload_(makeTagged<TextureUpload>())
    {
        OGL::ExtensionManager::Instance()->table().glGenQueries(kQueries, aQuery_);
    }

    ~Device()
    {
        OGL::ExtensionManager::Instance()->table().glDeleteQueries(kQueries, aQuery_);
        upSmall_.reset();
        upLarge_.reset();
        upUpload_.reset();
    }

    TextureUpload& upload() { return *upUpload_; }

    OGL::Texture2D* texture(unsigned width, unsigned height)
    {
        TaggedPtr<OGL::Texture2D>& slot = width == 4096 ? upLarge_ : upSmall_;
        if (!slot)
            slot.reset(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__)
                    OGL::Texture2D(OGL::Texture::INTERNAL_FORMAT_RGBA8, width, height, false, nullptr));
        return slot.get();
    }

    GLuint query(std::uint64_t chunk) const { return aQuery_[chunk % kQueries]; }

private:
    static constexpr int kQueries = 16;
    Bench::HeadlessRuntime oRuntime_;
    TaggedPtr<TextureUpload> upUpload_;
    TaggedPtr<OGL::Texture2D> upSmall_;
    TaggedPtr<OGL::Texture2D> upLarge_;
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

// Every upload benchmark starts from the queue that a program which uploads
// one size over and over has: emptied, then filled by untimed chunked uploads
// of that size. Otherwise the queue's state depends on the benchmarks
// that ran before: with more queued buffers of a size class than the upload's
// ring has query names (16), the oldest entry carries a name that a later
// chunk has begun again, so every hand-out finds it unfinished, and asking for
// its result makes llvmpipe dispatch the pending scene to its rasterizer
// threads once per chunk. And without the untimed upload each run of the
// benchmark (Google Benchmark runs it once per repetition) would time the
// creation of its buffers, which llvmpipe clears page by page.
void startWithFilledQueue(const benchmark::State& state)
{
    const auto width = static_cast<unsigned>(state.range(0));
    const auto height = static_cast<unsigned>(state.range(1));
    OGL::Texture2D* texture = device().texture(width, height);
    glFinish();
    TexturePool::Instance()->clearPBOQueue();
    setPixelBufferObjects(true);
    // The chunks of the first uploads find the buffers of earlier chunks of
    // the same upload still fenced, so it takes a few until one makes none.
    for (int round = 0; round < 8; ++round) {
        const std::uint64_t created = TexturePool::Instance()->statistics().pixelBuffer.created;
        device().upload().asyncUpload(texture, 0, 0, 0, width, height, OGL::Texture::FORMAT_RGBA,
            OGL::Texture::TYPE_UNSIGNED_BYTE, source().bytes(), 0);
        glFinish();
        if (TexturePool::Instance()->statistics().pixelBuffer.created == created)
            break;
    }
    OGL::ExtensionManager::Instance()->clearOverrides();
}

std::uint64_t pixelBuffersCreated()
{
    return TexturePool::Instance()->statistics().pixelBuffer.created;
}

void uploadThroughRuntime(benchmark::State& state, bool chunked)
{
    startWithFilledQueue(state);
    const std::uint64_t createdBefore = pixelBuffersCreated();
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
    state.counters["created"] = double(pixelBuffersCreated() - createdBefore);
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
    startWithFilledQueue(state);
    const std::uint64_t createdBefore = pixelBuffersCreated();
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
    state.counters["created"] = double(pixelBuffersCreated() - createdBefore);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * width * height * kPixelBytes);
}

// The chunked route as asyncUpload runs it, each step timed on the calling
// thread (counters: microseconds per upload), with the row copy on a crew of
// range(2) threads (0: every thread; asyncUpload itself uses eight). "finish"
// is the glFinish that ends each upload; "created" counts the pixel buffers
// the pool made during the benchmark.
void BM_UploadChunkedSteps(benchmark::State& state)
{
    startWithFilledQueue(state);
    const std::uint64_t createdBefore = pixelBuffersCreated();
    const auto width = static_cast<unsigned>(state.range(0));
    const auto height = static_cast<unsigned>(state.range(1));
    OGL::Texture2D* texture = device().texture(width, height);
    TexturePool* pool = TexturePool::Instance();
    const std::size_t rowBytes = std::size_t(width) * kPixelBytes;
    const std::size_t chunkRows = TextureUpload::rowsPerChunk(rowBytes);
    const int copyThreads = state.range(2) == 0 ? tbb::info::default_concurrency() : int(state.range(2));
    tbb::task_arena arena(copyThreads);
    std::uint64_t chunk = 0;
    using Clock = std::chrono::steady_clock;
    enum { GET, MAP, COPY, UNMAP, SUBIMAGE, RETURN, FINISH, STEPS };
    double seconds[STEPS] = {};
    auto add = [&seconds](int step, Clock::time_point from, Clock::time_point to) {
        seconds[step] += std::chrono::duration<double>(to - from).count();
    };
    arena.execute([&] {
        for (auto _ : state) {
            RowCopyCrew crew(copyThreads - 1);
            for (std::size_t done = 0; done < height;) {
                const std::size_t rows = std::min<std::size_t>(height - done, chunkRows);
                const auto t0 = Clock::now();
                OGL::Buffer* pbo
                    = pool->getPBOFromQueue(static_cast<std::uint32_t>(rows * rowBytes), device().query(chunk++));
                pbo->bind();
                const auto t1 = Clock::now();
                void* destination = pbo->map(GL_WRITE_ONLY);
                const auto t2 = Clock::now();
                const ArrayMemCopy copy(
                    source().bytes(), destination, rowBytes, rowBytes, rowBytes, std::int64_t(done));
                crew.copy(copy, rows);
                const auto t3 = Clock::now();
                pbo->unmap();
                const auto t4 = Clock::now();
                TextureUpload::bufferUpload(texture, pbo, 0, 0, static_cast<int>(done), width, rows,
                    OGL::Texture::FORMAT_RGBA, OGL::Texture::TYPE_UNSIGNED_BYTE, 0);
                const auto t5 = Clock::now();
                OGL::Buffer::bindDefaultUnpackBuffer();
                pool->returnPBOToQueue(pbo);
                const auto t6 = Clock::now();
                add(GET, t0, t1);
                add(MAP, t1, t2);
                add(COPY, t2, t3);
                add(UNMAP, t3, t4);
                add(SUBIMAGE, t4, t5);
                add(RETURN, t5, t6);
                done += rows;
            }
            const auto f0 = Clock::now();
            glFinish();
            add(FINISH, f0, Clock::now());
        }
    });
    const char* const names[STEPS]
        = { "get_us", "map_us", "copy_us", "unmap_us", "subimage_us", "return_us", "finish_us" };
    for (int step = 0; step < STEPS; ++step)
        state.counters[names[step]] = seconds[step] * 1e6 / double(state.iterations());
    state.counters["created"] = double(pixelBuffersCreated() - createdBefore);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * width * height * kPixelBytes);
}

// What the fences alone cost: range(0) occlusion queries begun and ended with
// nothing between them, then glFinish. On llvmpipe a pending query makes the
// finish hand a scene to every rasterizer thread and wait for all of them.
void BM_FenceQueriesAndFinish(benchmark::State& state)
{
    const OGL::FunctionTable& gl = OGL::ExtensionManager::Instance()->table();
    std::uint64_t chunk = 0;
    for (auto _ : state) {
        for (std::int64_t i = 0; i < state.range(0); ++i) {
            gl.glBeginQuery(GL_SAMPLES_PASSED, device().query(chunk++));
            gl.glEndQuery(GL_SAMPLES_PASSED);
        }
        glFinish();
    }
}

// The goal's ratio under one load: each iteration runs asyncUpload on the
// chunked route and then on the direct route, each ended by glFinish, so
// other work on the machine weighs on both alike. "ratio" is chunked time
// over direct time.
void BM_UploadChunkedOverDirect(benchmark::State& state)
{
    startWithFilledQueue(state);
    const std::uint64_t createdBefore = pixelBuffersCreated();
    const auto width = static_cast<unsigned>(state.range(0));
    const auto height = static_cast<unsigned>(state.range(1));
    OGL::Texture2D* texture = device().texture(width, height);
    double chunkedSeconds = 0.0;
    double directSeconds = 0.0;
    for (auto _ : state) {
        for (bool chunked : { true, false }) {
            setPixelBufferObjects(chunked);
            const auto start = std::chrono::steady_clock::now();
            device().upload().asyncUpload(texture, 0, 0, 0, width, height, OGL::Texture::FORMAT_RGBA,
                OGL::Texture::TYPE_UNSIGNED_BYTE, source().bytes(), 0);
            glFinish();
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            (chunked ? chunkedSeconds : directSeconds) += elapsed;
        }
    }
    OGL::ExtensionManager::Instance()->clearOverrides();
    const double iterations = double(state.iterations());
    state.counters["chunked_ms"] = chunkedSeconds * 1e3 / iterations;
    state.counters["direct_ms"] = directSeconds * 1e3 / iterations;
    state.counters["ratio"] = chunkedSeconds / directSeconds;
    state.counters["created"] = double(pixelBuffersCreated() - createdBefore);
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
BENCHMARK(BM_UploadChunkedOverDirect)->Apply(imageSizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadChunkedSteps)
    ->ArgsProduct({ { 1920 }, { 1080 }, { 0, 1, 4, 8 } })
    ->ArgsProduct({ { 4096 }, { 4096 }, { 0, 1, 4, 8 } })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FenceQueriesAndFinish)->Arg(0)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RowCopy)->Apply(threadCounts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Apply(threadCounts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RowCopyOverParallelMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
