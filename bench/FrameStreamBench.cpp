// Streams of 64 frames of 1920 x 1080 RGBA8 through a two-pass Gaussian blur
// (radius 4 and 12) on one headless context: FrameStream at depths 1, 2 and 3
// against the serial loop (for each frame: upload, render, blocking
// read-back), and each stage alone over the same 64 frames, the floor a
// perfect overlap reaches (the slowest stage). Every iteration runs all of
// them one after the other, so the ratios come from one run: in one run of 64
// frames each (run:64), or in eight rounds of runs of 8 frames (run:8).
//
// Counters, milliseconds per frame: serial, depth1..depth3, upload, render,
// readback (the stream's own route: asyncReadBack and copyTo), floor (the
// slowest stage); ratios: depthN_over_serial (speed, serial time / stream
// time), depth3_over_floor (time). BM_StreamSteps splits the stream at one
// depth into what its calls cost the caller: push (with the kernel's two
// passes inside it, counted apart as kernel_pass1 and kernel_pass2) and pop.

#include "bench/support/HeadlessRuntime.h"
#include "core/Memory.h"
#include "core/String.h"
#include "image_runtime/ShaderProgramProxyOGL.h"
#include "image_runtime/images/FrameStream.h"
#include "image_runtime/images/ImageCPU.h"
#include "image_runtime/images/ImageGPU.h"
#include "image_runtime/images/RenderPass.h"
#include "image_runtime/images/TextureUpload.h"
#include "ogl/GL.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using namespace VLK;

namespace {

constexpr unsigned kWidth = 1920;
constexpr unsigned kHeight = 1080;
constexpr unsigned kFrames = 64;
// Distinct input pictures, used in turn.
constexpr unsigned kPictures = 4;
const PixelExtentInWorldSpace kExtent(1.0f, 1.0f);

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One pass of a normalised Gaussian of `radius` (sigma radius / 2) along
// oDirection; beyond the image the edge repeats.
std::string blurSource(int radius)
{
    std::vector<double> weights;
    double sum = 0.0;
    const double sigma = radius / 2.0;
    for (int k = -radius; k <= radius; ++k) {
        weights.push_back(std::exp(-0.5 * k * k / (sigma * sigma)));
        sum += weights.back();
    }
    std::ostringstream source;
    source << "#version 130\n"
           << "uniform sampler2D oImage;\n"
           << "uniform ivec2 oDirection;\n"
           << "uniform ivec2 oLast;\n"
           << "const float kWeights[" << weights.size() << "] = float[](";
    for (std::size_t i = 0; i < weights.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%.9g", weights[i] / sum);
        source << (i ? ", " : "") << number;
    }
    source << ");\n"
           << "void main() {\n"
           << "    ivec2 p = ivec2(gl_FragCoord.xy);\n"
           << "    vec4 sum = vec4(0.0);\n"
           << "    for (int k = -" << radius << "; k <= " << radius << "; ++k)\n"
           << "        sum += kWeights[k + " << radius
           << "] * texelFetch(oImage, clamp(p + k * oDirection, ivec2(0), oLast), 0);\n"
           << "    gl_FragColor = sum;\n"
           << "}\n";
    return source.str();
}

// The blur as a FrameStream kernel: a horizontal pass into a pooled scratch
// image, which goes back to the pool after the vertical pass into the target.
class Blur {
public:
    explicit Blur(int radius) { oProxy_.add(FragmentShaderSourceOGL(String(blurSource(radius).c_str()))); }

    void operator()(const ImageGPU& source, ImageGPU& target)
    {
        const auto start = Clock::now();
        ImageGPU scratch(
            int2(source.offsetX(), source.offsetY()), source.size(), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false);
        scratch.setFilter(GL_NEAREST, GL_NEAREST);
        ShaderProgramProxyOGLAutoLock lock(oProxy_);
        pass(lock, source, scratch, 1, 0);
        const auto between = Clock::now();
        pass(lock, scratch, target, 0, 1);
        dFirstPassSeconds_ += std::chrono::duration<double>(between - start).count();
        dSecondPassSeconds_ += secondsSince(between);
    }

    void resetTimes() { dFirstPassSeconds_ = dSecondPassSeconds_ = 0.0; }

    // Time the caller spent in the calls of each pass (the draws themselves
    // run later, on llvmpipe's rasteriser threads, unless a call waits for them).
    double dFirstPassSeconds_ = 0.0;
    double dSecondPassSeconds_ = 0.0;

private:
    static void pass(ShaderProgramProxyOGLAutoLock& lock, const ImageGPU& from, ImageGPU& to, int dx, int dy)
    {
        renderTo(to, lock, { { 0, &from } }, [&](OGL::Program& program) {
            glUniform1i(glGetUniformLocation(program.objectID(), "oImage"), 0);
            glUniform2i(glGetUniformLocation(program.objectID(), "oDirection"), dx, dy);
            glUniform2i(
                glGetUniformLocation(program.objectID(), "oLast"), int(from.width()) - 1, int(from.height()) - 1);
        });
    }

    ShaderProgramProxyOGL oProxy_;
};

// The runtime, the input pictures and one output picture for the whole program.
class Frames {
public:
    Frames()
    {
        for (unsigned p = 0; p < kPictures; ++p) {
            aInputs_[p].reset(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__)
                    ImageCPU(ImageCPU::PIXEL_FORMAT_RGBA8, kWidth, kHeight, kExtent, 0, 0, 0, 0));
            for (std::size_t i = 0; i < aInputs_[p]->sizeInBytes(); ++i)
                aInputs_[p]->pixels()[i] = static_cast<unsigned char>((i / 4 * (p + 1) + i % 4 * 64) & 0xff);
        }
        upOutput_.reset(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__)
                ImageCPU(ImageCPU::PIXEL_FORMAT_RGBA8, kWidth, kHeight, kExtent, 0, 0, 0, 0));
        std::fill(upOutput_->pixels(), upOutput_->pixels() + upOutput_->sizeInBytes(), 0);
    }
    ~Frames()
    {
        upOutput_.reset();
        for (TaggedPtr<ImageCPU>& input : aInputs_)
            input.reset();
    }

    const ImageCPU& input(unsigned frame) const { return *aInputs_[frame % kPictures]; }
    ImageCPU& output() { return *upOutput_; }

private:
    Bench::HeadlessRuntime oRuntime_;
    TaggedPtr<ImageCPU> aInputs_[kPictures];
    TaggedPtr<ImageCPU> upOutput_;
};

Frames& frames()
{
    static Frames instance;
    return instance;
}

ImageGPU poolImage()
{
    return ImageGPU(int2(0, 0), size2(kWidth, kHeight), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, kExtent, false);
}

void uploadInto(TextureUpload& upload, ImageGPU& image, const ImageCPU& frame)
{
    image.setFilter(GL_NEAREST, GL_NEAREST);
    upload.asyncUpload(image.texture(), 0, 0, 0, kWidth, kHeight, OGL::Texture::FORMAT_RGBA,
        OGL::Texture::TYPE_UNSIGNED_BYTE, frame.pixels(), kWidth);
}

// Upload, render and blocking read-back, one frame at a time.
double serialLoop(Blur& blur, unsigned count)
{
    TextureUpload upload;
    const auto start = Clock::now();
    for (unsigned f = 0; f < count; ++f) {
        ImageGPU source = poolImage();
        uploadInto(upload, source, frames().input(f));
        ImageGPU target = poolImage();
        blur(source, target);
        target.readBack(frames().output());
    }
    return secondsSince(start);
}

struct StreamTimes {
    double dTotal = 0.0;
    double dPush = 0.0;
    double dPop = 0.0;
};

// Pushes while the ring has room, pops when it is full or the input has ended.
StreamTimes streamLoop(Blur& blur, std::size_t depth, unsigned count = kFrames)
{
    FrameStream stream(depth, ImageCPU::PIXEL_FORMAT_RGBA8, ImageGPU::GPU_PIXEL_FORMAT_RGBA8,
        [&blur](const ImageGPU& source, ImageGPU& target) { blur(source, target); });
    StreamTimes times;
    const auto start = Clock::now();
    unsigned pushed = 0;
    unsigned popped = 0;
    while (popped != count) {
        const auto step = Clock::now();
        if (pushed != count && !stream.full()) {
            stream.push(frames().input(pushed++));
            times.dPush += secondsSince(step);
        } else {
            stream.pop(frames().output());
            ++popped;
            times.dPop += secondsSince(step);
        }
    }
    times.dTotal = secondsSince(start);
    return times;
}

// The stages alone, each over `count` frames and ended by glFinish.
double uploadStage(unsigned count)
{
    TextureUpload upload;
    const auto start = Clock::now();
    for (unsigned f = 0; f < count; ++f) {
        ImageGPU source = poolImage();
        uploadInto(upload, source, frames().input(f));
    }
    glFinish();
    return secondsSince(start);
}

double renderStage(Blur& blur, unsigned count)
{
    TextureUpload upload;
    ImageGPU source = poolImage();
    uploadInto(upload, source, frames().input(0));
    glFinish();
    const auto start = Clock::now();
    for (unsigned f = 0; f < count; ++f) {
        ImageGPU target = poolImage();
        blur(source, target);
    }
    glFinish();
    return secondsSince(start);
}

double readBackStage(Blur& blur, unsigned count)
{
    ImageGPU source = poolImage();
    {
        TextureUpload upload;
        uploadInto(upload, source, frames().input(0));
    }
    ImageGPU target = poolImage();
    blur(source, target);
    glFinish();
    const auto start = Clock::now();
    for (unsigned f = 0; f < count; ++f)
        target.asyncReadBack(ImageCPU::PIXEL_FORMAT_RGBA8).copyTo(frames().output());
    return secondsSince(start);
}

void BM_StreamOverSerial(benchmark::State& state)
{
    Blur blur(int(state.range(0)));
    frames();
    streamLoop(blur, 3); // links the program and fills the pool before the first measurement
    double serial = 0.0, upload = 0.0, render = 0.0, readBack = 0.0;
    double depth[4] = {};
    const unsigned perRun = unsigned(state.range(1));
    for (auto _ : state)
        for (unsigned run = 0; run < kFrames / perRun; ++run) {
            serial += serialLoop(blur, perRun);
            for (std::size_t d = 1; d <= 3; ++d)
                depth[d] += streamLoop(blur, d, perRun).dTotal;
            upload += uploadStage(perRun);
            render += renderStage(blur, perRun);
            readBack += readBackStage(blur, perRun);
        }
    const double perFrame = 1e3 / double(state.iterations() * kFrames);
    const double floor = std::max({ upload, render, readBack });
    state.counters["serial"] = serial * perFrame;
    state.counters["upload"] = upload * perFrame;
    state.counters["render"] = render * perFrame;
    state.counters["readback"] = readBack * perFrame;
    state.counters["floor"] = floor * perFrame;
    for (std::size_t d = 1; d <= 3; ++d) {
        state.counters["depth" + std::to_string(d)] = depth[d] * perFrame;
        state.counters["depth" + std::to_string(d) + "_over_serial"] = serial / depth[d];
    }
    state.counters["depth3_over_floor"] = depth[3] / floor;
}

void BM_StreamSteps(benchmark::State& state)
{
    Blur blur(int(state.range(0)));
    frames();
    streamLoop(blur, std::size_t(state.range(1)));
    StreamTimes sum;
    blur.resetTimes();
    for (auto _ : state) {
        const StreamTimes times = streamLoop(blur, std::size_t(state.range(1)));
        sum.dTotal += times.dTotal;
        sum.dPush += times.dPush;
        sum.dPop += times.dPop;
    }
    const double perFrame = 1e3 / double(state.iterations() * kFrames);
    state.counters["total"] = sum.dTotal * perFrame;
    state.counters["push"] = sum.dPush * perFrame;
    state.counters["kernel_pass1"] = blur.dFirstPassSeconds_ * perFrame;
    state.counters["kernel_pass2"] = blur.dSecondPassSeconds_ * perFrame;
    state.counters["pop"] = sum.dPop * perFrame;
}

} // namespace

// Runs of 64 frames, and the same 64 frames in eight interleaved runs of 8
// (each stream filled and drained every run), which a shared machine's load
// changes less between the contenders.
BENCHMARK(BM_StreamOverSerial)
    ->ArgNames({ "radius", "run" })
    ->ArgsProduct({ { 4, 12 }, { 64, 8 } })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_StreamSteps)
    ->ArgNames({ "radius", "depth" })
    ->ArgsProduct({ { 4, 12 }, { 1, 2, 3 } })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
