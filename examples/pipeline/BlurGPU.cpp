#include "BlurGPU.h"

#include "GaussianKernel.h"
#include "InterruptFlag.h"
#include "Summary.h"
#include "core/Exceptions.h"
#include "core/String.h"
#include "image_runtime/ConvertSIMDOptimizedImageCPU.h"
#include "image_runtime/images/ImageGPU.h"
#include "image_runtime/images/RenderPass.h"
#include "image_runtime/images/TextureUpload.h"
#include "ogl/Program.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>

namespace VLK::Pipeline {

namespace {

constexpr const char* kUnit = "examples/pipeline/BlurGPU";

// Passes the quad's corners straight through: vertices are given in clip space.
constexpr const char* kVertexSource = "#version 130\n"
                                      "void main(void) { gl_Position = gl_Vertex; }\n";

String toString(const std::string& text)
{
    return String(text.c_str());
}

GLenum uploadFormat(std::size_t channels)
{
    static constexpr GLenum kFormats[] = { GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA };
    return kFormats[channels - 1];
}

// One pass: sample `source` (on unit 0) along (dx, dy) into `target`.
void drawPass(ShaderProgramProxyOGLAutoLock& lock, const ImageGPU& source, ImageGPU& target, int dx, int dy)
{
    renderTo(target, lock, { { 0, &source } }, [&](OGL::Program& program) {
        glUniform1i(glGetUniformLocation(program.objectID(), "oImage"), 0);
        glUniform2i(glGetUniformLocation(program.objectID(), "oDirection"), dx, dy);
        glUniform2i(
            glGetUniformLocation(program.objectID(), "oLast"), int(source.width()) - 1, int(source.height()) - 1);
    });
}

// Touches every page of a fresh image, so that the read-back measures the
// transfer and not the kernel's first-touch page faults.
void touchPages(ImageCPU& image)
{
    constexpr std::size_t kPage = 4096;
    unsigned char* bytes = image.pixels();
    for (std::size_t at = 0; at < image.sizeInBytes(); at += kPage)
        bytes[at] = 0;
}

} // namespace

std::string BlurGPU::fragmentSource(int radius)
{
    const FloatVector weights = gaussianWeights(radius);
    std::ostringstream source;
    source << "#version 130\n"
           << "uniform sampler2D oImage;\n"
           << "uniform ivec2 oDirection; // (1, 0) horizontal pass, (0, 1) vertical pass\n"
           << "uniform ivec2 oLast;      // last pixel of the image; beyond it the edge repeats\n"
           << "const int kRadius = " << radius << ";\n"
           << "const float kWeights[" << weights.size() << "] = float[](";
    for (std::size_t i = 0; i < weights.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%.9g", double(weights[i])); // exact for a float
        source << (i ? ", " : "") << number;
    }
    source
        << ");\n"
        << "void main(void)\n"
        << "{\n"
        << "    ivec2 p = ivec2(gl_FragCoord.xy);\n"
        << "    vec4 sum = vec4(0.0);\n"
        << "    for (int k = -kRadius; k <= kRadius; ++k)\n"
        << "        sum += kWeights[k + kRadius] * texelFetch(oImage, clamp(p + k * oDirection, ivec2(0), oLast), 0);\n"
        << "    gl_FragColor = sum;\n"
        << "}\n";
    return source.str();
}

BlurGPU::BlurGPU(int radius)
{
    oProxy_.add(VertexShaderSourceOGL(toString(kVertexSource)));
    oProxy_.add(FragmentShaderSourceOGL(toString(fragmentSource(radius))));
}

ImageCPUPtr BlurGPU::run(const ImageCPU& layout, TextureUpload& upload, BlurGPUReport& report)
{
    const std::size_t channels = nChannels(layout.pixelFormat());
    if (!isFloat(layout.pixelFormat()) || channelSizeBits(layout.pixelFormat()) != 32)
        raise<InternalException>(kUnit, __LINE__, "the GPU blur takes a float layout image");
    const int2 offset(layout.offsetX(), layout.offsetY());
    const size2 size = layout.size();
    const PixelExtentInWorldSpace extent = layout.pixelExtent();

    // Pool textures may be larger than the image; the shader never reads past
    // oLast and the viewport covers the image only. Each texture goes back to
    // the pool as soon as its last pass is drawn, so that at most two of them
    // are alive at a time.
    using ImageGPUPtr = std::unique_ptr<ImageGPU, VLKDeleter<ImageGPU>>;
    auto makeTexture = [&] {
        ImageGPUPtr image(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__)
                ImageGPU(offset, size, ImageGPU::GPU_PIXEL_FORMAT_RGBA32F, extent, false));
        image->setFilter(GL_NEAREST, GL_NEAREST);
        image->setWrap(GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
        return image;
    };
    ImageGPUPtr source = makeTexture();
    ImageGPUPtr scratch = makeTexture();

    Stopwatch uploadClock;
    upload.asyncUpload(source->texture(), 0, 0, 0, unsigned(size.i), unsigned(size.j),
        OGL::Texture::GL2Format(uploadFormat(channels)), OGL::Texture::GL2Type(GL_FLOAT), layout.pixels(),
        unsigned(layout.physicalWidth()));
    glFinish();
    report.dUpload = uploadClock.seconds();
    InterruptFlag::throwIfSet();

    Stopwatch drawClock;
    ImageGPUPtr result;
    {
        ShaderProgramProxyOGLAutoLock lock(oProxy_);
        // The passes are deferred until a flush: each is finished here, so
        // that an interrupt is seen between them and their rendering is
        // counted in this stage and not in the read-back.
        drawPass(lock, *source, *scratch, 1, 0);
        glFinish();
        InterruptFlag::throwIfSet();
        source.reset();
        result = makeTexture();
        drawPass(lock, *scratch, *result, 0, 1);
        scratch.reset();
        glFinish();
    }
    report.dDraw = drawClock.seconds();
    InterruptFlag::throwIfSet();

    // RGBA floats come back (the result's format); an RGBA input keeps them as
    // they are, the others keep the channels they have: grey was uploaded as
    // (l, l, l, 1) and grey+alpha as (l, l, l, a).
    Stopwatch allocateClock;
    ImageCPUPtr rgba(
        ImageRuntime::getBlankSIMDOptimized32FFormat(4, int(size.i), int(size.j), extent, offset.i, offset.j));
    touchPages(*rgba);
    report.dAllocate = allocateClock.seconds();
    report.nReadBackBytes = size.i * size.j * 16;
    InterruptFlag::throwIfSet();

    Stopwatch readClock;
    result->readBack(*rgba);
    report.dReadBack = readClock.seconds();
    InterruptFlag::throwIfSet();

    // The same transfer through the fenced route, for the summary to set side
    // by side; it lands the same pixels in the same image.
    Stopwatch fencedClock;
    {
        ReadBackHandle handle = result->asyncReadBack(ImageCPU::PIXEL_FORMAT_RGBA32F);
        if (!handle.wait(std::chrono::seconds(60)))
            raise<InternalException>(kUnit, __LINE__, "the fenced read-back did not finish within a minute");
        handle.copyTo(*rgba);
    }
    report.dReadBackFenced = fencedClock.seconds();

    std::ostringstream dump;
    dump << *result;
    report.sResultDump = dump.str();
    result.reset();
    if (channels == 4)
        return rgba;
    Stopwatch channelClock;
    ImageCPUPtr output = channelsOf(*rgba, layout);
    report.dChannels = channelClock.seconds();
    return output;
}

void BlurGPU::draw(const ImageGPU& source, ImageGPU& target)
{
    ImageGPU scratch(int2(source.offsetX(), source.offsetY()), source.size(), ImageGPU::GPU_PIXEL_FORMAT_RGBA32F,
        source.pixelExtent(), false);
    scratch.setFilter(GL_NEAREST, GL_NEAREST);
    scratch.setWrap(GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    ShaderProgramProxyOGLAutoLock lock(oProxy_);
    drawPass(lock, source, scratch, 1, 0);
    drawPass(lock, scratch, target, 0, 1);
}

ImageCPUPtr BlurGPU::rgbaFrame(const ImageCPU& layout)
{
    const std::size_t channels = nChannels(layout.pixelFormat());
    if (channels == 4)
        return nullptr;
    ImageCPUPtr rgba(ImageRuntime::getBlankSIMDOptimized32FFormat(
        4, int(layout.width()), int(layout.height()), layout.pixelExtent(), layout.offsetX(), layout.offsetY()));
    // Where each of R, G, B, A comes from; -1: 1.0.
    static constexpr int kSpread[3][4] = { { 0, 0, 0, -1 }, { 0, 0, 0, 1 }, { 0, 1, 2, -1 } };
    const int* spread = kSpread[channels - 1];
    for (std::size_t y = 0; y < layout.height(); ++y) {
        const float* in = reinterpret_cast<const float*>(layout.pixels()) + y * layout.physicalWidth() * channels;
        float* out = reinterpret_cast<float*>(rgba->pixels()) + y * rgba->physicalWidth() * 4;
        for (std::size_t x = 0; x < layout.width(); ++x)
            for (std::size_t c = 0; c < 4; ++c)
                out[x * 4 + c] = spread[c] < 0 ? 1.0f : in[x * channels + std::size_t(spread[c])];
    }
    return rgba;
}

ImageCPUPtr BlurGPU::channelsOf(const ImageCPU& rgba, const ImageCPU& like)
{
    const std::size_t channels = nChannels(like.pixelFormat());
    ImageCPUPtr output(ImageRuntime::getBlankSIMDOptimized32FFormat(like));
    static constexpr int kPick[4][4] = { { 0 }, { 0, 3 }, { 0, 1, 2 }, { 0, 1, 2, 3 } };
    for (std::size_t y = 0; y < like.height(); ++y) {
        const float* in = reinterpret_cast<const float*>(rgba.pixels()) + y * rgba.physicalWidth() * 4;
        float* out = reinterpret_cast<float*>(output->pixels()) + y * output->physicalWidth() * channels;
        for (std::size_t x = 0; x < like.width(); ++x)
            for (std::size_t c = 0; c < channels; ++c)
                out[x * channels + c] = in[x * 4 + std::size_t(kPick[channels - 1][c])];
    }
    return output;
}

} // namespace VLK::Pipeline
