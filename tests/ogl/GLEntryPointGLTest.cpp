// Windows only: the GL functions beyond OpenGL 1.1 that vlk_ogl defines as
// forwarders to the driver (opengl32.dll exports none of them).
#include "ogl/GL.h"
#include "core/Exceptions.h"
#include "ogl/internal/GLEntryPoint.h"
#include "ogl/internal/WindowSystem.h"
#include "tests/support/GLFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace VLK {
namespace OGL {
namespace {

// Before any context of the process was current the forwarder cannot know the
// driver: the call throws with the function's name instead of jumping to a
// null address. Once a context is current the same function reaches the
// driver: a buffer made, filled and mapped through forwarders holds the bytes.
// Must run first in the program, before any other call has read glGenBuffers.
TEST(GLEntryPointTest, ACallWithNoContextThrowsAndOneWithAContextReachesTheDriver)
{
    ASSERT_EQ(WindowSystem::currentContext(), nullptr);
    GLuint buffer = 0;
    try {
        glGenBuffers(1, &buffer);
        ADD_FAILURE() << "glGenBuffers with no context current did not throw";
    } catch (const InternalException& e) {
        EXPECT_EQ(e.message(),
            "glGenBuffers was called with no OpenGL context current: its entry point is read from the current "
            "context's driver");
        EXPECT_EQ(e.file(), "ogl/internal/GLEntryPoint");
    }
    EXPECT_EQ(buffer, 0u);

    VLKTest::ensureGL();
    VLKTest::ContextPtr context = VLKTest::makeContext();
    context->makeCurrent();
    const unsigned char bytes[8] = { 1, 2, 3, 4, 250, 251, 252, 253 };
    glGenBuffers(1, &buffer);
    ASSERT_NE(buffer, 0u);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(bytes), bytes, GL_STATIC_DRAW);
    const void* mapped = glMapBuffer(GL_ARRAY_BUFFER, GL_READ_ONLY);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(std::memcmp(mapped, bytes, sizeof(bytes)), 0);
    EXPECT_EQ(glUnmapBuffer(GL_ARRAY_BUFFER), GL_TRUE);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    WindowSystem::releaseCurrent();
}

// A function the driver does not offer throws with its name when called.
TEST(GLEntryPointTest, AFunctionTheDriverLacksThrows)
{
    VLKTest::ensureGL();
    VLKTest::ContextPtr context = VLKTest::makeContext();
    context->makeCurrent();
    GLEntryPoint missing("glVlkNoSuchFunction");
    try {
        missing.function<void()>();
        ADD_FAILURE() << "a function the driver lacks did not throw";
    } catch (const InternalException& e) {
        EXPECT_EQ(e.message(), "glVlkNoSuchFunction is not offered by the OpenGL driver");
    }
    WindowSystem::releaseCurrent();
}

} // namespace
} // namespace OGL
} // namespace VLK
