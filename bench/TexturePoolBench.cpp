// What reuse through the texture pool saves over making and deleting the GL
// object every time: a 1024 x 1024 RGBA8 2D texture, and a 4 MiB pixel buffer
// with its fence query. And what a purge by age costs when nothing is old,
// against one texture creation.

#include "bench/support/HeadlessRuntime.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/TexturePool.h"
#include "ogl/ContextOffscreen.h"
#include "ogl/ExtensionManager.h"
#include "ogl/OGLLibrary.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace VLK;

namespace {

constexpr unsigned kSide = 1024;
constexpr std::uint32_t kPBOBytes = 4u << 20;

// The runtime on one headless context, for the whole program.
class Device {
public:
    Device() { OGL::ExtensionManager::Instance()->table().glGenQueries(kQueries, aQuery_); }
    ~Device() { OGL::ExtensionManager::Instance()->table().glDeleteQueries(kQueries, aQuery_); }

    TexturePool& pool() { return *TexturePool::Instance(); }
    // Uploads fence their buffers with a ring of query names, one per chunk in
    // turn, so a buffer's fence is not overwritten by the next chunk's.
    GLuint query(std::uint64_t chunk) const { return aQuery_[chunk % kQueries]; }

private:
    Bench::HeadlessRuntime oRuntime_;
    static constexpr int kQueries = 16;
    GLuint aQuery_[kQueries] = {};
};

Device& device()
{
    static Device instance;
    return instance;
}

void BM_Texture2D_Pooled(benchmark::State& state)
{
    TexturePool& pool = device().pool();
    pool.returnTexture2DToPool(pool.getTexture2DFromPool(kSide, kSide, OGL::Texture::INTERNAL_FORMAT_RGBA8, false));
    for (auto _ : state) {
        OGL::Texture2D* texture = pool.getTexture2DFromPool(kSide, kSide, OGL::Texture::INTERNAL_FORMAT_RGBA8, false);
        benchmark::DoNotOptimize(texture);
        pool.returnTexture2DToPool(texture);
    }
    glFinish();
}

void BM_Texture2D_CreateDelete(benchmark::State& state)
{
    device();
    for (auto _ : state) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &name);
    }
    glFinish();
}

// A purge over 1,000 free textures (250 of each kind but client storage, on
// the steady clock) that finds nothing old: a clock reading and a look at the
// front of each free list.
void BM_PurgeNothingOld1000(benchmark::State& state)
{
    TexturePool& pool = device().pool();
    std::vector<OGL::Texture1D*> t1;
    std::vector<OGL::Texture2D*> t2;
    std::vector<OGL::Texture3D*> t3;
    std::vector<OGL::TextureRECT*> rect;
    for (int i = 0; i < 250; ++i) {
        t1.push_back(pool.getTexture1DFromPool(8, OGL::Texture::INTERNAL_FORMAT_RGBA8, true));
        t2.push_back(pool.getTexture2DFromPool(8, 8, OGL::Texture::INTERNAL_FORMAT_RGBA8, true));
        t3.push_back(pool.getTexture3DFromPool(2, 2, 2, OGL::Texture::INTERNAL_FORMAT_RGBA8, true));
        rect.push_back(pool.getTextureRECTFromPool(8, 8, OGL::Texture::INTERNAL_FORMAT_RGBA8, true));
    }
    for (int i = 0; i < 250; ++i) {
        pool.returnTexture1DToPool(t1[i]);
        pool.returnTexture2DToPool(t2[i]);
        pool.returnTexture3DToPool(t3[i]);
        pool.returnTextureRECTToPool(rect[i]);
    }
    std::uint64_t freed = 0;
    for (auto _ : state)
        freed += pool.purgeFreeTexturesNotUsedSince(3600.0);
    if (freed != 0)
        state.SkipWithError("a purge destroyed textures");
    pool.clearAll();
}

// The upload's calling order: get (begins the query), return (ends it). Each
// get asks GL whether the oldest buffers' queries have passed, which makes
// llvmpipe flush its pending work; a buffer whose fence lags is not reused.
void BM_PixelBuffer_Pooled(benchmark::State& state)
{
    TexturePool& pool = device().pool();
    std::uint64_t chunk = 0;
    for (auto _ : state) {
        OGL::Buffer* buffer = pool.getPBOFromQueue(kPBOBytes, device().query(chunk++));
        benchmark::DoNotOptimize(buffer);
        pool.returnPBOToQueue(buffer);
    }
    glFinish();
    state.counters["created"] = double(pool.statistics().pixelBuffer.created);
    state.counters["reused"] = double(pool.statistics().pixelBuffer.reused);
}

void BM_PixelBuffer_CreateDelete(benchmark::State& state)
{
    device();
    for (auto _ : state) {
        GLuint name = 0;
        glGenBuffers(1, &name);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, name);
        glBufferData(GL_PIXEL_UNPACK_BUFFER, kPBOBytes, nullptr, GL_STREAM_DRAW);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glDeleteBuffers(1, &name);
    }
    glFinish();
}

BENCHMARK(BM_Texture2D_Pooled);
BENCHMARK(BM_Texture2D_CreateDelete);
BENCHMARK(BM_PurgeNothingOld1000);
BENCHMARK(BM_PixelBuffer_Pooled);
BENCHMARK(BM_PixelBuffer_CreateDelete);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    device();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
