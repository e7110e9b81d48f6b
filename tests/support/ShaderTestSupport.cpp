#include "tests/support/ShaderTestSupport.h"

#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/ShaderManagerOGL.h"
#include "ogl/Program.h"

#include <cstring>

namespace VLKTest {

const char* const kVersion120 = "#version 120\n";
const char* const kVertexMainBlue
    = "void main() { gl_Position = gl_Vertex; gl_FrontColor = vec4(0.0, 0.0, 1.0, 1.0); }\n";
const char* const kFragmentColorRed = "vec4 color() { float one = 1; return vec4(one, 0.0, 0.0, one); }\n";
const char* const kFragmentMainColor = "void main() { gl_FragColor = color(); }\n";

namespace {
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

std::uint32_t drawnPixel(const VLK::OGL::Program* program)
{
    GLuint texture = 0;
    GLuint framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glViewport(0, 0, 4, 4);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    program->enable();
    glRectf(-1.0f, -1.0f, 1.0f, 1.0f);
    VLK::OGL::Program::disable();
    unsigned char rgba[4] = {};
    glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    std::uint32_t pixel = 0;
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
    if (VLK::ImageRuntime::Library::isInitialized())
        VLK::ImageRuntime::Library::terminate();
    GLFixture::TearDown();
}

} // namespace VLKTest
