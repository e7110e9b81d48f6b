/*
 * Holds shader sources, a settable clock and a one-pixel draw for shader tests, and wraps the
 * image runtime around the GL fixture. The runtime starts after the context is made and ends
 * before it is destroyed.
 */
#include "tests/support/ShaderTestSupport.h"

#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/ShaderManagerOGL.h"
#include "ogl/FrameBuffer.h"
#include "ogl/Program.h"
#include "ogl/Texture2D.h"

#include <cstring>

namespace VLKTest {

const char* const kVersion120 = "#version 120\n";
const char* const kVertexMainBlue
    = "void main() { gl_Position = gl_Vertex; gl_FrontColor = vec4(0.0, 0.0, 1.0, 1.0); }\n";
const char* const kFragmentColorRed = "vec4 color() { float one = 1; return vec4(one, 0.0, 0.0, one); }\n";
const char* const kFragmentMainColor = "void main() { gl_FragColor = color(); }\n";

namespace {
// Shared by all tests in the process, hence the reset to 0 in each SetUp.
double gSeconds = 0.0;
}

void setFakeSeconds(double seconds)
{
    gSeconds = seconds;
}
double fakeSeconds()
{
    return gSeconds;
}

// The program must not be null, and should pass positions through as kVertexMainBlue does, so that
// the rectangle from -1 to 1 covers the whole target.
std::uint32_t drawnPixel(const VLK::OGL::Program* program)
{
    using namespace VLK::OGL;
    const Texture2D target(Texture::GL2InternalFormat(GL_RGBA8), 4, 4, false, nullptr);
    FrameBuffer frameBuffer;
    frameBuffer.attach(target);
    // Draws with a 4 x 4 viewport; the caller's frame buffers and viewport
    // come back on return.
    const ScopedFrameBufferBinding binding(frameBuffer);
    // Transparent black makes a draw that writes nothing return 0, which differs from both kRed
    // and kBlue.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    program->enable();
    glRectf(-1.0f, -1.0f, 1.0f, 1.0f);
    Program::disable();
    unsigned char rgba[4] = {};
    glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    std::uint32_t pixel = 0;
    // On a little-endian machine the red bytes FF 00 00 FF become 0xFF0000FF, which is kRed.
    std::memcpy(&pixel, rgba, sizeof pixel);
    return pixel;
}

void ShaderRuntimeFixture::SetUp()
{
    GLFixture::SetUp();
    VLK::ImageRuntime::Library::initialize(&context(), VLK::VideoMemory::Configuration());
    setFakeSeconds(0.0);
    VLK::ShaderManagerOGL::setSecondsClock(&fakeSeconds);
}

void ShaderRuntimeFixture::TearDown()
{
    VLK::ShaderManagerOGL::setSecondsClock(nullptr);
    // Comes before the base TearDown, which destroys the context and then compares the counts.
    if (VLK::ImageRuntime::Library::isInitialized())
        VLK::ImageRuntime::Library::terminate();
    GLFixture::TearDown();
}

} // namespace VLKTest
