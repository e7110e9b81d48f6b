#include "BlurGPU.h"

#include "FrameBuffer.h"
#include "GaussianKernel.h"
#include "Summary.h"
#include "core/Exceptions.h"
#include "core/String.h"
#include "image_runtime/ConvertSIMDOptimizedImageCPU.h"
#include "image_runtime/images/ImageGPU.h"
#include "image_runtime/images/TextureUpload.h"
#include "ogl/Program.h"

#include <cstdio>
#include <memory>
#include <sstream>

namespace VLK::Pipeline {

namespace {

constexpr const char* kUnit = "examples/pipeline/BlurGPU";

// Passes the quad's corners straight through: vertices are given in clip space.
constexpr const char* kVertexSource = "#version 130\n"
                                      "void main(void) { gl_Position = gl_Vertex; }\n";

String toString(const std::string& text) { return String(text.c_str()); }

GLenum uploadFormat(std::size_t channels)
{
    static constexpr GLenum kFormats[] = {GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA};
    return kFormats[channels - 1];
}

// One pass: sample `source` (bound to unit 0) along `direction` into the
// texture attached to `frameBuffer`.
void drawPass(OGL::Program& program, const ImageGPU& source, FrameBuffer& frameBuffer, const ImageGPU& target,
    int dx, int dy)
{
    frameBuffer.attach(*target.texture());
    source.bind(0);
    program.enable();
    glUniform1i(glGetUniformLocation(program.objectID(), "oImage"), 0);
    glUniform2i(glGetUniformLocation(program.objectID(), "oDirection"), dx, dy);
    glUniform2i(glGetUniformLocation(program.objectID(), "oLast"), int(source.width()) - 1,
        int(source.height()) - 1);
    glViewport(0, 0, GLsizei(target.width()), GLsizei(target.height()));
    glBegin(GL_QUADS);
    glVertex2f(-1.0f, -1.0f);
    glVertex2f(1.0f, -1.0f);
    glVertex2f(1.0f, 1.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
    OGL::Program::disable();
    source.bindDefault();
    frameBuffer.detach();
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
    source << ");\n"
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

    Stopwatch drawClock;
    ImageGPUPtr result;
    {
        ShaderProgramProxyOGLAutoLock lock(oProxy_);
        FrameBuffer frameBuffer;
        drawPass(*lock.getProgram(), *source, frameBuffer, *scratch, 1, 0);
        source.reset();
        result = makeTexture();
        drawPass(*lock.getProgram(), *scratch, frameBuffer, *result, 0, 1);
        scratch.reset();
        glFinish();
    }
    report.dDraw = drawClock.seconds();

    // Read RGBA floats back, then keep the channels the input has: grey was
    // uploaded as (l, l, l, 1) and grey+alpha as (l, l, l, a). RGBA is the
    // result as it is.
    Stopwatch readClock;
    ImageCPUPtr rgba(ImageRuntime::getBlankSIMDOptimized32FFormat(4, int(size.i), int(size.j), extent, offset.i,
        offset.j));
    {
        FrameBuffer frameBuffer;
        frameBuffer.attach(*result->texture());
        frameBuffer.readPixels(int(size.i), int(size.j), GL_RGBA, GL_FLOAT, rgba->pixels(),
            int(rgba->physicalWidth()));
    }
    std::ostringstream dump;
    dump << *result;
    report.sResultDump = dump.str();
    result.reset();
    if (channels == 4) {
        report.dReadBack = readClock.seconds();
        return rgba;
    }
    ImageCPUPtr output(ImageRuntime::getBlankSIMDOptimized32FFormat(layout));
    static constexpr int kPick[4][4] = {{0}, {0, 3}, {0, 1, 2}, {0, 1, 2, 3}};
    for (std::size_t y = 0; y < size.j; ++y) {
        const float* in = reinterpret_cast<const float*>(rgba->pixels()) + y * rgba->physicalWidth() * 4;
        float* out = reinterpret_cast<float*>(output->pixels()) + y * output->physicalWidth() * channels;
        for (std::size_t x = 0; x < size.i; ++x)
            for (std::size_t c = 0; c < channels; ++c)
                out[x * channels + c] = in[x * 4 + std::size_t(kPick[channels - 1][c])];
    }
    report.dReadBack = readClock.seconds();
    return output;
}

} // namespace VLK::Pipeline
