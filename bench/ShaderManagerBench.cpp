// Cost of the program cache beside the GL work it saves: locking a linked
// proxy and one eviction pass over 128 listed proxies, next to one real link
// and the first draw with a freshly linked program on the same device.

#include "bench/support/HeadlessRuntime.h"
#include "core/String.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/ShaderManagerOGL.h"
#include "image_runtime/ShaderProgramProxyOGL.h"
#include "ogl/ContextOffscreen.h"
#include "ogl/FrameBuffer.h"
#include "ogl/GL.h"
#include "ogl/OGLLibrary.h"
#include "ogl/Program.h"
#include "ogl/Texture2D.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>

namespace VLK {

// Reaches the eviction pass, which the manager runs only before a link.
struct ShaderManagerOGLBenchAccess {
    static void removeOldShaders(ShaderManagerOGL& manager) { manager.RemoveOldShaders(); }
};

namespace {

const char* const kVertexSource = "#version 120\n"
                                  "void main() { gl_Position = gl_Vertex; gl_FrontColor = gl_Color; }\n";

// A distinct fragment source per call, so that no driver cache can serve it.
String fragmentSource()
{
    static int nSerial = 0;
    char text[160];
    std::snprintf(text, sizeof text,
        "#version 120\nvoid main() { gl_FragColor = vec4(%d.0 / 1048576.0, gl_Color.gba); }\n", ++nSerial % 1048576);
    return String(text);
}

ShaderProgramProxyOGL newProxy()
{
    ShaderProgramProxyOGL proxy;
    proxy.add(VertexShaderSourceOGL(String(kVertexSource)));
    proxy.add(FragmentShaderSourceOGL(fragmentSource()));
    return proxy;
}

// A fake clock the eviction benchmarks move by hand.
double gNow = 0.0;
double fakeSeconds()
{
    return gNow;
}

void BM_LockUnlockLinkedProxy(benchmark::State& state)
{
    ShaderProgramProxyOGL proxy = newProxy();
    proxy.LockOglProgram();
    proxy.UnlockOglProgram();
    for (auto _ : state) {
        benchmark::DoNotOptimize(proxy.LockOglProgram());
        proxy.UnlockOglProgram();
    }
}
BENCHMARK(BM_LockUnlockLinkedProxy);

// One reading of the steady seconds clock: the floor of a lock, which must
// stamp the time.
void BM_SecondsClockReading(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ShaderManagerOGL::Seconds());
}
BENCHMARK(BM_SecondsClockReading);

// 128 listed proxies with linked programs, stamped at time 0.
struct ListedProxies {
    std::deque<ShaderProgramProxyOGL, VLKAllocator<ShaderProgramProxyOGL>> dProxies;

    explicit ListedProxies(int count)
    {
        ShaderManagerOGL::setSecondsClock(&fakeSeconds);
        gNow = 0.0;
        for (int i = 0; i < count; ++i) {
            dProxies.push_back(newProxy());
            dProxies.back().LockOglProgram();
            dProxies.back().UnlockOglProgram();
        }
    }
    ~ListedProxies() { ShaderManagerOGL::setSecondsClock(nullptr); }
};

// The pass as it runs before a link with the count at its maximum and every
// program recent: a walk over all 128 that evicts nothing.
void BM_EvictionPassWalk128(benchmark::State& state)
{
    ListedProxies listed(128);
    ShaderManagerOGL& manager = *ShaderManagerOGL::Instance();
    for (auto _ : state)
        ShaderManagerOGLBenchAccess::removeOldShaders(manager);
    if (manager.GetNumShaders() != 128)
        state.SkipWithError("the pass evicted");
}
BENCHMARK(BM_EvictionPassWalk128);

// The pass with every program old: it deletes 30 programs (128 down to 98).
// The programs are linked again outside the timed region.
void BM_EvictionPassEvict30Of128(benchmark::State& state)
{
    ListedProxies listed(128);
    ShaderManagerOGL& manager = *ShaderManagerOGL::Instance();
    for (auto _ : state) {
        gNow = 100.0;
        ShaderManagerOGLBenchAccess::removeOldShaders(manager);
        state.PauseTiming();
        if (manager.GetNumShaders() != 98)
            state.SkipWithError("the pass did not stop at the threshold");
        gNow = 0.0;
        for (ShaderProgramProxyOGL& proxy : listed.dProxies) {
            proxy.LockOglProgram();
            proxy.UnlockOglProgram();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EvictionPassEvict30Of128)->Iterations(20);

// glLinkProgram alone: the shaders are compiled outside the timed region.
void BM_LinkProgram(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<OGL::Program> program(std::in_place);
        const String fragment = fragmentSource();
        const char* vertexSources[] = { kVertexSource };
        const char* fragmentSources[] = { fragment.c_str() };
        program->loadVertexShader(1, vertexSources, nullptr);
        program->loadFragmentShader(1, fragmentSources, nullptr);
        state.ResumeTiming();
        program->link(true);
        state.PauseTiming();
        program.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LinkProgram)->Unit(benchmark::kMicrosecond);

// A first lock of a new proxy: compile of both shaders and link, through the
// manager.
void BM_FirstLockCompileAndLink(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<ShaderProgramProxyOGL> proxy(newProxy());
        state.ResumeTiming();
        benchmark::DoNotOptimize(proxy->LockOglProgram());
        state.PauseTiming();
        proxy.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstLockCompileAndLink)->Unit(benchmark::kMicrosecond);

// The first draw with a freshly linked program: llvmpipe generates the
// machine code of the shaders here.
void BM_FirstDrawWithFreshProgram(benchmark::State& state)
{
    const OGL::Texture2D target(OGL::Texture::GL2InternalFormat(GL_RGBA8), 64, 64, false, nullptr);
    OGL::FrameBuffer frameBuffer;
    frameBuffer.attach(target);
    const OGL::ScopedFrameBufferBinding binding(frameBuffer);
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<ShaderProgramProxyOGL> proxy(newProxy());
        OGL::Program* program = proxy->LockOglProgram();
        glFinish();
        state.ResumeTiming();
        program->enable();
        glRectf(-1.0f, -1.0f, 1.0f, 1.0f);
        glFinish();
        state.PauseTiming();
        OGL::Program::disable();
        proxy.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstDrawWithFreshProgram)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
} // namespace VLK

int main(int argc, char** argv)
{
    using namespace VLK;
    // Measure first-time costs, not Mesa's on-disk shader cache.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    benchmark::Initialize(&argc, argv);
    {
        Bench::HeadlessRuntime runtime;
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
