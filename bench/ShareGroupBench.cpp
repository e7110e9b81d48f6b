// What the share-group check in front of every GL-touching image operation
// costs: the check alone on a texture of the current group, its floor (the
// read of the current EGL context it starts with), and, for scale, the
// cheapest image operation that carries it (a filter change of one texture)
// with and without it.

#include "bench/support/HeadlessRuntime.h"
#include "image_runtime/images/ImageGPU.h"

#include <EGL/egl.h>
#include <benchmark/benchmark.h>

using namespace VLK;

namespace {

Bench::HeadlessRuntime& runtime()
{
    static Bench::HeadlessRuntime instance;
    return instance;
}

ImageGPU& image()
{
    runtime();
    static ImageGPU instance(
        int2(0, 0), size2(64, 64), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, PixelExtentInWorldSpace(1.0f, 1.0f), true);
    return instance;
}

void BM_CheckOfTheCurrentGroup(benchmark::State& state)
{
    const OGL::Texture2D& texture = *image().texture();
    for (auto _ : state)
        benchmark::DoNotOptimize(texture.isUsableInCurrentContext());
}

void BM_ReadOfTheCurrentContext(benchmark::State& state)
{
    runtime();
    for (auto _ : state)
        benchmark::DoNotOptimize(eglGetCurrentContext());
}

void BM_SetFilterWithTheCheck(benchmark::State& state)
{
    ImageGPU& target = image();
    for (auto _ : state)
        target.setFilter(GL_NEAREST, GL_NEAREST);
}

// The same filter change through the wrapper's texture, which checks nothing.
void BM_SetFilterAlone(benchmark::State& state)
{
    OGL::Texture2D& texture = *image().texture();
    for (auto _ : state)
        texture.setFilter(OGL::Texture::GL2Filter(GL_NEAREST), OGL::Texture::GL2Filter(GL_NEAREST));
}

} // namespace

BENCHMARK(BM_CheckOfTheCurrentGroup);
BENCHMARK(BM_ReadOfTheCurrentContext);
BENCHMARK(BM_SetFilterWithTheCheck);
BENCHMARK(BM_SetFilterAlone);

BENCHMARK_MAIN();
